# Install layout of a freedesktop application (GNUInstallDirs): the executable and its two private
# libraries, its desktop entry, its icon (scalable, plus a PNG for icon themes without SVG support) and its AppStream metadata.
# Every file outside the executable is named after the application id.
include(GNUInstallDirs)

set(MORVANE_APP_ID io.github.morvane.Morvane)
set(morvane_data ${PROJECT_SOURCE_DIR}/data)

# The program's two libraries are private to it: they go to a folder of their own under the
# library directory, and the executable finds them relative to itself, wherever the tree lands.
set(MORVANE_INSTALL_PKGLIBDIR ${CMAKE_INSTALL_LIBDIR}/morvane)
file(RELATIVE_PATH morvane_bin_to_lib
    /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${MORVANE_INSTALL_PKGLIBDIR})
set_target_properties(morvane PROPERTIES INSTALL_RPATH "$ORIGIN/${morvane_bin_to_lib}")
set_target_properties(morvane_core morvane_gui PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS morvane_core morvane_gui LIBRARY DESTINATION ${MORVANE_INSTALL_PKGLIBDIR})
install(FILES ${morvane_data}/${MORVANE_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${morvane_data}/${MORVANE_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${morvane_data}/${MORVANE_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${morvane_data}/${MORVANE_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
