# Shared settings of every target of the project.

set(VM_WARNINGS -Wall -Wextra)
# GCC 12 reports std::string copies inlined at -O2 and above as overlapping
# memcpy calls (GCC bug 105329); the warning says nothing about our code.
# Through a precompiled header it no longer takes the library's code for
# system-header code and reports the same copies as oversized too (bug
# 105651): programs built with one (tests, benchmarks) leave those out.
set(VM_PCH_WARNINGS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VM_WARNINGS -Wno-restrict)
  set(VM_PCH_WARNINGS -Wno-stringop-overflow -Wno-array-bounds)
endif()
if(VM_WERROR)
  list(APPEND VM_WARNINGS -Werror)
endif()

# mold links the test programs, which carry the media and graphics
# libraries and, in the sanitizer builds, their instrumented code, in less
# than half of ld's time.
find_program(VM_MOLD mold)
if(VM_MOLD)
  add_link_options(-fuse-ld=mold)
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

# The tests' own code (the test programs and their support libraries) is
# compiled without UndefinedBehaviorSanitizer's checks: they are meant for
# the engine's arithmetic, which keeps them, and cost two fifths of a test
# program's compile time. The programs still link its runtime and run every
# test under both sanitizers; AddressSanitizer keeps checking the tests'
# own memory use.
set(VM_TEST_SANITIZER_FLAGS ${VM_SANITIZER_FLAGS})
if(NOT VM_FUZZ AND VM_SANITIZE)
  set(_vm_testsan ${VM_SANITIZE})
  list(REMOVE_ITEM _vm_testsan undefined)
  if(_vm_testsan)
    string(REPLACE ";" "," _vm_testsan "${_vm_testsan}")
    set(VM_TEST_SANITIZER_FLAGS -fsanitize=${_vm_testsan} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  else()
    set(VM_TEST_SANITIZER_FLAGS "")
  endif()
endif()

# Every target of ours gets the warnings and the sanitizers.
function(vm_target_defaults target)
  target_compile_options(${target} PRIVATE ${VM_WARNINGS} ${VM_SANITIZER_FLAGS})
  target_link_options(${target} PRIVATE ${VM_SANITIZER_FLAGS})
endfunction()

# The same for the tests' own code: their compile flags, the full runtime.
function(vm_test_defaults target)
  target_compile_options(${target} PRIVATE ${VM_WARNINGS} ${VM_TEST_SANITIZER_FLAGS})
  target_link_options(${target} PRIVATE ${VM_SANITIZER_FLAGS})
endfunction()

# vm_library(name SOURCES ... DEPS ...): one library per subsystem folder.
# With VM_UNITY its sources compile as a few unity sources; a source's
# file-local names must then differ from those of the folder's other sources.
# (GCC takes a source included into a unity source for a header and warns of
# its file-local types in classes; the non-unity debug build keeps that
# warning for real headers.)
function(vm_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  # The link options reach every program that links the library, the
  # compile options only the library's own sources.
  target_compile_options(${name} PRIVATE ${VM_WARNINGS} ${VM_SANITIZER_FLAGS})
  target_link_options(${name} PUBLIC ${VM_SANITIZER_FLAGS})
  vm_unity(${name})
endfunction()

# With VM_UNITY, the target's sources compile a few per unity source (batches
# of 16).
function(vm_unity target)
  if(VM_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    # GCC warns when a unity source's classes use another file's file-local
    # types; each file's own compilation checks what matters there.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# The standard headers that every precompiled header of ours holds.
set(VM_PCH_STD_HEADERS <algorithm> <filesystem> <functional> <map> <memory> <string> <string_view> <vector>)

# The heavy headers every test and every benchmark includes, compiled once
# per build into a precompiled header that the programs share.
function(vm_pch_target name)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The precompiled header's own source.\n")
  endif()
  add_library(${name} STATIC ${source})
  target_compile_options(${name} PRIVATE ${VM_PCH_WARNINGS})
  target_precompile_headers(${name} PRIVATE ${ARGN} ${VM_PCH_STD_HEADERS})
endfunction()

# vm_test(name LABEL label SOURCES ... DEPS ... [DEFINITIONS ...] [ENVIRONMENT ...]
#         [NO_PCH] [RUN_SERIAL] [WEIGHT n]):
# one GoogleTest executable, each of its suites a CTest test under the given
# label. Its sources compile into the object library <name>_objects, with the
# DEPS' usage requirements and the DEFINITIONS, a few sources per unity
# source (VM_UNITY), so the file-local names of a program's sources must
# differ. NO_PCH: its sources cannot use the shared precompiled header.
# RUN_SERIAL: its suites run alone (tests that keep time with the wall
# clock). WEIGHT: how many ordinary cases one of its cases costs (programs in
# a window, videos), so that a run without CTest's timings starts them
# first. ENVIRONMENT: VARIABLE=value pairs the program sets at its start,
# leaving those the caller has set; the values may hold generator
# expressions, so that each build names its own programs.
#
# With VM_TEST_OBJECTS set to another build folder of the same sources (as
# scripts/test sets it for the AddressSanitizer build), the test programs
# link that build's objects of the tests' own code instead of compiling it a
# second time: only the engine's code is what the sanitizers are for, and it
# is this build's. The other build must be configured first; this build
# brings its test objects up to date before linking them.
function(vm_test name)
  cmake_parse_arguments(ARG "NO_PCH;RUN_SERIAL" "LABEL;WEIGHT" "SOURCES;DEPS;DEFINITIONS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_WEIGHT)
    set(ARG_WEIGHT 1)
  endif()
  set(objects ${name}_objects)
  if(VM_TEST_OBJECTS)
    _vm_foreign_objects(${name} objectfiles)
    add_executable(${name} ${objectfiles})
    add_dependencies(${name} vm_testobjects)
  else()
    # The release build compiles the test programs for their warnings and
    # runs only the few that check the optimised programs. Their own code
    # builds at -Og there: it keeps the warnings that need the optimiser's
    # data flow (those of -O1) in three quarters of -O1's compile time and a
    # fraction of -O3's. It keeps its asserts and frame pointers, as its
    # objects may be linked by the sanitizer build (VM_TEST_OBJECTS). When the
    # sanitizer builds compile the tests themselves, the time goes to the
    # libraries the tests call, which keep their level: the tests' own code
    # builds at -O0 there, in about half the time that -O1 takes with the
    # sanitizers' checks. (The precompiled header must be built with the same
    # options.)
    if(VM_SANITIZE)
      set(testopt -O0)
    else()
      set(testopt $<$<CONFIG:Release>:-Og> -UNDEBUG -fno-omit-frame-pointer)
    endif()
    if(NOT TARGET vm_testpch)
      vm_pch_target(vm_testpch <gtest/gtest.h>)
      vm_test_defaults(vm_testpch)
      target_link_libraries(vm_testpch PRIVATE GTest::gtest)
      target_compile_options(vm_testpch PRIVATE ${testopt})
    endif()
    add_library(${objects} OBJECT ${ARG_SOURCES})
    target_compile_options(${objects} PRIVATE ${testopt} ${VM_PCH_WARNINGS})
    vm_test_defaults(${objects})
    target_link_libraries(${objects} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    # Tests find the project's files from here, not from __FILE__, which a
    # compiler cache may make relative.
    target_compile_definitions(${objects} PRIVATE VM_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ${ARG_DEFINITIONS})
    if(NOT ARG_NO_PCH)
      target_precompile_headers(${objects} REUSE_FROM vm_testpch)
    endif()
    # Test sources share most of their template code (GoogleTest's, the JSON
    # library's through the game builder): compiled a few per unity source,
    # that code is instantiated and optimised once per batch instead of once
    # per file, less than half the compile time (batches of 16 take a quarter
    # less than batches of 8). As in the libraries, the file-local names of a
    # test folder's sources must then differ.
    vm_unity(${objects})
    _vm_lend_objects(${objects} ${name})
    add_executable(${name} $<TARGET_OBJECTS:${objects}>)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  vm_test_defaults(${name})
  set_property(GLOBAL APPEND PROPERTY VM_TEST_TARGETS ${name})
  # The discovered tests cannot carry a list-valued ENVIRONMENT property (the
  # discovery splits it), so the program sets the variables itself at start.
  # This source is each build's own: it may name the build's programs.
  if(ARG_ENVIRONMENT)
    set(setters "")
    foreach(assignment ${ARG_ENVIRONMENT})
      string(REGEX REPLACE "=.*" "" variable "${assignment}")
      string(REGEX REPLACE "^[^=]*=" "" value "${assignment}")
      string(APPEND setters "    setenv(\"${variable}\", \"${value}\", 0);\n")
    endforeach()
    set(envsource ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp)
    file(GENERATE OUTPUT ${envsource} CONTENT "// Generated: the test program's environment.\n#include <cstdlib>\nnamespace {\nconst bool environmentset = [] {\n${setters}    return true;\n}();\n}  // namespace\n")
    set_source_files_properties(${envsource} PROPERTIES GENERATED ON)
    target_sources(${name} PRIVATE ${envsource})
  endif()
  # One CTest test per GoogleTest suite (cmake/gtestsuites.cmake), listed
  # from the program once it is built.
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -DNAME=${name} "-DLABEL=${ARG_LABEL}"
            -DSERIAL=$<BOOL:${ARG_RUN_SERIAL}> -DWEIGHT=${ARG_WEIGHT}
            -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR} -DOUT=${suites} -P ${PROJECT_SOURCE_DIR}/cmake/gtestsuites.cmake
    BYPRODUCTS ${suites} VERBATIM)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include} "if(EXISTS [==[${suites}]==])\n  include([==[${suites}]==])\nelse()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# vm_test_code(target): a static library of code that only serves the tests
# (their support, the game builder that makes their games). A build with
# VM_TEST_OBJECTS links the other build's objects of it, as it does the
# test programs' own: it is not what the sanitizers are for either.
function(vm_test_code target)
  if(VM_TEST_OBJECTS)
    _vm_foreign_objects(${target} objectfiles)
    set_property(TARGET ${target} PROPERTY SOURCES ${objectfiles})
    add_dependencies(${target} vm_testobjects)
  else()
    _vm_lend_objects(${target} ${target})
  endif()
endfunction()

# What a build that links this build's objects of the tests' own code reads
# (VM_TEST_OBJECTS): the list of the target's objects under the name, and
# the target "vm_testobjects", which brings all of them up to date.
function(_vm_lend_objects target name)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/testobjects/${name}.txt
       CONTENT "$<JOIN:$<TARGET_OBJECTS:${target}>,\n>\n")
  if(NOT TARGET vm_testobjects)
    add_custom_target(vm_testobjects)
  endif()
  add_dependencies(vm_testobjects ${target})
endfunction()

# The other build's objects listed under the name (VM_TEST_OBJECTS), into
# the variable out. This build's target "vm_testobjects" has that build bring
# them up to date; builds that link them at the same moment do so one at a
# time.
function(_vm_foreign_objects name out)
  set(manifest ${VM_TEST_OBJECTS}/testobjects/${name}.txt)
  if(NOT EXISTS ${manifest})
    message(FATAL_ERROR "VM_TEST_OBJECTS: ${VM_TEST_OBJECTS} holds no objects of ${name}; configure that build first")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})
  file(STRINGS ${manifest} objectfiles)
  set_source_files_properties(${objectfiles} PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
  set_property(GLOBAL APPEND PROPERTY VM_FOREIGN_TEST_OBJECTS ${objectfiles})
  get_property(deferred GLOBAL PROPERTY VM_FOREIGN_TEST_OBJECTS_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY VM_FOREIGN_TEST_OBJECTS_DEFERRED ON)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vm_foreign_test_objects)
  endif()
  set(${out} ${objectfiles} PARENT_SCOPE)
endfunction()

function(_vm_foreign_test_objects)
  get_property(objectfiles GLOBAL PROPERTY VM_FOREIGN_TEST_OBJECTS)
  add_custom_target(vm_testobjects
    COMMAND flock ${VM_TEST_OBJECTS}/testobjects/lock ${CMAKE_COMMAND} --build ${VM_TEST_OBJECTS} --target vm_testobjects
    BYPRODUCTS ${objectfiles} VERBATIM)
endfunction()

# vm_fuzz_target(name SOURCES ... DEPS ...): with VM_FUZZ (clang), a
# libFuzzer executable <name>_fuzz, part of the target "fuzz_targets", and a
# test that runs it once over every input of its seed corpus
# fuzz/corpus/<name>. In the other sanitizer builds, <name>_replay: the same
# target without the fuzzing engine, and the same test through it, so the
# seeds run with the other tests and no second compiler build is needed.
# The tests are labelled "fuzz".
function(vm_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  if(VM_FUZZ)
    set(exe ${name}_fuzz)
    add_executable(${exe} ${ARG_SOURCES})
    target_compile_options(${exe} PRIVATE ${VM_WARNINGS} -fsanitize=fuzzer,address,undefined)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer,address,undefined)
    add_dependencies(fuzz_targets ${exe})
    add_test(NAME fuzz_${name} COMMAND ${exe} -runs=0 ${corpus})
  else()
    set(exe ${name}_replay)
    # The replay driver is compiled once for all targets, with the
    # precompiled header they share: the standard headers and the state's,
    # which take nine tenths of a target's compile time.
    if(NOT TARGET vm_fuzzreplay)
      add_library(vm_fuzzreplay OBJECT ${PROJECT_SOURCE_DIR}/fuzz/replay.cpp)
      vm_test_defaults(vm_fuzzreplay)
      target_compile_options(vm_fuzzreplay PRIVATE -O0 ${VM_PCH_WARNINGS})
      target_link_libraries(vm_fuzzreplay PRIVATE vm_state)
      target_precompile_headers(vm_fuzzreplay PRIVATE ${VM_PCH_STD_HEADERS} ${PROJECT_SOURCE_DIR}/src/state/globals.h)
    endif()
    add_executable(${exe} ${ARG_SOURCES} $<TARGET_OBJECTS:vm_fuzzreplay>)
    # As for the tests: the time of a replay goes to the libraries, and the
    # target's own code is compiled as the tests' own is.
    vm_test_defaults(${exe})
    target_compile_options(${exe} PRIVATE -O0 ${VM_PCH_WARNINGS})
    target_precompile_headers(${exe} REUSE_FROM vm_fuzzreplay)
    set_property(GLOBAL APPEND PROPERTY VM_TEST_TARGETS ${exe})
    add_test(NAME fuzz_${name} COMMAND ${exe} ${corpus})
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/tests)
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz)
endfunction()
