# make demo and make run build only the program they start, so that the window opens without
# every test and benchmark compiled first; make test still builds everything. The commands
# are read with make -n: nothing is built.
# Run as: cmake -DMAKE=<make> -DSOURCE=<source folder> -P MakeTargets.cmake
execute_process(
  COMMAND "${MAKE}" -n -s -C "${SOURCE}" demo run test BUILD=dry-build JOBS=1
  OUTPUT_VARIABLE out
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make -n failed (${rc}):\n${out}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(builds)
foreach(line IN LISTS lines)
  if(line MATCHES "^cmake --build ")
    list(APPEND builds "${line}")
  endif()
endforeach()
set(expected
  "cmake --build dry-build -j 1 --target molvik-demo"
  "cmake --build dry-build -j 1 --target molvik"
  "cmake --build dry-build -j 1")
if(NOT builds STREQUAL expected)
  string(REPLACE ";" "\n  " shown "${builds}")
  message(FATAL_ERROR "make demo, run and test build:\n  ${shown}")
endif()
