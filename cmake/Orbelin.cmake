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
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
      target_link_libraries(${name} PUBLIC Qt6::Widgets)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

include(GoogleTest)

# orbelin_test(<name> [QT] DEPS <targets>...)
#
# One GoogleTest program per test folder: every .cpp directly in the calling folder.
function(orbelin_test name)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orbelin_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Every case is its own CTest test, so the slow suites spread over the cores.
  # The cases are listed when ctest runs, so a build does not run the programs.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      # One variable per property: a list would not survive the discovery step.
      ENVIRONMENT "ORBELIN_BIN=${CMAKE_BINARY_DIR}/bin"
      ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen"
      TIMEOUT 600)
endfunction()
