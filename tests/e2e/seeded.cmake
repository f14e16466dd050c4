# Two seeded conversations pinned byte for byte: the screen and the files.
add_test(NAME e2e_seeded
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/seeded_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_seeded PROPERTIES TIMEOUT 60)
