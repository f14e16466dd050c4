# tavik --trace: why each answer was given, and nothing else changed.
add_test(NAME e2e_trace
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/trace_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_trace PROPERTIES TIMEOUT 120)
