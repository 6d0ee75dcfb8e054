include_guard(GLOBAL)

# The tests' own kit, without Qt or GoogleTest: the loopback HTTP server
# (scripted or streaming), Python's HTTP/1.0 http.server, the table of HTTP
# cases (the reader's and the client's tests and the fuzz seeds share it), a
# Fetch with its watchdog and its outcome, and the resource counts; on the kit
# the benchmark shares (kit/: the system, nginx, the pictures, files).
add_library(orrindale_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FetchOutcome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FetchWatchdog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpCases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Http10Server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoopbackServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoopbackSocketPosix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResourceUse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TestDnsServer.cpp
)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Http10Server.cpp PROPERTIES
  COMPILE_DEFINITIONS "ORRINDALE_HTTP10_SERVER=\"${CMAKE_CURRENT_LIST_DIR}/http10_server.py\"")
target_include_directories(orrindale_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orrindale_test_support PUBLIC orrindale_fixture_kit orrindale_system_kit orrindale_http orrindale_jpeg
  Threads::Threads)
