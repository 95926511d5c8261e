# The search program's index readers over index folders written by the
# fixture writer (tests/lib/index_fixture.py).
add_executable(index_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/index_probe.cpp)
target_link_libraries(index_probe PRIVATE vesk_search)

foreach(group Load Wordmap Dictionary PageInfo PageText Failures)
  add_test(NAME index_readers.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/index_readers_test.py
      --search $<TARGET_FILE:search> --probe $<TARGET_FILE:index_probe>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/search
      ${group})
  set_tests_properties(index_readers.${group} PROPERTIES TIMEOUT 120)
endforeach()

# The engine's page-record writers against the readers and the fixture writer.
add_executable(engine_page_writer ${CMAKE_CURRENT_SOURCE_DIR}/tools/engine_page_writer.cpp)
target_include_directories(engine_page_writer PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(engine_page_writer PRIVATE vesk_engine_all)
add_test(NAME index_readers.EnginePages
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/index_readers_test.py
    --search $<TARGET_FILE:search> --probe $<TARGET_FILE:index_probe>
    --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/search
    --engine-pages $<TARGET_FILE:engine_page_writer>
    EnginePages)
set_tests_properties(index_readers.EnginePages PROPERTIES TIMEOUT 120)

# An index folder written by the real engine's offline run.
if(TARGET VeskEngine64)
  add_test(NAME index_readers.EngineIndex
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/engine_index_test.py
      $<TARGET_FILE:VeskEngine64> ${PROJECT_SOURCE_DIR}/examples/offline.vcfg
      ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/search/engine_site $<TARGET_FILE:index_probe>)
  set_tests_properties(index_readers.EngineIndex PROPERTIES TIMEOUT 300)
endif()
