# The releases as packaging/changelog records them, newest first. The day of
# each is written there only, in the form Debian's changelog has (and dch
# writes); the newest entry must be the project's VERSION. Sets
#   ORRINDALE_RELEASES      "<version> <yyyy-mm-dd>" for every entry, newest first
#   ORRINDALE_RELEASE_DATE  the day of the newest, yyyy-mm-dd
function(orrindale_read_releases changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog}")

  # An entry opens with "orrindale (<version>) <distribution>; ..." and closes
  # with " -- <name> <mail>  <weekday>, <day> <month> <year> <time> <zone>".
  file(STRINGS "${changelog}" lines REGEX "^[a-z0-9]|^ -- ")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(releases "")
  set(version "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^) ]+)\\) ")
      if(NOT version STREQUAL "")
        message(FATAL_ERROR "${changelog}: the entry ${version} has no closing \" -- \" line")
      endif()
      set(version "${CMAKE_MATCH_1}")
    elseif(NOT version STREQUAL ""
           AND line MATCHES "^ -- .+  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
      set(day "${CMAKE_MATCH_1}")
      set(year "${CMAKE_MATCH_3}")
      list(FIND months "${CMAKE_MATCH_2}" month)
      if(month EQUAL -1)
        message(FATAL_ERROR "${changelog}: no month \"${CMAKE_MATCH_2}\" in: ${line}")
      endif()
      math(EXPR month "${month} + 1")
      if(month LESS 10)
        set(month "0${month}")
      endif()
      if(day MATCHES "^[0-9]$")
        set(day "0${day}")
      endif()
      list(APPEND releases "${version} ${year}-${month}-${day}")
      set(version "")
    else()
      message(FATAL_ERROR "${changelog}: neither an entry's first line nor its closing line"
                          " (\" -- name <mail>  Thu, 17 Dec 2026 00:00:00 +0000\"): ${line}")
    endif()
  endforeach()
  if(NOT version STREQUAL "")
    message(FATAL_ERROR "${changelog}: the entry ${version} has no closing \" -- \" line")
  endif()
  if(releases STREQUAL "")
    message(FATAL_ERROR "${changelog}: no entry")
  endif()

  list(GET releases 0 newest)
  string(REGEX MATCH "^([^ ]+) (.+)$" newest "${newest}")
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${changelog}: the newest entry is ${CMAKE_MATCH_1}, the project's version ${PROJECT_VERSION}:"
                        " a release adds its entry at the top (dch -v ${PROJECT_VERSION})")
  endif()
  set(ORRINDALE_RELEASES "${releases}" PARENT_SCOPE)
  set(ORRINDALE_RELEASE_DATE "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

orrindale_read_releases("${CMAKE_CURRENT_LIST_DIR}/changelog")
