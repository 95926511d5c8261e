# Faults found by running the engine and the search from outside, each with
# the request or run that showed it.
if(TARGET VeskEngine64)
  foreach(group Search Engine)
    add_test(NAME e2e.road_fixes.${group}
      COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/road_fixes_test.py
        --search $<TARGET_FILE:search> --probe $<TARGET_FILE:match_probe>
        --engine $<TARGET_FILE:VeskEngine64>
        --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/search
        --example ${PROJECT_SOURCE_DIR}/examples/offline.vcfg
        ${group})
    set_tests_properties(e2e.road_fixes.${group} PROPERTIES TIMEOUT 300)
  endforeach()
endif()
