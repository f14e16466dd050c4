# Piped conversations that check the sr, br and fact files afterwards.
add_test(NAME e2e_memory
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/memory_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_memory PROPERTIES TIMEOUT 300)
