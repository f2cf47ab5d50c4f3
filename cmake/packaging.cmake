# The packaged build (-DSETTINGS_GUI_PACKAGED=ON): `cmake --install` and the CPack archive lay out
#
#   bin/settings_gui            the program
#   share/settings_gui/         its resource directory: config.json (an example is shipped) and,
#                               put there by the hotkey service, main_hotkeys (not shipped)
#   share/icons/hicolor/scalable/apps/settings_gui.svg
#                               the program's icon, for the desktop's menus
#
# and `cmake --install` only (not the archive) adds the menu entry
#
#   share/applications/settings_gui.desktop
#
# which starts the program by its absolute path, written in at install time. The archive, which
# may be unpacked anywhere, cannot know that path and ships no entry.
#
# The program finds the resource directory as <its own folder>/../share/settings_gui.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/packaging_windows.cmake)
    return()
endif()
set(SETTINGS_GUI_RESOURCE_DESTINATION share/settings_gui)
set(SETTINGS_GUI_ICON_DESTINATION share/icons/hicolor/scalable/apps)
set(SETTINGS_GUI_ENTRY_DESTINATION share/applications)

if(SETTINGS_GUI_PACKAGED)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/config.json
            DESTINATION ${SETTINGS_GUI_RESOURCE_DESTINATION} COMPONENT program)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/settings_gui.svg
            DESTINATION ${SETTINGS_GUI_ICON_DESTINATION}
            RENAME ${SETTINGS_GUI_DESKTOP_ID}.svg COMPONENT program)
    install(CODE "
        set(SETTINGS_GUI_ENTRY_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/settings_gui.desktop.in\")
        set(SETTINGS_GUI_DESKTOP_ID \"${SETTINGS_GUI_DESKTOP_ID}\")
        set(SETTINGS_GUI_BINDIR \"${SETTINGS_GUI_BIN_DESTINATION}\")
        set(SETTINGS_GUI_ENTRY_DIR \"${SETTINGS_GUI_ENTRY_DESTINATION}\")
        include(\"${CMAKE_CURRENT_LIST_DIR}/install_desktop_entry.cmake\")
        " COMPONENT desktop_entry)
else()
    # A program of this build works on the current directory; an archive of it would ignore the
    # resource directory it ships. cpack says so instead of making one.
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/refuse_unpackaged_archive.cmake)
endif()

set(CPACK_GENERATOR TGZ)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME settings_gui)
set(CPACK_PACKAGE_VENDOR "Hotkey Settings Manager")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Settings editor for hotkey modes")
set(CPACK_PACKAGE_FILE_NAME
    "settings_gui-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
# The archive unpacks to one folder named like the archive, and holds the program's component
# only: not the menu entry, whose path to the program would be wrong wherever it is unpacked.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};program;/")
set(CPACK_STRIP_FILES ON)
include(CPack)
