# SPDX-License-Identifier: GPL-3.0-or-later
# Shared build rules: warnings for the project's own code and the per-folder test executables.

function(vkx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VKX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vkx_add_test_suite(NAME <name> [LOADS_BUNDLE] [SOURCES ...] [LIBS ...] [PROPERTIES ...])
# Builds one GoogleTest executable from the given sources (by default every *-test.cpp in the
# calling folder) and registers each of its tests with CTest. LOADS_BUNDLE marks a suite whose tests
# load and unload the built bundle.
function(vkx_add_test_suite)
  cmake_parse_arguments(ARG "LOADS_BUNDLE" "NAME;TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*-test.cpp)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  if(ARG_LOADS_BUNDLE AND VKX_SANITIZE)
    target_sources(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/bundle-leak-check-options.cpp)
  endif()
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} vkx_test_support GTest::gtest GTest::gtest_main)
  vkx_warnings(${ARG_NAME})
  set(environment)
  if(NOT WIN32)
    # Outside Windows the product's documents folder falls back on $HOME. The tests get a home of
    # their own in the build tree whose "Documents" is a plain file: a test that names no profile
    # reads and writes no product files (and never any in the real home), while the programs the
    # tests start (browsers, Node.js) still find a writable home.
    set(home ${CMAKE_BINARY_DIR}/test-home)
    if(NOT EXISTS ${home}/Documents)
      file(WRITE ${home}/Documents "Tests keep no product files in this home; see cmake/vkx-helpers.cmake.\n")
    endif()
    set(environment ENVIRONMENT "HOME=${home}")
  endif()
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${environment} ${ARG_PROPERTIES})
endfunction()
