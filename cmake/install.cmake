# What `cmake --install` puts beside the programs so that the desktop finds the launcher:
# its menu entry, its icons, its AppStream metadata for software centres, the manual
# pages of both programs, and the copyright and changelog a package carries. The
# programs themselves are installed by their own folders' rules. DESTDIR is honoured, so
# the Debian package is built from these same rules.
include(GNUInstallDirs)
# Folders get the usual 0755 whatever the umask of the one installing. This file is
# included before the programs' folders, so that their rules get it too.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(ORVANE_APP_ID com.orvane.GamesLauncher)
set(ORVANE_PACKAGE_NAME orvane-games-launcher)
set(ORVANE_LAUNCHER_DATA ${PROJECT_SOURCE_DIR}/desktop/launcher/data)
set(ORVANE_LAUNCHER_RESOURCES ${PROJECT_SOURCE_DIR}/desktop/launcher/resources)
set(ORVANE_INSTALL_GENERATED ${CMAKE_BINARY_DIR}/install-data)
file(MAKE_DIRECTORY ${ORVANE_INSTALL_GENERATED})
# The documentation folder is named after the package, not after the CMake project.
set(ORVANE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${ORVANE_PACKAGE_NAME})

# The desktop entry and the metadata are installed with their translations merged in
# (cmake/translations.cmake).
install(FILES ${ORVANE_LAUNCHER_RESOURCES}/launcher-icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME ${ORVANE_APP_ID}.png)
install(FILES ${ORVANE_LAUNCHER_RESOURCES}/launcher-icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${ORVANE_APP_ID}.svg)

# The metadata's web addresses follow the build's host settings. msgfmt knows the file
# for AppStream metadata by its name.
set(ORVANE_METAINFO_TEMPLATE ${CMAKE_BINARY_DIR}/metainfo-template/${ORVANE_APP_ID}.metainfo.xml)
configure_file(${ORVANE_LAUNCHER_DATA}/${ORVANE_APP_ID}.metainfo.xml.in ${ORVANE_METAINFO_TEMPLATE} @ONLY)
include(cmake/translations.cmake)

# Manual pages are written in scdoc's plain format and shipped compressed, as Debian
# wants them; `gzip -n` leaves out the time stamp so that equal pages give equal files.
find_program(SCDOC scdoc REQUIRED)
find_program(GZIP gzip REQUIRED)
set(manual_pages
    ${ORVANE_LAUNCHER_DATA}/orvane-games-launcher.1.scd
    ${PROJECT_SOURCE_DIR}/desktop/tool/orvane-launcher-tool.1.scd)
set(manual_outputs)
foreach(source ${manual_pages})
  get_filename_component(page ${source} NAME_WLE)
  set(output ${ORVANE_INSTALL_GENERATED}/${page}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "\"$1\" < \"$2\" | \"$3\" -9n > \"$4\"" sh ${SCDOC} ${source} ${GZIP} ${output}
    DEPENDS ${source}
    COMMENT "Writing the manual page ${page}"
    VERBATIM)
  list(APPEND manual_outputs ${output})
endforeach()

set(changelog ${ORVANE_INSTALL_GENERATED}/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND sh -c "\"$1\" -9n < \"$2\" > \"$3\"" sh ${GZIP} ${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(install_data ALL DEPENDS ${manual_outputs} ${changelog})

install(FILES ${manual_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${changelog} DESTINATION ${ORVANE_INSTALL_DOCDIR})
