# CLI11 for the cross build: Debian's libcli11-dev is one header folder for
# the build machine, /usr/include/CLI. Its own config would put all of
# /usr/include (glibc's headers) on the Windows compiler's path, so this one
# copies the CLI folder alone into the build folder and points at that.
find_path(velmorin_cli11_root CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT velmorin_cli11_root)
  set(CLI11_FOUND FALSE)
  set(CLI11_NOT_FOUND_MESSAGE "CLI/CLI.hpp not found in /usr/include (Debian: libcli11-dev)")
  return()
endif()
set(velmorin_cli11_copy "${CMAKE_BINARY_DIR}/cli11-include")
file(COPY "${velmorin_cli11_root}/CLI" DESTINATION "${velmorin_cli11_copy}")
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${velmorin_cli11_copy}")
endif()
set(CLI11_FOUND TRUE)
