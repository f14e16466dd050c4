# Files edited from outside between two turns are read afresh.
add_test(NAME e2e_outside_edits
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/outside_edits_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_outside_edits PROPERTIES TIMEOUT 60)
