# Where the memory lives when no directory holds it: the memory home.
add_test(NAME e2e_home
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/home_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_home PROPERTIES TIMEOUT 90)
