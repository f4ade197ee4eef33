# Shared settings of every target of the project.

set(VM_WARNINGS -Wall -Wextra)
# GCC 12 reports std::string copies inlined at -O2 and above as overlapping
# memcpy calls (GCC bug 105329); the warning says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VM_WARNINGS -Wno-restrict)
endif()
if(VM_WERROR)
  list(APPEND VM_WARNINGS -Werror)
endif()

set(VM_SANITIZER_FLAGS "")
if(VM_FUZZ)
  # The libraries carry the fuzzer's coverage hooks; only the targets link
  # its driver (vm_fuzz_target).
  set(VM_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
elseif(VM_SANITIZE)
  string(REPLACE ";" "," _vm_san "${VM_SANITIZE}")
  set(VM_SANITIZER_FLAGS -fsanitize=${_vm_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
endif()

# Every target of ours gets the warnings and the sanitizers.
function(vm_target_defaults target)
  target_compile_options(${target} PRIVATE ${VM_WARNINGS} ${VM_SANITIZER_FLAGS})
  target_link_options(${target} PRIVATE ${VM_SANITIZER_FLAGS})
endfunction()

# vm_library(name SOURCES ... DEPS ...): one library per subsystem folder.
function(vm_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_compile_options(${name} PUBLIC ${VM_SANITIZER_FLAGS})
  target_link_options(${name} PUBLIC ${VM_SANITIZER_FLAGS})
  target_compile_options(${name} PRIVATE ${VM_WARNINGS})
endfunction()

# vm_test(name LABEL label SOURCES ... DEPS ... [ENVIRONMENT ...]): one GoogleTest
# executable, its tests discovered into CTest under the given label.
function(vm_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  vm_target_defaults(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

# vm_fuzz_target(name SOURCES ... DEPS ...): a libFuzzer executable
# <name>_fuzz, part of the target "fuzz_targets", and a test (label "fuzz")
# that runs it once over every input of its seed corpus fuzz/corpus/<name>.
function(vm_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(exe ${name}_fuzz)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_compile_options(${exe} PRIVATE ${VM_WARNINGS} -fsanitize=fuzzer,address,undefined)
  target_link_options(${exe} PRIVATE -fsanitize=fuzzer,address,undefined)
  add_dependencies(fuzz_targets ${exe})
  add_test(NAME fuzz_${name} COMMAND ${exe} -runs=0 ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz)
endfunction()
