# The Debian package, made by CPack's DEB generator from the install rules and the
# programs this build already made (`make deb`). Its run-time dependencies are worked
# out from the programs' libraries by dpkg-shlibdeps. The tray library is only a
# recommendation: the launcher loads it at run time and goes on without a tray icon.
#
# The newest entry of packaging/debian/changelog names the package's maintainer; its
# version must be the project's, which the packaging check makes sure of.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog changelog_trailers REGEX "^ -- ")
list(GET changelog_trailers 0 newest_trailer)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" ORVANE_PACKAGE_MAINTAINER "${newest_trailer}")

# Packing takes the programs as built; it never starts a build of every target itself.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvane Entertainment")
set(CPACK_PACKAGE_CONTACT "${ORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVANE_PACKAGE_MAINTAINER}")
# Not "games": that section is for programs in /usr/games, and the launcher lives in
# /usr/bin with its player beside it.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${ORVANE_PORTAL_HOST}/gamelauncher")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libayatana-appindicator3-1 | libappindicator3-1")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "play Orvane Entertainment's Flash games with Nimbo")
# CPack puts the summary on the first line; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The Orvane Games Launcher shows the Orvane games portal in a window of its own.
The portal's Play buttons start each game in Nimbo, the player for Orvane's
Flash-era games, with the game's movie read from the game's own web page.
It also offers a tray menu of the portal's games, the player's settings and
problem reports.
.
The Nimbo player is not part of this package: it is looked for beside the
launcher, as /usr/bin/nimbo_desktop.")
include(CPack)
