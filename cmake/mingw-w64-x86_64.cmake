# Cross build for 64-bit Windows with Debian's mingw-w64 (packages
# g++-mingw-w64-x86-64-posix, wine for the tests):
#   cmake -S . -B build/windows --toolchain cmake/mingw-w64-x86_64.cmake \
#     -DVELMORIN_LAYERS=OFF -DVELMORIN_WINDOW=OFF -DVELMORIN_PYTHON=OFF -DVELMORIN_QGIS=OFF
# gives velmorin-cli.exe: the posix thread model (std::thread on
# winpthreads), the C++ and C run-time and winpthreads linked in statically,
# so the .exe needs nothing beside it. Tests run it under wine (CMake's
# cross-compiling emulator).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(velmorin_mingw x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${velmorin_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${velmorin_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${velmorin_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${velmorin_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file: no libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# 64-bit file offsets and sizes (lseek, fstat) for inputs past 2 GiB; the
# Unicode variants of the Windows API.
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -DUNICODE -D_UNICODE")

find_program(VELMORIN_WINE NAMES wine wine64)
if(VELMORIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORIN_WINE})
endif()

# CLI11's headers without the build machine's /usr/include.
set(CLI11_DIR "${CMAKE_CURRENT_LIST_DIR}/mingw-cli11" CACHE PATH "")
