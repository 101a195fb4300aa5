# Build helpers shared by every folder.

# The repository root, also when a small test project includes this file.
get_filename_component(FIRMWARE_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# Adds each folder that has a CMakeLists.txt. Folders may appear later (a new
# program, a new library): the glob makes the build look again for them, so
# a folder that appears is picked up without re-running cmake by hand.
macro(add_subdirectories_if_present)
  foreach(dir ${ARGN})
    file(GLOB _folder_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    if(_folder_lists)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# Per-program builds of shared code
# ---------------------------------
# Some shared code reads per-program sizes (bus engine ports and buffers,
# timer slots). The sizes live in config headers, one folder per program:
# apps/<program>/config, and tests/config for the build "test" that unit
# tests use. The programs are listed once, in PROGRAMS (top-level
# CMakeLists.txt). Only code that reads such a size is built per program:
# the software timers, the bus engine and what includes the engine's
# configuration. Everything else is one library, linked with the program's
# builds (the state machines call the program's timer build, for example).
#
# - Each program with a config folder gets one INTERFACE target,
#   <program>_config, that carries the folder as its include directory. It is
#   the only way a config header reaches a compiler: include order plays no
#   part.
# - A shared folder declares a family of per-program builds with
#   add_program_variants(). Nothing is built then: a program (or a test, a
#   benchmark, a fuzz target) asks for the builds it links with
#   program_builds(), and only those are made, <name>_<program>, from the
#   family's sources, linked to <program>_config and to the program's builds
#   of the families named in USES. A family that needs config headers (CONFIG)
#   the program's config folder lacks stops the configure step.
#
#     add_program_variants(quilengine CONFIG quilengine_config.h USES timer
#                          SOURCES a.cpp b.cpp LINKS shared)
#     program_builds(busmerl quilengine)   # makes quilengine_busmerl, timer_busmerl
#
# - Every <program>_config sets BUILT_FOR_PROGRAM to its program, which CMake
#   checks for string compatibility across a target's whole link closure: a
#   binary or library that links builds of two programs (for example
#   timer_busmerl and quilengine_strovel, or timer_busmerl and timer_test)
#   stops the configure step with "The INTERFACE_BUILT_FOR_PROGRAM property of
#   ... does not agree". tests/cmake/mixed_builds checks that it does.
#
# Programs hand shared code their own behaviour through hook tables installed
# at start-up (ERROR_InstallHooks, QVTree_InstallHooks, ...), not through
# link-time symbols.

# The config folder of a program ("test" is the unit tests' build).
function(program_config_dir out program)
  if(program STREQUAL "test")
    set(${out} ${FIRMWARE_SOURCE_DIR}/tests/config PARENT_SCOPE)
  else()
    set(${out} ${FIRMWARE_SOURCE_DIR}/apps/${program}/config PARENT_SCOPE)
  endif()
endfunction()

# Creates <program>_config for every program in the list (and "test") that has
# a config folder.
function(add_program_configs)
  foreach(program ${ARGN} test)
    program_config_dir(config_dir ${program})
    file(GLOB headers CONFIGURE_DEPENDS ${config_dir}/*.h)
    if(NOT headers)
      continue()
    endif()
    add_library(${program}_config INTERFACE)
    target_include_directories(${program}_config INTERFACE ${config_dir})
    set_target_properties(${program}_config PROPERTIES
                          INTERFACE_BUILT_FOR_PROGRAM ${program}
                          COMPATIBLE_INTERFACE_STRING BUILT_FOR_PROGRAM)
  endforeach()
endfunction()

# Declares family name. Sources are taken relative to the declaring folder,
# which is also the builds' public include directory.
function(add_program_variants name)
  cmake_parse_arguments(ARG "" "" "CONFIG;USES;SOURCES;LINKS" ${ARGN})
  set(sources)
  foreach(source ${ARG_SOURCES})
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()
  set_property(GLOBAL PROPERTY FIRMWARE_FAMILY_${name}_SOURCES ${sources})
  set_property(GLOBAL PROPERTY FIRMWARE_FAMILY_${name}_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL PROPERTY FIRMWARE_FAMILY_${name}_CONFIG ${ARG_CONFIG})
  set_property(GLOBAL PROPERTY FIRMWARE_FAMILY_${name}_USES ${ARG_USES})
  set_property(GLOBAL PROPERTY FIRMWARE_FAMILY_${name}_LINKS ${ARG_LINKS})
  set_property(GLOBAL PROPERTY FIRMWARE_FAMILY_${name} TRUE)
endfunction()

# Makes program's builds of the families (and of the families they use),
# <family>_<program> each, unless they are made already.
function(program_builds program)
  foreach(name ${ARGN})
    if(TARGET ${name}_${program})
      continue()
    endif()
    get_property(declared GLOBAL PROPERTY FIRMWARE_FAMILY_${name})
    if(NOT declared)
      message(FATAL_ERROR "No family ${name} of per-program builds is declared")
    endif()
    get_property(sources GLOBAL PROPERTY FIRMWARE_FAMILY_${name}_SOURCES)
    get_property(include GLOBAL PROPERTY FIRMWARE_FAMILY_${name}_INCLUDE)
    get_property(config GLOBAL PROPERTY FIRMWARE_FAMILY_${name}_CONFIG)
    get_property(uses GLOBAL PROPERTY FIRMWARE_FAMILY_${name}_USES)
    get_property(links GLOBAL PROPERTY FIRMWARE_FAMILY_${name}_LINKS)
    program_config_dir(config_dir ${program})
    foreach(header ${config})
      if(NOT EXISTS ${config_dir}/${header})
        message(FATAL_ERROR "${name}_${program} needs ${config_dir}/${header}")
      endif()
    endforeach()
    program_builds(${program} ${uses})
    add_library(${name}_${program} STATIC ${sources})
    target_include_directories(${name}_${program} PUBLIC ${include})
    target_link_libraries(${name}_${program} PUBLIC ${program}_config)
    # The program's builds come after the libraries of LINKS on a link line:
    # a library built once (the state machines) calls into the program's
    # timer build without naming it.
    target_link_libraries(${name}_${program} PUBLIC ${links})
    foreach(family ${uses})
      target_link_libraries(${name}_${program} PUBLIC ${family}_${program})
    endforeach()
  endforeach()
endfunction()

# One GoogleTest binary per source folder; every test case becomes a CTest test.
# Discovery runs when the tests run, so sanitizer builds do not execute the
# binaries while building.
#
# Every test gets labels, so a run can pick what it needs (the fast inner
# loop is `ctest -L unit -LE slow`): LABELS for the whole binary (default
# unit: it runs in process; program: it starts a program or a stand-in as a
# child); PROGRAM_TESTS names the suites (Suite) or tests (Suite.Test) of a
# mixed binary that start one, which are labelled program instead;
# SLOW_TESTS names, the same way, the tests that take more than five seconds,
# which get slow as well and a cost that starts them early in a parallel run
# (a long test started last would hold up the end of the run).
include(GoogleTest)
find_package(GTest REQUIRED)
function(add_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;PROPERTIES;LABELS;PROGRAM_TESTS;SLOW_TESTS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # test_support: the helpers that headers shared by many test files call.
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} test_support GTest::gtest GTest::gtest_main
                        GTest::gmock Threads::Threads)
  # gtest's headers are about a fifth of what a test file compiles; one
  # precompiled copy per test program saves that in every file. ccache does
  # not cache compiles that read a precompiled header, so builds through it
  # go without.
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       TEST_LIST ${name}_TESTS PROPERTIES ${ARG_PROPERTIES})
  label_unit_tests(${name} "${ARG_LABELS}" "${ARG_PROGRAM_TESTS}" "${ARG_SLOW_TESTS}")
endfunction()

# A regular expression that matches the tests named as Suite.Test, or as
# Suite for every test of the suite and of the parameterized suites
# instantiated under that name (a bracket for the dot, so the pattern needs
# no escapes when written out).
function(test_name_pattern out)
  set(alternatives)
  foreach(entry ${ARGN})
    string(REPLACE "." "[.]" pattern "${entry}")
    if(NOT entry MATCHES "[.]")
      string(APPEND pattern "[./].*")
    endif()
    list(APPEND alternatives "${pattern}")
  endforeach()
  list(JOIN alternatives "|" joined)
  set(${out} "^(${joined})$" PARENT_SCOPE)
endfunction()

# Discovery gives the test names only when the tests run, so the labels go
# in a script that CTest reads after the discovered list.
function(label_unit_tests name labels program_tests slow_tests)
  if(NOT labels)
    set(labels unit)
  endif()
  set(script "foreach(test IN LISTS ${name}_TESTS)\n  set(labels \"${labels}\")\n  set(cost 0)\n")
  if(program_tests)
    test_name_pattern(pattern ${program_tests})
    string(APPEND script "  if(test MATCHES \"${pattern}\")\n    set(labels program)\n  endif()\n")
  endif()
  if(slow_tests)
    test_name_pattern(pattern ${slow_tests})
    string(APPEND script "  if(test MATCHES \"${pattern}\")\n    list(APPEND labels slow)\n    set(cost 100)\n  endif()\n")
  endif()
  string(APPEND script "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels}\" COST \${cost})\nendforeach()\n")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${file}" "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
