# The spreadsheet reader's benchmark (built on request:
# cmake --build build --target xls_bench; then build/bench/xls_bench).
add_executable(xls_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/xls_bench.cpp)
target_include_directories(xls_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(xls_bench PRIVATE vesk_extract)
