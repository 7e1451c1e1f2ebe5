# Installs the Python module alone under a scratch prefix and checks that
# the interpreter finds it there by its own site rules for that prefix
# (Debian's python3 lists PREFIX/lib/python3.X/dist-packages among them, the
# folder of /usr/local as of /usr), with the stub beside it.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --component python --prefix "${PREFIX}"
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install of the python component failed")
endif()
execute_process(
  COMMAND "${PYTHON}" -I -c [[
import os, site, sys
prefix = sys.argv[1]
sys.path[:0] = site.getsitepackages([prefix])
import velmorin
assert velmorin.__file__.startswith(prefix), velmorin.__file__
assert os.path.exists(os.path.join(os.path.dirname(velmorin.__file__), "velmorin.pyi"))
assert velmorin.code(500, "114/33/45", "39/22/30") == "J50K03600217"
print(velmorin.__file__)
]] "${PREFIX}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the installed module is not where ${PYTHON} looks for it")
endif()
