# The fuzz targets' checks, also linked by the tests that replay the seeds and
# every recorded crash in the ordinary builds.
if(NOT TARGET orrindale_fuzz_checks)
  add_library(orrindale_fuzz_checks STATIC
    ${CMAKE_CURRENT_LIST_DIR}/HttpExchange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PictureChecks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReaderChecks.cpp
  )
  include(${CMAKE_CURRENT_LIST_DIR}/../tests/support/TestSupport.cmake)
  target_include_directories(orrindale_fuzz_checks PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orrindale_fuzz_checks PUBLIC orrindale_http orrindale_jpeg orrindale_test_support)
  # The reader's second opinion is Boost.Beast's parser, built as the client is.
  target_link_libraries(orrindale_fuzz_checks PRIVATE Boost::headers)
  target_compile_definitions(orrindale_fuzz_checks PRIVATE BOOST_ASIO_NO_DEPRECATED)

  # The seed corpora, made from the test kit's fixtures: written out by the
  # seed maker, replayed by the tests.
  add_library(orrindale_fuzz_seed_corpora STATIC ${CMAKE_CURRENT_LIST_DIR}/Seeds.cpp)
  target_link_libraries(orrindale_fuzz_seed_corpora PUBLIC orrindale_fuzz_checks orrindale_test_support)
endif()
