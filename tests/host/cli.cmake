# Runs vellumark-run with ARGS (a ;-list) and checks its exit STATUS and that
# OUT matches its standard output and ERR its standard error (regexes).
execute_process(COMMAND ${RUN} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "status ${status}, expected ${STATUS}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(NOT out MATCHES "${OUT}" OR NOT err MATCHES "${ERR}")
  message(FATAL_ERROR "stdout:\n${out}\nstderr:\n${err}")
endif()
