# Writes the Windows zip's folder and the zip itself (run by the target
# windows_zip, cmake/windows_zip.cmake):
#   cmake -DPROGRAM=velmorin-cli.exe -DEMULATOR=wine -DVERSION=1.0.0
#         -DSOURCE=cmake/windows -DSTAGE=folder -DZIP=file.zip -DSTRIP=strip -P package.cmake
# The folder holds velmorin-cli.exe (stripped), README.txt (UTF-8 with a
# byte order mark and CR LF, so that Notepad shows the Chinese) and
# velmorin-cli.html, the help of the program and of every verb as it
# prints them (run under EMULATOR).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${STAGE}")
get_filename_component(folder "${STAGE}" NAME)
file(MAKE_DIRECTORY "${STAGE}")
execute_process(COMMAND "${STRIP}" -o "${STAGE}/velmorin-cli.exe" "${PROGRAM}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${STRIP} failed on ${PROGRAM}")
endif()

function(help out)
  execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE failed
                  ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "velmorin-cli.exe ${ARGN} --help failed under ${EMULATOR}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

help(top)
# The verbs: the names listed under "Subcommands:".
string(REGEX REPLACE ".*\nSubcommands:\n" "" listed "${top}")
string(REGEX REPLACE "\n\n.*" "" listed "${listed}")
string(REGEX MATCHALL "(^|\n)  [a-z][a-z-]*" verbs "${listed}")
list(TRANSFORM verbs REPLACE "^\n?  " "")
if(NOT verbs)
  message(FATAL_ERROR "no verbs found in velmorin-cli.exe --help")
endif()

escape(top_html "${top}")
set(index "")
set(sections "")
foreach(verb IN LISTS verbs)
  help(text ${verb})
  escape(text "${text}")
  string(APPEND index "<li><a href=\"#${verb}\">${verb}</a></li>\n")
  string(APPEND sections "<h2 id=\"${verb}\">velmorin-cli ${verb}</h2>\n<pre>${text}</pre>\n")
endforeach()
file(WRITE "${STAGE}/velmorin-cli.html" "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>velmorin-cli ${VERSION}</title>
<style>body { font-family: sans-serif; max-width: 60em; margin: 2em auto; } pre { background: #f4f4f4; padding: 1em; overflow-x: auto; }</style>
</head>
<body>
<h1>velmorin-cli ${VERSION}</h1>
<pre>${top_html}</pre>
<ul>
${index}</ul>
${sections}</body>
</html>
")

file(READ "${SOURCE}/README.txt.in" readme)
string(REPLACE "@VERSION@" "${VERSION}" readme "${readme}")
string(REPLACE "\n" "\r\n" readme "${readme}")
string(ASCII 239 187 191 bom)
file(WRITE "${STAGE}/README.txt" "${bom}${readme}")

file(REMOVE "${ZIP}")
get_filename_component(parent "${STAGE}" DIRECTORY)
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "${folder}"
                WORKING_DIRECTORY "${parent}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
