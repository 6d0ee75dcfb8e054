# Run control: the worker thread of a run and the hand-over of its window
# operations to the window's thread. Included by app/CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS Core)

add_library(orrindale_runcontrol STATIC
  ${CMAKE_CURRENT_LIST_DIR}/HandOver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunMailbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunOperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TTimer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkerTracker.cpp
)
target_include_directories(orrindale_runcontrol PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orrindale_runcontrol PUBLIC orrindale_download Qt6::Core Threads::Threads)
set_target_properties(orrindale_runcontrol PROPERTIES AUTOMOC OFF)
