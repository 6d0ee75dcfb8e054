# The Debian package, made from the install tree by CPack: after a build,
#   cpack --preset deb          (the release build), or
#   cpack -G DEB                in any build folder.
# Its dependencies are read from the program's shared libraries
# (dpkg-shlibdeps, from dpkg-dev).
# The name, version, summary and description are the project's (the top
# CMakeLists.txt).
set(ORRINDALE_PACKAGE_MAINTAINER "${ORRINDALE_DEVELOPERS} <maintainers@orrindale.invalid>"
    CACHE STRING "The Debian package's Maintainer field: whoever builds and hands out the package")

set(CPACK_GENERATOR DEB)
# The values reach cpack as written (a backslash in the summary included).
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME orrindale)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${ORRINDALE_DEVELOPERS}")
set(CPACK_PACKAGE_CONTACT "${ORRINDALE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "${ORRINDALE_ABOUT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Once the files are staged, they take the forms Debian wants (see the script).
set(CPACK_ORRINDALE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_ORRINDALE_CHANGELOG "${CMAKE_CURRENT_LIST_DIR}/changelog")
set(CPACK_ORRINDALE_NAME "${PROJECT_NAME}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebianStaging.cmake")

include(CPack)
