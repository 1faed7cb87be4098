# Install layout of a freedesktop application (GNUInstallDirs): the executable, its desktop entry,
# its icon (scalable, plus a PNG for icon themes without SVG support) and its AppStream metadata.
# Every file outside the executable is named after the application id.
include(GNUInstallDirs)

set(MORVANE_APP_ID io.github.morvane.Morvane)
set(morvane_data ${PROJECT_SOURCE_DIR}/data)

# Every library the program links is the system's: no run path (Qt's project set-up would add one).
set_target_properties(morvane PROPERTIES INSTALL_RPATH "")
install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${morvane_data}/${MORVANE_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${morvane_data}/${MORVANE_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${morvane_data}/${MORVANE_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${morvane_data}/${MORVANE_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
