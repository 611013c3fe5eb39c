# Build helpers shared by every folder.

if(CORVEXA_SANITIZE)
  add_compile_options(-fsanitize=${CORVEXA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${CORVEXA_SANITIZE})
endif()

# corvexa_library(name SOURCES ... LIBS ...): a static, position-independent library.
function(corvexa_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()

# corvexa_test(name SOURCES ... LIBS ... [TSAN] [TIMEOUT s] [SHARDS n]): one GoogleTest
# program, registered with CTest as one test. TSAN marks it for the ThreadSanitizer run.
# A long program is split into n tests "<name>_shard<i>" that run side by side, each with
# its share of the test cases (GoogleTest's sharding).
function(corvexa_test name)
  cmake_parse_arguments(T "TSAN" "TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(labels unit)
  if(T_TSAN)
    list(APPEND labels tsan)
  endif()
  corvexa_add_test(${name} "${T_SHARDS}" ${name})
  corvexa_tests_of(tests ${name})
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}")
endfunction()

# corvexa_add_test(name shards command...): the test, or its shards when shards is set;
# corvexa_tests_of gives their names.
function(corvexa_add_test name shards)
  if(NOT shards)
    add_test(NAME ${name} COMMAND ${ARGN})
    set_property(GLOBAL PROPERTY CORVEXA_TESTS_OF_${name} ${name})
    return()
  endif()
  set(tests "")
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${name}_shard${index} COMMAND ${ARGN})
    # Sharded programs are the long ones, so they are started first.
    set_tests_properties(${name}_shard${index} PROPERTIES COST 100
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
    list(APPEND tests ${name}_shard${index})
  endforeach()
  set_property(GLOBAL PROPERTY CORVEXA_TESTS_OF_${name} ${tests})
endfunction()

# corvexa_tests_of(var name): the CTest tests of the test program name.
function(corvexa_tests_of var name)
  get_property(tests GLOBAL PROPERTY CORVEXA_TESTS_OF_${name})
  if(NOT tests)
    set(tests ${name})
  endif()
  set(${var} ${tests} PARENT_SCOPE)
endfunction()

# corvexa_test_path(target NAME file [NAME file ...]): defines each NAME for target as
# the path of its file relative to the target's own folder, resolved when the test runs
# (tests/common/testpath.h). The object files then hold no folder of the tree, so a
# compiler cache hits whatever folder a clone is built in.
function(corvexa_test_path target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name file)
    file(RELATIVE_PATH relative ${dir} ${file})
    target_compile_definitions(${target} PRIVATE ${name}="${relative}")
  endwhile()
endfunction()

# corvexa_fuzzer(name SOURCES ... LIBS ...): a libFuzzer target (clang builds only).
function(corvexa_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY CORVEXA_FUZZERS ${name})
endfunction()

# corvexa_plugin(name SOURCES ... LIBS ... [OUTPUT_DIRECTORY dir] [NO_CONTRACT_START]):
# a protocol plug-in, the module <name>.so (no "lib" prefix), built into
# CORVEXA_PLUGIN_DIR or, for test plug-ins, into OUTPUT_DIRECTORY. It exports
# GetProtocolInstance and nothing else: hidden visibility for its own code, the symbols
# of the static libraries it links kept local, and a version script over all of it.
# Every plug-in is loaded and driven through all interface operations by the contract
# test (tests/framework); NO_CONTRACT_START keeps that test from starting it.
set(CORVEXA_PLUGIN_VERSION_SCRIPT ${CMAKE_BINARY_DIR}/corvexa_plugin.map)
file(WRITE ${CORVEXA_PLUGIN_VERSION_SCRIPT} "{\n  global: GetProtocolInstance;\n  local: *;\n};\n")

function(corvexa_plugin name)
  cmake_parse_arguments(P "NO_CONTRACT_START" "OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  if(NOT P_OUTPUT_DIRECTORY)
    set(P_OUTPUT_DIRECTORY ${CORVEXA_PLUGIN_DIR})
  endif()
  add_library(${name} MODULE ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${CORVEXA_PLUGIN_VERSION_SCRIPT})
  target_link_options(${name} PRIVATE
    -Wl,--exclude-libs,ALL
    -Wl,--version-script=${CORVEXA_PLUGIN_VERSION_SCRIPT})
  # Sanitizer runtimes are resolved from the loading program, so only a plain build can
  # insist that everything resolves at link time.
  if(NOT CORVEXA_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set(start 1)
  if(P_NO_CONTRACT_START)
    set(start 0)
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVEXA_PLUGINS ${name})
  set_property(TARGET ${name} PROPERTY CORVEXA_CONTRACT_START ${start})
endfunction()

# corvexa_plugin_list(test file): writes every plug-in of the build, one
# "<path> <start>" line each, into file at generation time and makes test depend on
# them. Called deferred, at the end of the top directory, so that plug-ins declared in
# any folder are listed.
function(corvexa_plugin_list test file)
  get_property(plugins GLOBAL PROPERTY CORVEXA_PLUGINS)
  set(content "")
  foreach(plugin IN LISTS plugins)
    get_property(start TARGET ${plugin} PROPERTY CORVEXA_CONTRACT_START)
    string(APPEND content "$<TARGET_FILE:${plugin}> ${start}\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
  if(plugins)
    add_dependencies(${test} ${plugins})
  endif()
endfunction()

# corvexa_gui_test(name SOURCES ... LIBS ... [TIMEOUT s] [OUTPUT_DIRECTORY dir] [SHARDS n]): a
# GoogleTest program that opens windows, run through cmake/guitest.sh on an X server of
# its own. Host test programs go to OUTPUT_DIRECTORY when given, so that they find the
# test plug-ins in its tvxdll folder.
set(CORVEXA_GUI_TEST_WRAPPER ${CMAKE_CURRENT_LIST_DIR}/guitest.sh)

function(corvexa_gui_test name)
  cmake_parse_arguments(T "" "TIMEOUT;OUTPUT_DIRECTORY;SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(T_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${T_OUTPUT_DIRECTORY})
  endif()
  corvexa_add_test(${name} "${T_SHARDS}" ${CORVEXA_GUI_TEST_WRAPPER} $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  corvexa_tests_of(tests ${name})
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "unit;gui")
endfunction()

# corvexa_host_test(name SOURCES ... LIBS ... [TSAN] [TIMEOUT s] [SHARDS n]): a host test
# program without windows, placed beside the GUI ones so that it finds the test plug-ins too.
function(corvexa_host_test name)
  cmake_parse_arguments(T "TSAN" "TIMEOUT;OUTPUT_DIRECTORY;SHARDS" "SOURCES;LIBS" ${ARGN})
  set(extra "")
  if(T_TSAN)
    set(extra TSAN)
  endif()
  foreach(option TIMEOUT SHARDS)
    if(T_${option})
      list(APPEND extra ${option} ${T_${option}})
    endif()
  endforeach()
  corvexa_test(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} ${extra})
  if(T_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${T_OUTPUT_DIRECTORY})
  endif()
endfunction()
