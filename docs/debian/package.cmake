# The Debian package, for `make deb` (scripts/build-deb.sh configures a build with KV_DEB=ON,
# the prefix /usr and the compiler flags of dpkg-buildflags, then runs cpack -G DEB).
# What Debian's policy asks beyond a plain install: the manual page and the changelog compressed
# with gzip -9n (no time stamp, so that the package is the same from build to build), and the
# copyright file, which every install has.
find_program(KV_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kelvotrane.6.gz
  COMMAND ${KV_GZIP} -9n -c ${CMAKE_BINARY_DIR}/kelvotrane.6 > ${CMAKE_BINARY_DIR}/kelvotrane.6.gz
  DEPENDS ${CMAKE_BINARY_DIR}/kelvotrane.6)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND ${KV_GZIP} -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(kelvotrane_deb_docs ALL
  DEPENDS ${CMAKE_BINARY_DIR}/kelvotrane.6.gz ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/kelvotrane.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION ${KV_DOC_SUBDIR})
# The board's manual page, when the board is built (scripts/build-deb.sh insists on it).
if(KV_BUILD_BOARD)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kelvotrane-board.1.gz
    COMMAND ${KV_GZIP} -9n -c ${CMAKE_BINARY_DIR}/kelvotrane-board.1 >
      ${CMAKE_BINARY_DIR}/kelvotrane-board.1.gz
    DEPENDS ${CMAKE_BINARY_DIR}/kelvotrane-board.1)
  add_custom_target(kelvotrane_deb_board_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/kelvotrane-board.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/kelvotrane-board.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND KV_INSTALLED_FILES ${CMAKE_INSTALL_MANDIR}/man1/kelvotrane-board.1.gz)
  # Its private store is a PostgreSQL cluster of Debian's version; a board with a store
  # elsewhere (--database) needs none here.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS postgresql-15)
endif()
# Each override with the reason for it.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelvotrane)
list(APPEND KV_INSTALLED_FILES ${CMAKE_INSTALL_MANDIR}/man6/kelvotrane.6.gz
  ${KV_DOC_SUBDIR}/changelog.Debian.gz ${CMAKE_INSTALL_DATADIR}/lintian/overrides/kelvotrane)

# The package's version is the changelog's top entry, so the two cannot differ.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog KV_DEB_TOP LIMIT_COUNT 1)
string(REGEX MATCH "\\(([^)-]+)-([^)]+)\\)" KV_DEB_MATCHED "${KV_DEB_TOP}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "docs/debian/changelog's top entry is ${CMAKE_MATCH_1}, the project "
    "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} to the changelog")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvotrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "KELVOTRANE developers <kelvotrane@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KV_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arcade shooter: hold off the alien waves")
set(CPACK_PACKAGE_DESCRIPTION "A small arcade shooter in a 320 by 200 picture of sixteen colours.
The ship glides left and right at the bottom of the playfield while three
rows of aliens drift down towards it and drop bombs. Shoot them all before
the fuel or the shots run out; what is left in the tank is counted into the
score, and the next wave comes faster.

Every game can be recorded as a demo, a plain text file of the key presses,
that replays the same game to the last pixel, in the window or without one.

The best games can be sent to a shared board, kelvotrane-board, also in
this package: its every score was reached by replaying the run's demo on the
board's own workers. Its two systemd units are installed but not enabled.")
# The libraries the program links, with the versions it needs, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
# The package holds only what the install rules name; cpack need not build the tools first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
