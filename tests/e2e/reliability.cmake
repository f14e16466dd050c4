# Reliability: tavik-init's checker, kills, file-system faults, hostile input.
add_test(NAME e2e_tavik_init
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tavik_init_e2e.sh $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_tavik_init PROPERTIES TIMEOUT 60)
