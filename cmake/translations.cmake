# The launcher's translations: a catalogue (.mo) per language of po/LINGUAS, built into
# share/locale of the build tree (where the launcher finds them when run uninstalled) and
# installed under share/locale; and the desktop entry and the AppStream metadata with
# every language's texts merged in by msgfmt. po/update-template remakes the template.
find_program(MSGFMT msgfmt REQUIRED)
set(ORVANE_GETTEXT_DOMAIN orvane-games-launcher)
set(ORVANE_PO_DIR ${PROJECT_SOURCE_DIR}/po)
set(ORVANE_BUILD_LOCALE_DIR ${CMAKE_BINARY_DIR}/share/locale)

file(STRINGS ${ORVANE_PO_DIR}/LINGUAS linguas REGEX "^[^#]")
string(REGEX REPLACE "[ \t]+" ";" ORVANE_LANGUAGES "${linguas}")
list(REMOVE_ITEM ORVANE_LANGUAGES "")
set(ORVANE_PO_FILES)
foreach(language ${ORVANE_LANGUAGES})
  list(APPEND ORVANE_PO_FILES ${ORVANE_PO_DIR}/${language}.po)
endforeach()

set(catalogues)
foreach(language ${ORVANE_LANGUAGES})
  set(folder ${ORVANE_BUILD_LOCALE_DIR}/${language}/LC_MESSAGES)
  set(catalogue ${folder}/${ORVANE_GETTEXT_DOMAIN}.mo)
  add_custom_command(
    OUTPUT ${catalogue}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${MSGFMT} --check --output-file=${catalogue} ${ORVANE_PO_DIR}/${language}.po
    DEPENDS ${ORVANE_PO_DIR}/${language}.po
    COMMENT "Compiling the ${language} translation"
    VERBATIM)
  list(APPEND catalogues ${catalogue})
  install(FILES ${catalogue} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()

# msgfmt reads LINGUAS and every catalogue from the folder given with -d.
set(desktop_entry ${ORVANE_INSTALL_GENERATED}/${ORVANE_APP_ID}.desktop)
add_custom_command(
  OUTPUT ${desktop_entry}
  COMMAND ${MSGFMT} --desktop --template=${ORVANE_LAUNCHER_DATA}/${ORVANE_APP_ID}.desktop -d ${ORVANE_PO_DIR}
          --output-file=${desktop_entry}
  DEPENDS ${ORVANE_LAUNCHER_DATA}/${ORVANE_APP_ID}.desktop ${ORVANE_PO_DIR}/LINGUAS ${ORVANE_PO_FILES}
  COMMENT "Translating the desktop entry"
  VERBATIM)
set(metainfo ${ORVANE_INSTALL_GENERATED}/${ORVANE_APP_ID}.metainfo.xml)
add_custom_command(
  OUTPUT ${metainfo}
  COMMAND ${MSGFMT} --xml --template=${ORVANE_METAINFO_TEMPLATE} -d ${ORVANE_PO_DIR} --output-file=${metainfo}
  DEPENDS ${ORVANE_METAINFO_TEMPLATE} ${ORVANE_PO_DIR}/LINGUAS ${ORVANE_PO_FILES}
  COMMENT "Translating the AppStream metadata"
  VERBATIM)
add_custom_target(translations ALL DEPENDS ${catalogues} ${desktop_entry} ${metainfo})
install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
