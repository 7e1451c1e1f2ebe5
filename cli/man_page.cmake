# Writes the man page of velmorin-cli with help2man: the program's --help and
# --version, and a VERBS section made of every verb's --help.
#   cmake -DPROGRAM=... -DHELP2MAN=... -DOUTPUT=... -DWORK=... -P man_page.cmake
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()

# The verbs: the lines "  NAME  description" of the SUBCOMMANDS section.
string(FIND "${help}" "Subcommands:" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no Subcommands section in the --help of ${PROGRAM}")
endif()
string(SUBSTRING "${help}" ${at} -1 tail)
string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" verbs "${tail}")

# roff text of one verb's help, kept as it is printed.
function(roff_block text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "\n${text}")
  set(${out} ".nf${text}\n.fi\n" PARENT_SCOPE)
endfunction()

set(include "[VERBS]\n")
foreach(verb IN LISTS verbs)
  string(STRIP "${verb}" verb)
  execute_process(COMMAND "${PROGRAM}" ${verb} --help OUTPUT_VARIABLE verb_help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${verb} --help failed (${status})")
  endif()
  roff_block("${verb_help}" block)
  string(APPEND include ".SS ${verb}\n${block}")
endforeach()
string(APPEND include "[SEE ALSO]\nThe README of Velmorin, section \"Command line\".\n")
file(WRITE "${WORK}/velmorin-cli.h2m" "${include}")

execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1
          "--name=sheet division of China's topographic map series"
          "--include=${WORK}/velmorin-cli.h2m" "--output=${OUTPUT}" "${PROGRAM}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status})")
endif()
