# Precompiled headers for the targets whose translation units spend most of
# their time in the same large headers: CLI11 in the command line, GDAL/OGR in
# the layers, Qt in the window, pybind11 in the Python module, GoogleTest and
# Qt Test in the tests. Included once from the top folder after every target
# exists, with VELMORIN_PRECOMPILED_HEADERS=ON (scripts/dev.sh test sets it;
# each precompiled header takes 100 to 400 MB). The sources include what
# they use either way.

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
# Qt Test: the tests of each kind and each set of compile definitions form a
# group (GCC takes a precompiled header only where the command line's macros
# match; -Winvalid-pch with -Werror stops the build if anything else
# differs). The first test of a group compiles the header and the others use
# it; a group of a single test with one source file gets none, as it would
# compile the header for that file alone.
if(VELMORIN_TESTS AND NOT CMAKE_CROSSCOMPILING)
  velmorin_executables_below("${PROJECT_SOURCE_DIR}/tests" velmorin_test_executables)
  set(groups "")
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
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(headers_${group} ${headers})
    endif()
    list(APPEND targets_${group} ${target})
  endforeach()
  foreach(group IN LISTS groups)
    list(LENGTH targets_${group} count)
    list(GET targets_${group} 0 first)
    get_target_property(sources ${first} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources first_sources)
    if(count EQUAL 1 AND first_sources LESS 2)
      continue()
    endif()
    target_precompile_headers(${first} PRIVATE ${velmorin_pch_std} ${headers_${group}})
    foreach(target IN LISTS targets_${group})
      if(NOT target STREQUAL first)
        target_precompile_headers(${target} REUSE_FROM ${first})
      endif()
    endforeach()
  endforeach()
endif()
