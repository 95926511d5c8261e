# The engine program end to end, driven by the front-end double of tests/lib.
add_executable(vesk_engine_e2e_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/engine_control_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lib/frontend_double.cpp)
target_include_directories(vesk_engine_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vesk_engine_e2e_tests PRIVATE GTest::gtest_main Threads::Threads)
target_compile_definitions(vesk_engine_e2e_tests PRIVATE
  VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VESK_DIST_DIR="${VESK_DIST_DIR}")
add_dependencies(vesk_engine_e2e_tests VeskEngine64)
gtest_discover_tests(vesk_engine_e2e_tests
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120)
