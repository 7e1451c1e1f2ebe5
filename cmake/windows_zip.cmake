# The Windows zip, velmorin-cli-VERSION-windows-x86_64.zip in the build
# folder: velmorin-cli.exe, README.txt (Chinese and English) and the help as
# HTML (cmake/windows/package.cmake). Included by cli/CMakeLists.txt in a
# Windows build; the target windows_zip is part of the build.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND NOT CMAKE_HOST_WIN32)
  message(WARNING "No emulator to run velmorin-cli.exe (install wine): the zip's help page cannot be written, "
                  "so the target windows_zip is left out")
  return()
endif()
set(velmorin_zip_name "velmorin-cli-${PROJECT_VERSION}-windows-x86_64")
set(velmorin_zip "${PROJECT_BINARY_DIR}/${velmorin_zip_name}.zip")
add_custom_command(OUTPUT "${velmorin_zip}"
  COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all "WINEPREFIX=${PROJECT_BINARY_DIR}/wine"
          ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:velmorin-cli>" "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -DVERSION=${PROJECT_VERSION} -DSOURCE=${PROJECT_SOURCE_DIR}/cmake/windows
          -DSTAGE=${PROJECT_BINARY_DIR}/zip/${velmorin_zip_name} -DZIP=${velmorin_zip} -DSTRIP=${CMAKE_STRIP}
          -P ${PROJECT_SOURCE_DIR}/cmake/windows/package.cmake
  DEPENDS velmorin-cli ${PROJECT_SOURCE_DIR}/cmake/windows/package.cmake ${PROJECT_SOURCE_DIR}/cmake/windows/README.txt.in
  COMMENT "Packaging ${velmorin_zip_name}.zip"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS "${velmorin_zip}")
