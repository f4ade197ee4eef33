# cmake -DPROGRAM=path -DNAME=name -DLABEL=label -DWORKDIR=dir -DOUT=file [-DSERIAL=1] [-DWEIGHT=n]
#       -P gtestsuites.cmake
#
# Lists the test program's cases and writes OUT, a CTest file with one test
# per GoogleTest suite (named after the suite) that runs the suite's cases in
# one process. A process per case cost most of the sanitizer run: each one
# maps the shadow memory and loads the graphics and media libraries again.
# A failing case is still named in the output, which CTest shows.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suite "")
set(serial "")
if(SERIAL)
  set(serial " RUN_SERIAL TRUE")
endif()
# Suite lines start in the first column and end with a dot (a comment may
# follow: "Suite.  # TypeParam = int"); the cases below them are indented.
# The number of cases, times the program's weight, is the suite's first cost
# estimate, so that a run without CTest's timings from an earlier one starts
# the long suites first.
if(NOT WEIGHT)
  set(WEIGHT 1)
endif()
macro(addsuite)
  if(NOT suite STREQUAL "")
    math(EXPR cases "${cases} * ${WEIGHT}")
    string(APPEND script
      "add_test([=[${suite}]=] [==[${PROGRAM}]==] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
      " LABELS [=[${LABEL}]=] COST ${cases}${serial})\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
    addsuite()
    set(suite "${CMAKE_MATCH_1}")
    set(cases 0)
  elseif(line MATCHES "^  [A-Za-z0-9_/]")
    math(EXPR cases "${cases} + 1")
  endif()
endforeach()
addsuite()
if(script STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} lists no tests")
endif()
file(WRITE "${OUT}" "# Generated from ${NAME} --gtest_list_tests.\n${script}")
