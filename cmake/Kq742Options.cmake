# Warnings and sanitizers for the project's own targets.

function(kq742_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12's optimiser reports these about the standard library's own string code at -O3
    # (false positives); they stay warnings, not errors.
    target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=maybe-uninitialized
                                             -Wno-error=stringop-overflow -Wno-error=array-bounds
                                             -Wno-error=stringop-overread)
  endif()
endfunction()

if(KQ742_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KQ742_FUZZ needs clang (libFuzzer)")
  endif()
  # Coverage for the fuzzer everywhere, and undefined behaviour ends a run like a crash.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KQ742_SANITIZE STREQUAL "address")
  # With UBSan's float-cast-overflow (not part of GCC's "undefined"): a measurement or a decimal out
  # of an integer's range must never be converted blindly. _GLIBCXX_ASSERTIONS checks the standard
  # containers' indexes and front()/back() on empty ones, which ASan cannot see inside a
  # container's capacity.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=all -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(KQ742_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KQ742_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KQ742_SANITIZE must be empty, 'address' or 'thread'")
endif()

# kq742_add_test(NAME name SOURCES ... LIBS ... [RESOURCE_LOCK lock]): one GoogleTest executable
# registered with CTest. Tests that hold the same lock never run at the same time (tests that put
# windows on the shared X display and depend on its keyboard focus).
function(kq742_add_test)
  cmake_parse_arguments(T "" "NAME;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  kq742_target_options(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Empty values would shift the property list: only the properties given are passed.
  set(properties)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Each start of the emulator (Wine) costs a good fraction of a second, so a cross build runs
    # every executable once as a whole instead of listing and starting its tests one by one.
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(properties)
      set_tests_properties(${T_NAME} PROPERTIES ${properties})
    endif()
  elseif(properties)
    include(GoogleTest)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  else()
    include(GoogleTest)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
