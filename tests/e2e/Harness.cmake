# What the end-to-end test and the benchmark share: a real nginx started from a
# prefix of its own, and header pictures made at run time. Included from both.
include_guard(GLOBAL)

add_library(orrindale_nginx_harness STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../support/Files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/NginxServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HeaderPictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/JpegFixtures.cpp
)
target_include_directories(orrindale_nginx_harness PUBLIC
  ${CMAKE_CURRENT_LIST_DIR}
  ${CMAKE_CURRENT_LIST_DIR}/../support
)
target_link_libraries(orrindale_nginx_harness PUBLIC orrindale_download)
