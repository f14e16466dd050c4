# One tavik per data directory; data files that are not regular files.
add_test(NAME e2e_data_dir
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/data_dir_e2e.sh $<TARGET_FILE:tavik>
                 $<TARGET_FILE:tavik-init>)
set_tests_properties(e2e_data_dir PROPERTIES TIMEOUT 90)
