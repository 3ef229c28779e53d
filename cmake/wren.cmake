# wren_module(NAME DEPS ... PRIVATE_DEPS ... DIRS ...): one library per source
# directory, from the sources found there. DEPS are the modules (and packages)
# its headers include, passed on to whoever links it; PRIVATE_DEPS those only
# its sources use. A directory without sources yet is an interface library.
#
# Each module is seen as "<name>/..." through an include root of its own that
# holds nothing else, so a source reaches only the headers of the modules it
# links: an include that runs up the layers does not compile.
# With WREN_PCH the modules share one precompiled header of standard headers,
# and the tests another that adds GoogleTest's (their flags differ, and a
# precompiled header serves only sources built with its flags). Each is built
# by a target of its own, made on first use so that it takes the directory
# flags (a sanitizer's, say) that the targets reusing it take.
function(wren_reuse_module_pch target)
  if(NOT WREN_PCH)
    return()
  endif()
  if(NOT TARGET wren_module_pch)
    add_library(wren_module_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/anchor.cpp)
    target_link_libraries(wren_module_pch PRIVATE wren_warnings)
    target_precompile_headers(wren_module_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/std_headers.h)
  endif()
  target_precompile_headers(${target} REUSE_FROM wren_module_pch)
endfunction()

function(wren_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;DIRS" ${ARGN})
  set(include_root ${PROJECT_BINARY_DIR}/module_include/${name})
  file(MAKE_DIRECTORY ${include_root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${name} SYMBOLIC)
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_DIRS})
  set(srcs "")
  foreach(d IN LISTS dirs)
    file(GLOB s CONFIGURE_DEPENDS "${d}/*.cpp")
    list(APPEND srcs ${s})
  endforeach()
  if(srcs)
    add_library(wren_${name} STATIC ${srcs})
    target_include_directories(wren_${name} PUBLIC ${include_root})
    target_link_libraries(wren_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} wren_warnings)
    wren_reuse_module_pch(wren_${name})
  else()
    add_library(wren_${name} INTERFACE)
    target_include_directories(wren_${name} INTERFACE ${include_root})
    target_link_libraries(wren_${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# The compile flags every test executable shares.
function(wren_test_flags target)
  wren_test_own_flags(${target})
  if(WREN_PCH)
    # GoogleTest's own definitions are part of what the header was built with.
    target_link_libraries(${target} PRIVATE GTest::gtest)
    if(NOT TARGET wren_test_pch)
      add_library(wren_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/anchor.cpp)
      target_link_libraries(wren_test_pch PRIVATE GTest::gtest wren_warnings)
      wren_test_own_flags(wren_test_pch)
      target_precompile_headers(wren_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/test_headers.h)
    endif()
    target_precompile_headers(${target} REUSE_FROM wren_test_pch)
  endif()
endfunction()

function(wren_test_own_flags target)
  target_compile_definitions(${target} PRIVATE
    WREN_DATA_DIR="${WREN_DATA_DIR}"
    WREN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    WREN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The work under test is in the libraries, built as configured; the tests'
  # own code is mostly assertion macros, which optimising only slows to build.
  # Full debug info for that code costs a quarter of its compile time and is
  # rarely looked at: line tables keep backtraces and stepping by line.
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -O0 $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
  endif()
endfunction()

# wren_test(NAME [RECURSE] DEPS ... [SLOW pattern...] [PREFIX prefix]): one
# GoogleTest executable from the tests in this directory (fuzz targets under
# fuzz/ are left out); RECURSE takes the tests of its subfolders too, which
# find this directory's shared headers. Tests matching a SLOW pattern
# (GoogleTest filter syntax, e.g. Suite.Test or Suite.*) get the label "slow",
# so that `ctest -LE slow` leaves them out. PREFIX goes before each test's
# name in CTest: a second executable from the same tests needs it, as CTest
# names must differ.
function(wren_test name)
  cmake_parse_arguments(ARG "RECURSE" "PREFIX" "DEPS;SLOW" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  else()
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  # Tests may build their fixtures with any lower layer's headers.
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock wren_warnings)
  wren_test_flags(test_${name})
  if(ARG_SLOW)
    list(JOIN ARG_SLOW ":" slow)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_PREFIX}" TEST_FILTER "-${slow}"
                         PROPERTIES TIMEOUT 600)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_PREFIX}" TEST_FILTER "${slow}"
                         PROPERTIES TIMEOUT 600 LABELS slow)
  else()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_PREFIX}" PROPERTIES TIMEOUT 600)
  endif()
endfunction()

