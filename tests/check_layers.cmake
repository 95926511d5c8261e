# scripts/check-layers: over planted trees, and over this repository.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers.check_layers
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/check_layers_test.py
          ${PROJECT_SOURCE_DIR}/scripts/check-layers ${PROJECT_SOURCE_DIR})
set_tests_properties(layers.check_layers PROPERTIES TIMEOUT 60)
