# tavik on a real terminal (a private tmux server); skipped without tmux.
add_test(NAME e2e_terminal
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/terminal_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_terminal PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
