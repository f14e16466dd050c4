# tavik serve end to end: the real tavik-serve over loopback, spoken to with
# the server tests' WebSocket client.
if(TARGET tavik-serve)
  add_executable(serve_e2e_tests serve_e2e_test.cc ${CMAKE_CURRENT_SOURCE_DIR}/../server/test_client.cc
                                 ${CMAKE_CURRENT_SOURCE_DIR}/../server/raw_ws_client.cc)
  target_link_libraries(serve_e2e_tests PRIVATE tavik_test_support tavik_storage tavik_server_net
                                                tavik_load_client GTest::gtest_main)
  target_include_directories(serve_e2e_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_compile_definitions(serve_e2e_tests PRIVATE
    TAVIK_SERVE_PROGRAM="$<TARGET_FILE:tavik-serve>" TAVIK_PROGRAM="$<TARGET_FILE:tavik>"
    TAVIK_INIT_PROGRAM="$<TARGET_FILE:tavik-init>" TAVIK_VERSION="${PROJECT_VERSION}"
    TAVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(serve_e2e_tests tavik-serve tavik tavik-init)
  gtest_discover_tests(serve_e2e_tests TEST_PREFIX e2e_ DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 180)
endif()
