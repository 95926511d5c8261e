# Helpers shared by every folder's CMakeLists.txt.
#
# vesk_library(NAME [DEPS ...])
#   One static library from the folder's *.cpp files (not *_test.cpp, not
#   main.cpp), linking DEPS, and one GoogleTest program from its *_test.cpp
#   files that links only NAME (and so what NAME depends on). The engine's
#   libraries are layers: each names the one below it, bottom to top
#   vesk_core < vesk_index < vesk_extract < vesk_crawl < vesk_app
#   (scripts/check-layers keeps the includes in that order).

function(vesk_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name}_tests PRIVATE
      VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VESK_DIST_DIR="${VESK_DIST_DIR}")
    gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()
