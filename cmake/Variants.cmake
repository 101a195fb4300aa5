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
# Some shared code is compiled with per-program sizes (bus engine ports and
# buffers, timer slots). The sizes live in config headers, one folder per
# program: apps/<program>/config, and tests/config for the build "test" that
# unit tests use. The programs are listed once, in PROGRAMS (top-level
# CMakeLists.txt).
#
# - Each program with a config folder gets one INTERFACE target,
#   <program>_config, that carries the folder as its include directory. It is
#   the only way a config header reaches a compiler: include order plays no
#   part.
# - A shared folder declares a family of per-program builds with
#   add_program_variants(). The family gets one static library per program,
#   <name>_<program>, from the same sources, linked to <program>_config. A
#   family is built for every program whose config folder has the headers it
#   names in CONFIG and that has builds of the families it names in USES (and
#   links them), so adding a program is one entry in PROGRAMS plus its config
#   headers:
#
#     add_program_variants(quilengine CONFIG quilengine_config.h USES timer
#                          SOURCES a.cpp b.cpp LINKS shared)
#
# - Every <program>_config sets BUILT_FOR_PROGRAM to its program, which CMake
#   checks for string compatibility across a target's whole link closure: a
#   binary or library that links builds of two programs (for example
#   timer_busmerl and quilengine_strovel, or timer_busmerl and timer_test)
#   stops the configure step with "The INTERFACE_BUILT_FOR_PROGRAM property of
#   ... does not agree". tests/cmake/mixed_builds checks that it does.
#
# Programs also provide link-time hooks that shared code calls but does not
# define (ERROR_LogError, installQVTreeHandlers, QVIo_get, ...); each program
# defines them in its own sources and unit tests link recording stand-ins.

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
    set_property(GLOBAL APPEND PROPERTY FIRMWARE_CONFIGURED_PROGRAMS ${program})
  endforeach()
endfunction()

# The programs that have a build of family name, in out.
function(program_variants out name)
  get_property(programs GLOBAL PROPERTY FIRMWARE_VARIANTS_${name})
  set(${out} ${programs} PARENT_SCOPE)
endfunction()

function(add_program_variants name)
  cmake_parse_arguments(ARG "" "" "CONFIG;USES;SOURCES;LINKS" ${ARGN})
  get_property(programs GLOBAL PROPERTY FIRMWARE_CONFIGURED_PROGRAMS)
  foreach(program ${programs})
    program_config_dir(config_dir ${program})
    set(buildable TRUE)
    foreach(header ${ARG_CONFIG})
      if(NOT EXISTS ${config_dir}/${header})
        set(buildable FALSE)
      endif()
    endforeach()
    foreach(family ${ARG_USES})
      if(NOT TARGET ${family}_${program})
        set(buildable FALSE)
      endif()
    endforeach()
    if(NOT buildable)
      continue()
    endif()
    add_library(${name}_${program} STATIC ${ARG_SOURCES})
    target_include_directories(${name}_${program} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name}_${program} PUBLIC ${program}_config)
    foreach(family ${ARG_USES})
      target_link_libraries(${name}_${program} PUBLIC ${family}_${program})
    endforeach()
    target_link_libraries(${name}_${program} PUBLIC ${ARG_LINKS})
    set_property(GLOBAL APPEND PROPERTY FIRMWARE_VARIANTS_${name} ${program})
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
