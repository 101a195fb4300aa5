# Build helpers shared by every folder.

macro(add_subdirectories_if_present)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# Some shared code is compiled with per-program sizes (bus engine ports and
# buffers, timer slots). Such a folder builds one static library per program,
# named <name>_<program>, from the same sources. The program's configuration
# folder apps/<program>/config comes first on the include path, so a source
# includes its sizes with #include "<something>_config.h" and every program
# gets its own copy of the static tables. The program "test" has its
# configuration in tests/config for unit tests that need a build of their own.
#
#   add_program_variants(quilengine PROGRAMS busmerl strovel padvane test
#                        SOURCES a.cpp b.cpp LINKS streams)
function(add_program_variants name)
  cmake_parse_arguments(ARG "" "" "PROGRAMS;SOURCES;LINKS" ${ARGN})
  foreach(program ${ARG_PROGRAMS})
    if(program STREQUAL "test")
      set(config_dir ${CMAKE_SOURCE_DIR}/tests/config)
    else()
      set(config_dir ${CMAKE_SOURCE_DIR}/apps/${program}/config)
    endif()
    add_library(${name}_${program} STATIC ${ARG_SOURCES})
    target_include_directories(${name}_${program} BEFORE PUBLIC ${config_dir})
    target_include_directories(${name}_${program} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name}_${program} PUBLIC ${ARG_LINKS})
  endforeach()
endfunction()

# One GoogleTest binary per source folder; every test case becomes a CTest test.
# Discovery runs when the tests run, so sanitizer builds do not execute the
# binaries while building.
include(GoogleTest)
find_package(GTest REQUIRED)
function(add_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${ARG_PROPERTIES})
endfunction()
