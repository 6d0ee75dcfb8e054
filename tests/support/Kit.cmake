include_guard(GLOBAL)

# The system kit, without Qt, GoogleTest or the product's code, for the tests
# and the benchmark alike: child processes (a program run to its end with its
# output, a server in the background, a part of the program in a forked
# child), a private mount namespace, the unprivileged user, and an X display
# framed by a window manager.
add_library(orrindale_system_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FramedDisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrivateMounts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UnprivilegedUser.cpp
)
target_include_directories(orrindale_system_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orrindale_system_support PUBLIC Threads::Threads)

# The test kit's core, without Qt or GoogleTest: the loopback HTTP server
# (scripted or streaming), a real nginx, Python's HTTP/1.0 http.server, the JPEG and header-picture fixtures,
# the table of HTTP cases (the reader's and the client's tests and the fuzz
# seeds share it), a Fetch with its watchdog and its outcome,
# file and folder helpers and the resource counts. Included by the
# tests and by the benchmark, which builds without them.
add_library(orrindale_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FetchOutcome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FetchWatchdog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HeaderPictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpCases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Http10Server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JpegFixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Loopback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoopbackServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoopbackSocketPosix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NginxServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResourceUse.cpp
)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Http10Server.cpp PROPERTIES
  COMPILE_DEFINITIONS "ORRINDALE_HTTP10_SERVER=\"${CMAKE_CURRENT_LIST_DIR}/http10_server.py\"")
target_include_directories(orrindale_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orrindale_test_support PUBLIC orrindale_system_support orrindale_download Threads::Threads)
