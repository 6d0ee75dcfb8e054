# Boost's headers for the Windows build: Debian's, which are the same for
# every target. Their CMake package would put /usr/include on the include
# path, and the mingw-w64 compiler would then take the build machine's C
# headers for its own; so the headers are reached through a folder in the
# build that holds a link to /usr/include/boost and nothing else.
include_guard(GLOBAL)

find_path(ORRINDALE_BOOST_HEADERS boost/version.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ORRINDALE_BOOST_HEADERS)
  message(FATAL_ERROR "Boost's headers are missing (tools/setup.sh installs them)")
endif()
set(orrindale_boost_link_folder ${CMAKE_BINARY_DIR}/boost-headers)
file(MAKE_DIRECTORY ${orrindale_boost_link_folder})
file(CREATE_LINK ${ORRINDALE_BOOST_HEADERS}/boost ${orrindale_boost_link_folder}/boost SYMBOLIC)

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${orrindale_boost_link_folder})
# Asio's sockets: Winsock 2 and its Microsoft extensions. Windows 7 is the
# oldest system the program runs on (mingw-w64 would assume Windows 10).
target_compile_definitions(Boost::headers INTERFACE _WIN32_WINNT=0x0601)
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)
