# orbelin_automoc(<target> <sources>...)
#
# AUTOMOC on a target whose files are globbed. The folder's headers join the
# target's sources, so a Q_OBJECT header needs no source of the same name.
# Under Ninja the moc step of an existing build tree runs again only when a
# file it scanned last time changed: a Q_OBJECT header or source added since
# would never reach the target's mocs_compilation.cpp, and the link would fail
# on the class's missing vtable. So whenever the target's list of files differs
# from the one the tree was last configured with, the step's stamp goes and the
# next build runs it again.
function(orbelin_automoc target)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  target_sources(${target} PRIVATE ${headers})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  set(files ${ARGN} ${headers})
  set(record ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen_files.txt)
  set(previous "")
  if(EXISTS ${record})
    file(READ ${record} previous)
  endif()
  if(NOT previous STREQUAL "${files}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    file(WRITE ${record} "${files}")
  endif()
endfunction()

# orbelin_library(<name> [QT] [DEPS <targets>...])
#
# One library per source folder: every .cpp directly in the calling folder.
# Sources are collected with CONFIGURE_DEPENDS so a new file needs no edit here.
# A folder without sources yet becomes an interface library.
function(orbelin_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(ARG_QT)
      orbelin_automoc(${name} ${sources})
      target_link_libraries(${name} PUBLIC Qt6::Widgets)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# orbelin_test(<name> [QT] [SHARDS <n>] DEPS <targets>...)
#
# One GoogleTest program per test folder: every .cpp directly in the calling folder.
# CTest runs the program as one process, or as <n> processes that each take
# every n-th case (GoogleTest's sharding), so that a slow suite spreads over the
# cores without paying a process start for every case. Every case must pass in
# that one process, whatever ran before it; the output of a failed run names
# the failing cases.
function(orbelin_test name)
  cmake_parse_arguments(ARG "QT" "SHARDS" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orbelin_testsupport orbelin_testmain GTest::gtest GTest::gmock)
  if(ARG_QT)
    orbelin_automoc(${name} ${sources})
    target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    if(ARG_SHARDS EQUAL 1)
      set(test ${name})
      set(shard_environment)
    else()
      set(test ${name}.${shard})
      set(shard_environment "GTEST_TOTAL_SHARDS=${ARG_SHARDS}" "GTEST_SHARD_INDEX=${shard}")
    endif()
    add_test(NAME ${test} COMMAND ${name})
    # A program finds the program folder of its build by itself and draws off
    # screen unless told otherwise, so it runs the same when started by hand;
    # under CTest it draws off screen whatever display the shell names.
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${shard_environment}" TIMEOUT 900)
  endforeach()
endfunction()
