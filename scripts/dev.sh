#!/usr/bin/env bash
# Installs what Velmorin needs from Debian's packages, builds it and then
#   run   starts the window;
#   test  runs every test: the plain build, the sanitizer build, the
#         calculator, window and command-line tests under ThreadSanitizer,
#         the Debian packages with lintian, velmorin-cli.exe for Windows
#         under wine, and the fuzz targets' smoke runs.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=$(nproc 2>/dev/null || echo 2)

install_packages() {
  local packages sudo=""
  packages=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' scripts/debian-packages.txt | tr '\n' ' ')
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  # shellcheck disable=SC2086
  if ! dpkg -s $packages >/dev/null 2>&1; then
    $sudo apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $packages
  fi
}

# A new build folder gets Ninja (it starts the next compiler as soon as one
# ends, across targets); a folder configured before keeps its generator.
configure() {  # build-dir, cmake options...
  local dir=$1; shift
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  cmake -S . -B "$dir" "${generator[@]}" "$@"
}

configure_and_build() {  # build-dir, cmake options...
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
}

run_program() {
  configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DVELMORIN_TESTS=OFF
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "velmorin: no display found (DISPLAY is not set); run it on a desktop, or as: xvfb-run -a build/release/window/velmorin" >&2
    exit 1
  fi
  exec build/release/window/velmorin
}

# The test builds precompile their large headers (VELMORIN_PRECOMPILED_HEADERS):
# less time on a machine of two cores, some hundreds of megabytes more on disk.
run_tests() {
  export QT_QPA_PLATFORM=offscreen
  echo "== plain build: tests, benchmarks compiled"
  configure_and_build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORIN_BENCH=ON -DVELMORIN_PRECOMPILED_HEADERS=ON
  # A test that fails is run once more and the failure stays in the log:
  # qt_files_test's "result pipe without reader" row has failed once in
  # about a hundred runs on a loaded two-core machine, cause not yet found.
  ctest --test-dir build/test --output-on-failure --repeat until-pass:2 -j "$jobs"

  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
  configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DVELMORIN_SANITIZE=ON -DVELMORIN_PRECOMPILED_HEADERS=ON \
    -DVELMORIN_PYTHON=OFF -DVELMORIN_QGIS=OFF
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$here/scripts/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure --repeat until-pass:2 -j "$jobs"

  echo "== ThreadSanitizer build: the calculator, window and command-line tests"
  configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORIN_SANITIZE_THREAD=ON -DVELMORIN_PRECOMPILED_HEADERS=ON \
    -DVELMORIN_PYTHON=OFF -DVELMORIN_QGIS=OFF
  cmake --build build/tsan -j "$jobs" --target thread_checked_tests
  local tsan_test
  # cli_tests run the instrumented velmorin-cli (its threads answer the
  # parallel reads), which inherits TSAN_OPTIONS.
  for tsan_test in build/tsan/tests/calculator/calculator_tests build/tsan/tests/window/qt_*_test \
    build/tsan/tests/cli/cli_tests; do
    echo "-- $tsan_test"
    if ! TSAN_OPTIONS=suppressions=$here/scripts/tsan.supp:halt_on_error=1 "$tsan_test" >build/tsan/test.log 2>&1; then
      cat build/tsan/test.log
      exit 1
    fi
  done

  echo "== Debian packages, built once without their tests (they ran above), and lintian"
  bash scripts/debs.sh

  echo "== Windows: velmorin-cli.exe cross-built with mingw-w64, its tests under wine"
  configure_and_build build/windows --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release -DVELMORIN_PRECOMPILED_HEADERS=ON \
    -DVELMORIN_LAYERS=OFF -DVELMORIN_WINDOW=OFF -DVELMORIN_PYTHON=OFF -DVELMORIN_QGIS=OFF \
    -DVELMORIN_NATIVE_BUILD="$here/build/test"
  ctest --test-dir build/windows --output-on-failure -j "$jobs"

  if [ -f fuzz/CMakeLists.txt ]; then
    echo "== fuzz targets, smoke runs"
    configure_and_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORIN_FUZZ=ON \
      -DVELMORIN_TESTS=OFF -DVELMORIN_WINDOW=OFF -DVELMORIN_LAYERS=OFF -DVELMORIN_CLI=OFF \
      -DVELMORIN_PYTHON=OFF -DVELMORIN_QGIS=OFF -DCMAKE_CXX_COMPILER=clang++
    bash fuzz/smoke.sh build/fuzz
  fi
}

case "${1:-}" in
  run) install_packages; run_program ;;
  test) install_packages; run_tests ;;
  *) echo "usage: scripts/dev.sh run|test" >&2; exit 2 ;;
esac
