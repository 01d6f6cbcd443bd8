# The Debian package: `cpack -G DEB` in the build folder after a build.

# Packing takes what the build made and never starts a build of its own (the package
# test runs inside a finished build).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME "velmora")
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Velmora <${VELMORA_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "replace a photo's sky, edit it by instruction, or upscale it")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora opens one photo at a time and replaces its sky with one of the bundled skies,\n"
    "edits it by a free-text instruction, or upscales it. A rough preview is made on the\n"
    "computer; finished images come from the Velmora render service. Includes velmora-cli\n"
    "for scripted use and velmora-server, the render service for operators.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "velmora")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMORA_WEBSITE_URL}")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
# Libraries the programs link to are found by dpkg-shlibdeps; what Qt loads at run
# time (QML modules, the platform plugins) and the body font are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-dialogs, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qt-labs-folderlistmodel, qt6-qpa-plugins, fonts-inter")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")

include(CPack)
