# Runs one scenario: builds its game with the game builder into OUT, then
# runs the scenario on it with --trace. Called by CTest with -DMKGAME=
# -DRUN= -DGAME= -DSCENARIO= -DOUT=; fails when either program fails. The
# per-user folders (saves, the single-instance lock, the temp game folder)
# lie below OUT, so runs of other builds and users never meet.
# Each run starts without the saves and settings of an earlier one.
file(REMOVE_RECURSE ${OUT}/user)
file(MAKE_DIRECTORY ${OUT}/user ${OUT}/runtime)
file(CHMOD ${OUT}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_DATA_HOME} ${OUT}/user)
set(ENV{XDG_RUNTIME_DIR} ${OUT}/runtime)
execute_process(COMMAND ${MKGAME} ${GAME} ${OUT}/game RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vellumark-mkgame ${GAME} failed (${status}):\n${errors}")
endif()
# A "# devmode" line runs the game in developer mode.
file(STRINGS ${SCENARIO} devmodeline LIMIT_COUNT 1 REGEX "^# devmode$")
set(devmode "")
if(devmodeline)
  set(devmode -devmode)
endif()
# The trace goes to OUT/trace.txt and is shown only when the run fails: a
# scenario that runs a script to its statement budget traces half a million
# lines, which CTest would otherwise keep for every passing run.
execute_process(COMMAND ${RUN} ${devmode} ${OUT}/game --scenario ${SCENARIO} --seed 1 --trace
                RESULT_VARIABLE status OUTPUT_FILE ${OUT}/trace.txt ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  file(READ ${OUT}/trace.txt output)
  message("${output}${errors}")
  message(FATAL_ERROR "vellumark-run --scenario ${SCENARIO} ended with status ${status}")
endif()
message("${errors}trace: ${OUT}/trace.txt")
# Files the run must leave below OUT: lines "# expect file: PATH" of the
# scenario (the per-user folder is OUT/user).
file(STRINGS ${SCENARIO} filelines REGEX "^# expect file: ")
foreach(line ${filelines})
  string(REGEX REPLACE "^# expect file: " "" path "${line}")
  if(NOT EXISTS "${OUT}/${path}")
    message(FATAL_ERROR "the run left no ${path}")
  endif()
endforeach()
