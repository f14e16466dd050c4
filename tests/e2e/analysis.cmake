# Piped conversations that check the people, nouns and sent files afterwards.
add_test(NAME e2e_analysis
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/analysis_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_analysis PROPERTIES TIMEOUT 120)
