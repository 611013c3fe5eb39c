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

# corvexa_test(name SOURCES ... LIBS ... [TSAN] [TIMEOUT s]): one GoogleTest program,
# registered with CTest as one test. TSAN marks it for the ThreadSanitizer run.
function(corvexa_test name)
  cmake_parse_arguments(T "TSAN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(labels unit)
  if(T_TSAN)
    list(APPEND labels tsan)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}")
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
