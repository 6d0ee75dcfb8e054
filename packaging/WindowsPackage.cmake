# The Windows program's zip (the windows package preset, cpack -G ZIP): one
# folder, Orrindale-<version>-win32, holding orrindale.exe, the licence and a
# short readme, both with Windows line ends so that Notepad shows them whole.
# The program is static: it needs no DLL beside it.
install(TARGETS orrindale RUNTIME DESTINATION .)

set(windows_texts ${CMAKE_BINARY_DIR}/packaging)
function(orrindale_windows_text source name)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${windows_texts}/${name} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
orrindale_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
orrindale_windows_text(${CMAKE_CURRENT_LIST_DIR}/README-Windows.txt README-Windows.txt)
install(FILES ${windows_texts}/LICENSE.txt ${windows_texts}/README-Windows.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME Orrindale)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${ORRINDALE_DEVELOPERS}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "Orrindale-${PROJECT_VERSION}-win32")
# Unpacked, the zip makes a folder of that name, not loose files.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
