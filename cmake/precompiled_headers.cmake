# Precompiled headers for the targets whose translation units spend most of
# their time in the same large headers: CLI11 in the command line, GDAL/OGR in
# the layers, Qt in the window, pybind11 in the Python module, GoogleTest and
# Qt Test in the tests. Included once from the top folder after every target
# exists; VELMORIN_PRECOMPILED_HEADERS=OFF builds without them (the sources
# include what they use either way).

set(velmorin_pch_std <algorithm> <array> <cstdint> <filesystem> <functional> <memory> <optional> <string>
  <string_view> <utility> <vector>)

# velmorin_pch(TARGET HEADERS...): TARGET's own precompiled header.
function(velmorin_pch target)
  if(TARGET ${target})
    target_precompile_headers(${target} PRIVATE ${velmorin_pch_std} ${ARGN})
  endif()
endfunction()

velmorin_pch(velmorin-cli <CLI/CLI.hpp>)
velmorin_pch(velmorin-cli-layers <CLI/CLI.hpp>)
velmorin_pch(layers <cpl_error.h> <gdal_priv.h> <ogr_feature.h> <ogr_geometry.h> <ogr_spatialref.h> <ogrsf_frmts.h>)
velmorin_pch(window <QtWidgets>)
velmorin_pch(velmorin_python <pybind11/pybind11.h> <pybind11/numpy.h> <pybind11/stl.h>)

# The executables below FOLDER, recursively.
function(velmorin_executables_below folder out)
  set(found "")
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(folders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS folders)
    velmorin_executables_below("${sub}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The tests share their precompiled headers, one for GoogleTest and one for
# Qt Test: the first test of each kind and each set of compile definitions
# compiles it, the others with the same definitions use that one (GCC takes a
# precompiled header only where the command line's macros match;
# -Winvalid-pch with -Werror stops the build if anything else differs).
if(VELMORIN_TESTS AND NOT CMAKE_CROSSCOMPILING)
  velmorin_executables_below("${PROJECT_SOURCE_DIR}/tests" velmorin_test_executables)
  foreach(target IN LISTS velmorin_test_executables)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if("GTest::gtest" IN_LIST libraries)
      set(headers <gtest/gtest.h>)
    elseif("Qt6::Test" IN_LIST libraries)
      set(headers <QtWidgets> <QtTest>)
    else()
      continue()
    endif()
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    string(MD5 group "${headers}|${definitions}")
    if(DEFINED velmorin_pch_${group})
      target_precompile_headers(${target} REUSE_FROM ${velmorin_pch_${group}})
    else()
      set(velmorin_pch_${group} ${target})
      target_precompile_headers(${target} PRIVATE ${velmorin_pch_std} ${headers})
    endif()
  endforeach()
endif()
