# The Office readers' and the MP3 converter's benchmarks (built on request:
# cmake --build build --target office_bench mp3_bench).
foreach(bench office_bench mp3_bench)
  add_executable(${bench} EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/${bench}.cpp)
  target_include_directories(${bench} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${bench} PRIVATE vesk_extract)
endforeach()
