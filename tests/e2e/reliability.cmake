# Reliability: tavik-init's checker, kills, file-system faults, hostile input.
add_test(NAME e2e_tavik_init
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tavik_init_e2e.sh $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_tavik_init PROPERTIES TIMEOUT 60)

# Conversations killed at random moments; scripts/killtest runs it longer.
add_executable(tavik_killtest kill_test.cc)
target_link_libraries(tavik_killtest PRIVATE tavik_init_lib)
add_test(NAME e2e_kill
         COMMAND tavik_killtest --tavik $<TARGET_FILE:tavik> --work ${CMAKE_CURRENT_BINARY_DIR}/kill-work
                 --kills 30)
set_tests_properties(e2e_kill PROPERTIES TIMEOUT 240)

add_executable(tavik_stepper stepper.cc)
add_test(NAME e2e_fs_faults
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/fs_faults_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init> $<TARGET_FILE:tavik_stepper>)
set_tests_properties(e2e_fs_faults PROPERTIES TIMEOUT 300)

add_executable(tavik_measure measure.cc)
add_test(NAME e2e_hostile
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/hostile_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init> $<TARGET_FILE:tavik_measure>)
set_tests_properties(e2e_hostile PROPERTIES TIMEOUT 600)
