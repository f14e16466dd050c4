# The program entry: options, standard descriptors, cut-off output, long input.
add_test(NAME e2e_program
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_program PROPERTIES TIMEOUT 120)
