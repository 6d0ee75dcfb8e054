# Run by cpack on the staged files. A Debian package keeps its licence as
# /usr/share/doc/<package>/copyright, here in Debian's machine-readable form
# (MIT is "Expat" there), its changelog beside it, and its manual pages
# compressed, all without a time stamp so that the package is reproducible.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(share "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
set(doc "${share}/doc/${CPACK_PACKAGE_NAME}")

function(gzip_into from to)
  execute_process(COMMAND gzip -9 -n -c "${from}" OUTPUT_FILE "${to}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(STRINGS "${CPACK_ORRINDALE_LICENSE}" lines)
set(holders "")
set(text "")
set(inText FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Copyright \\(c\\) (.+)$")
    set(holders "${CMAKE_MATCH_1}")
    set(inText TRUE)
  elseif(inText)
    if(line STREQUAL "")
      if(NOT text STREQUAL "")
        string(APPEND text " .\n")
      endif()
    else()
      string(APPEND text " ${line}\n")
    endif()
  endif()
endforeach()
if(holders STREQUAL "" OR text STREQUAL "")
  message(FATAL_ERROR "${CPACK_ORRINDALE_LICENSE}: no \"Copyright (c) ...\" line followed by the licence's text")
endif()

file(WRITE "${doc}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_ORRINDALE_NAME}\n"
  "Upstream-Contact: ${CPACK_PACKAGE_CONTACT}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holders}\n"
  "License: Expat\n"
  "${text}")
file(REMOVE "${doc}/LICENSE")

gzip_into("${CPACK_ORRINDALE_CHANGELOG}" "${doc}/changelog.gz")

file(GLOB_RECURSE pages "${share}/man/*.[1-9]")
foreach(page IN LISTS pages)
  gzip_into("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()
