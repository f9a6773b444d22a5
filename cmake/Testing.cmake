# GoogleTest for native builds comes from the system; a cross build compiles Debian's GoogleTest
# sources with the cross compiler. Cross-built tests run through CMAKE_CROSSCOMPILING_EMULATOR (wine).
if(CMAKE_CROSSCOMPILING)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest 1.11 and later define the GTest:: names themselves; older sources do not.
  foreach(gtest_lib gtest gtest_main gmock)
    if(NOT TARGET GTest::${gtest_lib})
      add_library(GTest::${gtest_lib} ALIAS ${gtest_lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# dat_add_gtest(<target> <sources...>): one GoogleTest executable registered with CTest.
function(dat_add_gtest target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    DAT_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  dat_warnings(${target})
  if(CMAKE_CROSSCOMPILING)
    # Each executable is one CTest test under wine; discovering cases would start wine at build time.
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS "windows")
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "unit")
  endif()
endfunction()
