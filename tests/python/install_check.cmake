# Installs the Python module alone under a scratch prefix and checks that
# the interpreter finds it there by its own site rules for that prefix
# (Debian's python3 lists PREFIX/lib/python3.X/dist-packages among them, the
# folder of /usr/local as of /usr), with its type stubs, and that mypy
# --strict finds them there: a user's script passes, a wrong one is refused
# for its mistake.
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
here = os.path.dirname(velmorin.__file__)
for stub in ("velmorin.pyi", "velmorin-stubs/__init__.pyi", "velmorin-stubs/py.typed"):
    assert os.path.exists(os.path.join(here, stub)), stub
assert velmorin.code(500, "114/33/45", "39/22/30") == "J50K03600217"
print(here)
]] "${PREFIX}"
  RESULT_VARIABLE failed OUTPUT_VARIABLE site_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
if(failed)
  message(FATAL_ERROR "the installed module is not where ${PYTHON} looks for it")
endif()

# mypy as a user runs it, the installed folder on the interpreter's path
# and nothing of the source tree; its cache in the scratch prefix.
execute_process(COMMAND "${PYTHON}" -c "import mypy" RESULT_VARIABLE no_mypy OUTPUT_QUIET ERROR_QUIET)
if(no_mypy)
  message(FATAL_ERROR "mypy is missing for ${PYTHON} (Debian: python3-mypy)")
endif()
foreach(script typing_user typing_mistake)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${site_dir}" MYPYPATH=
            "${PYTHON}" -m mypy --strict --no-error-summary --cache-dir "${PREFIX}/mypy-cache"
            "${CMAKE_CURRENT_LIST_DIR}/${script}.py"
    WORKING_DIRECTORY "${PREFIX}"
    RESULT_VARIABLE result_${script} OUTPUT_VARIABLE output_${script} ERROR_VARIABLE output_${script})
endforeach()
if(NOT result_typing_user EQUAL 0)
  message(FATAL_ERROR "mypy --strict refuses a right use of the installed module:\n${output_typing_user}")
endif()
if(result_typing_mistake EQUAL 0 OR NOT output_typing_mistake MATCHES
   "Incompatible types in assignment \\(expression has type \"str\", variable has type \"int\"\\)")
  message(FATAL_ERROR "mypy --strict does not catch the mistake in typing_mistake.py:\n${output_typing_mistake}")
endif()
