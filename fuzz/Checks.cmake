# The fuzz targets' checks, also linked by the tests that replay the seeds and
# every recorded crash in the ordinary builds.
if(NOT TARGET orrindale_fuzz_checks)
  add_library(orrindale_fuzz_checks STATIC
    ${CMAKE_CURRENT_LIST_DIR}/HttpExchange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoopbackPeer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PictureChecks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReaderChecks.cpp
  )
  target_include_directories(orrindale_fuzz_checks PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orrindale_fuzz_checks PUBLIC orrindale_download)
endif()
