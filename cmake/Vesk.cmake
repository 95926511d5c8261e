# Helpers shared by every folder's CMakeLists.txt.
#
# vesk_library(NAME [ENGINE] [DEPS ...])
#   One static library from the folder's *.cpp files (not *_test.cpp, not
#   main.cpp), and one GoogleTest program from its *_test.cpp files.
#   ENGINE marks a library of the indexing engine: the engine's libraries call
#   one another in both directions, so their tests and programs link the
#   whole engine group (vesk_engine_all) with rescanning.

set_property(GLOBAL PROPERTY VESK_ENGINE_LIBS "")

function(vesk_library name)
  cmake_parse_arguments(ARG "ENGINE" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    # A folder whose code has not been written yet: an empty target, so
    # libraries that name it still link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(ARG_ENGINE)
    set_property(GLOBAL APPEND PROPERTY VESK_ENGINE_LIBS ${name})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    add_executable(${name}_tests ${tests})
    if(ARG_ENGINE)
      target_link_libraries(${name}_tests PRIVATE vesk_engine_all)
    else()
      target_link_libraries(${name}_tests PRIVATE ${name})
    endif()
    target_link_libraries(${name}_tests PRIVATE GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name}_tests PRIVATE
      VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VESK_DIST_DIR="${VESK_DIST_DIR}")
    gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# Called once at the end of the top-level CMakeLists.txt, when every engine
# library is known.
function(vesk_finish_engine_group)
  get_property(libs GLOBAL PROPERTY VESK_ENGINE_LIBS)
  if(NOT TARGET vesk_engine_all)
    add_library(vesk_engine_all INTERFACE)
  endif()
  if(libs)
    list(JOIN libs "," joined)
    target_link_libraries(vesk_engine_all INTERFACE "$<LINK_GROUP:RESCAN,${joined}>")
    foreach(lib IN LISTS libs)
      target_link_libraries(vesk_engine_all INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_LINK_LIBRARIES>)
    endforeach()
  endif()
endfunction()
