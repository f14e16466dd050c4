# The differential test of the two stores: each end-to-end script whose
# conversations run with --seed, its seeded conversations held on the data
# files and on a database of the tests' PostgreSQL at once and compared.
# Left out: outside_edits (its files are edited between the turns of one
# conversation), hostile (it measures the file store's process), and the
# kill, file-fault and directory-lock tests (what they test is the files').
add_executable(tavik_new_database new_database.cc)
target_link_libraries(tavik_new_database PRIVATE tavik_pg_test_support)
set(both_stores_scripts seeded forget memory program trace)
foreach(script ${both_stores_scripts})
  add_test(NAME e2e_both_stores_${script}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/both_stores_e2e.sh ${script}_e2e.sh
                   $<TARGET_FILE:tavik> $<TARGET_FILE:tavik-init> $<TARGET_FILE:tavik_new_database>)
  set_tests_properties(e2e_both_stores_${script} PROPERTIES
    TIMEOUT 600 SKIP_RETURN_CODE 77 FIXTURES_REQUIRED pg_cluster
    ENVIRONMENT "TAVIK_TEST_CLUSTER=${PROJECT_BINARY_DIR}/pg-cluster")
endforeach()
