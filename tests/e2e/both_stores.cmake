# The differential test of the two stores: each end-to-end script whose
# conversations run piped in plain mode, its seeded conversations held on the
# data files and on a database of the tests' PostgreSQL at once and compared.
# The scripts of the second list run without a seed and check any answer
# against its list: the stand-in gives each of their runs one.
# Left out: outside_edits and conversation (their input comes line by line
# while the script edits files or reads the screen between turns), hostile
# (it bounds and measures the file store's process), terminal (a real
# terminal, not plain mode), home (the memory home's directory), data_dir
# and the kill, file-fault and directory-lock tests (what they test is the
# files').
add_executable(tavik_new_database new_database.cc)
target_link_libraries(tavik_new_database PRIVATE tavik_pg_test_support)
set(both_stores_seeded seeded forget memory program trace)
set(both_stores_given_a_seed analysis piped)
foreach(script ${both_stores_seeded} ${both_stores_given_a_seed})
  set(add_seed 0)
  if(script IN_LIST both_stores_given_a_seed)
    set(add_seed 1)
  endif()
  add_test(NAME e2e_both_stores_${script}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/both_stores_e2e.sh ${script}_e2e.sh
                   $<TARGET_FILE:tavik> $<TARGET_FILE:tavik-init> $<TARGET_FILE:tavik_new_database>)
  set_tests_properties(e2e_both_stores_${script} PROPERTIES
    TIMEOUT 600 SKIP_RETURN_CODE 77 FIXTURES_REQUIRED pg_cluster
    ENVIRONMENT "TAVIK_TEST_CLUSTER=${PROJECT_BINARY_DIR}/pg-cluster;BOTH_STORES_ADD_SEED=${add_seed}")
endforeach()
