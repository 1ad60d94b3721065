# Fuzz targets: a bounded run with a fixed seed and a fixed number of mutated inputs, registered
# as a test so it runs in every test pass. With -DVELKA_LIBFUZZER=ON (clang) they become libFuzzer
# targets instead, for long runs by hand, and are not registered.
include_guard(GLOBAL)
option(VELKA_LIBFUZZER "Build the fuzz targets for libFuzzer (clang only)" OFF)

function(velka_fuzz_target name source library)
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  target_link_libraries(${name} PRIVATE ${library} velka_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(VELKA_LIBFUZZER)
    target_compile_definitions(${name} PRIVATE VELKA_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_test(NAME ${name} COMMAND ${name} --runs 200000 --seed 1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
