# tavik-init --forget after real conversations.
add_test(NAME e2e_forget
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/forget_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_forget PROPERTIES TIMEOUT 120)
