# wren_module(NAME DEPS ...): one library per source directory, from the
# sources found there. A directory without sources yet is an interface library.
function(wren_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;DIRS" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_DIRS})
  set(srcs "")
  foreach(d IN LISTS dirs)
    file(GLOB s CONFIGURE_DEPENDS "${d}/*.cpp")
    list(APPEND srcs ${s})
  endforeach()
  if(srcs)
    add_library(wren_${name} STATIC ${srcs})
    target_include_directories(wren_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(wren_${name} PUBLIC ${ARG_DEPS} PRIVATE wren_warnings)
  else()
    add_library(wren_${name} INTERFACE)
    target_include_directories(wren_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(wren_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# wren_test(NAME DEPS ...): one GoogleTest executable from the tests in this
# directory (fuzz targets under fuzz/ are left out).
function(wren_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock wren_warnings)
  target_compile_definitions(test_${name} PRIVATE
    WREN_DATA_DIR="${WREN_DATA_DIR}"
    WREN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    WREN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The work under test is in the libraries, built as configured; the tests'
  # own code is mostly assertion macros, which optimising only slows to build.
  if(NOT MSVC)
    target_compile_options(test_${name} PRIVATE -O0)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

