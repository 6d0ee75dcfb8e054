# The Debian package, made from the install tree by CPack: after a build,
#   cpack --preset deb          (the release build), or
#   cpack -G DEB                in any build folder.
# Its dependencies are read from the program's shared libraries
# (dpkg-shlibdeps, from dpkg-dev).
set(ORRINDALE_PACKAGE_MAINTAINER "The Orrindale developers <maintainers@orrindale.invalid>"
    CACHE STRING "The Debian package's Maintainer field: whoever builds and hands out the package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orrindale)
set(CPACK_PACKAGE_VENDOR "The Orrindale developers")
set(CPACK_PACKAGE_CONTACT "${ORRINDALE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Orrindale is a desktop tool for collectors of store artwork. For every appid\n"
    "in the range you enter it fetches the store's header picture over HTTP, shows\n"
    "it in a preview and saves it in the folder you pick, named after its appid.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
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
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebianStaging.cmake")

include(CPack)
