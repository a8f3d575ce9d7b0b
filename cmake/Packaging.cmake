# Installation of the manual page and the Debian package.
#
# `make install` puts everything under PREFIX (default /usr/local): the
# program (stripped), its manual page, the README, the changelog and the
# copyright file; the package installs
# under /usr. `make deb` (cpack -G DEB in the build
# directory) writes build/tkcfg_VERSION_ARCH.deb.

include(GNUInstallDirs)

set(TKCFG_PACKAGE_MAINTAINER
    "Tamberlyn Tavern maintainers <tkcfg@tamberlyn.example>"
    CACHE STRING "Maintainer field of the Debian package")

# The manual page goes out compressed, as Debian wants it: gzip -9n, so the
# same page always gives the same bytes (no name, no time stamp inside).
find_program(TKCFG_GZIP gzip REQUIRED)
set(TKCFG_MANPAGE_SOURCE ${CMAKE_SOURCE_DIR}/man/tkcfg.1)
set(TKCFG_MANPAGE_DIR ${CMAKE_BINARY_DIR}/man)
set(TKCFG_MANPAGE_GZ ${TKCFG_MANPAGE_DIR}/tkcfg.1.gz)
add_custom_command(
  OUTPUT ${TKCFG_MANPAGE_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TKCFG_MANPAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${TKCFG_MANPAGE_SOURCE}
          ${TKCFG_MANPAGE_DIR}/tkcfg.1
  COMMAND ${TKCFG_GZIP} -9nf ${TKCFG_MANPAGE_DIR}/tkcfg.1
  DEPENDS ${TKCFG_MANPAGE_SOURCE}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(tkcfg_manpage ALL DEPENDS ${TKCFG_MANPAGE_GZ})
install(FILES ${TKCFG_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's changelog, /usr/share/doc/tkcfg/changelog.gz, compressed as
# the manual page is.
set(TKCFG_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog)
set(TKCFG_CHANGELOG_GZ ${TKCFG_CHANGELOG}.gz)
configure_file(${CMAKE_SOURCE_DIR}/cmake/changelog.in ${TKCFG_CHANGELOG} @ONLY)
add_custom_command(
  OUTPUT ${TKCFG_CHANGELOG_GZ}
  COMMAND ${TKCFG_GZIP} -9nkf ${TKCFG_CHANGELOG}
  DEPENDS ${TKCFG_CHANGELOG}
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(tkcfg_changelog ALL DEPENDS ${TKCFG_CHANGELOG_GZ})
install(FILES ${TKCFG_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The README, /usr/share/doc/tkcfg/README.md.gz: the sysop's guide beside
# the manual page, compressed as Debian wants every document there.
set(TKCFG_README_GZ ${CMAKE_BINARY_DIR}/doc/README.md.gz)
add_custom_command(
  OUTPUT ${TKCFG_README_GZ}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md
          ${CMAKE_BINARY_DIR}/doc/README.md
  COMMAND ${TKCFG_GZIP} -9nf ${CMAKE_BINARY_DIR}/doc/README.md
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md
  COMMENT "Compressing the README"
  VERBATIM)
add_custom_target(tkcfg_readme ALL DEPENDS ${TKCFG_README_GZ})
install(FILES ${TKCFG_README_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The bash completion, where bash-completion looks for it.
install(FILES ${CMAKE_SOURCE_DIR}/completion/tkcfg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The licence in the machine-readable form Debian reads
# (/usr/share/doc/tkcfg/copyright); its text is LICENSE's.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})


set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tkcfg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tamberlyn Tavern")
set(CPACK_PACKAGE_CONTACT ${TKCFG_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "configuration utility for the Tamberlyn Tavern LORD add-on")
# The long description, one line of the control file each; the summary
# above becomes its first line.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tkcfg is the operator's configuration utility for the Tamberlyn Tavern,"
  "an add-on module of LORD, the bulletin-board door game. The sysop runs"
  "it at the console in the game's directory."
  ""
  "It keeps the module's settings in TKL-CFG.DAT, installs the module into"
  "the game (the module list 3RDPARTY.DAT, the daily news LOGNOW.TXT and"
  "the tavern conversation BAR.TXT) and removes it again. Settings kept in"
  "an old VOVIVI.CFG are taken over once.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories in the package are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tkcfg_3.0.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TKCFG_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the binary links (dpkg-shlibdeps, dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-[^/]*/" "/demo/")

include(CPack)
