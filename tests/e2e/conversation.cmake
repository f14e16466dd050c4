# One whole piped conversation: every kind of answer checked against its list
# or against the data files as they stood before the turn, and the transcript.
add_test(NAME e2e_conversation
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/conversation_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_conversation PROPERTIES TIMEOUT 120)
