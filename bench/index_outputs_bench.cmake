# build/bench/index_outputs_bench: the search-log reader and the sitemap
# writer on large inputs (driven by index_outputs_bench.py).
add_executable(index_outputs_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/index_outputs_bench.cpp)
target_link_libraries(index_outputs_bench PRIVATE vesk_index)
