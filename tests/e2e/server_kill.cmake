# The server killed at random moments under load; scripts/killtest --server
# runs it longer.
if(TARGET tavik-serve AND TARGET tavik_load_client)
  add_executable(tavik_server_killtest server_kill_test.cc)
  target_link_libraries(tavik_server_killtest PRIVATE tavik_init_lib tavik_load_client)
  add_dependencies(tavik_server_killtest tavik-serve)
  add_test(NAME e2e_server_kill
           COMMAND tavik_server_killtest --serve $<TARGET_FILE:tavik-serve>
                   --work ${CMAKE_CURRENT_BINARY_DIR}/server-kill-work --kills 10)
  set_tests_properties(e2e_server_kill PROPERTIES TIMEOUT 300)
endif()
