# The packaged build (-DSETTINGS_GUI_PACKAGED=ON): `cmake --install` and the CPack archive lay out
#
#   bin/settings_gui            the program
#   share/settings_gui/         its resource directory: config.example.json, an example with
#                               four modes; config.json, the user's settings (never shipped); and,
#                               put there by the hotkey service, main_hotkeys (not shipped)
#   share/icons/hicolor/scalable/apps/settings_gui.svg
#                               the program's icon, for the desktop's menus
#   share/doc/settings_gui/LICENSE
#                               the licence (MIT)
#
# and `cmake --install` only (not the archive) adds
#
#   share/settings_gui/config.json
#                               a copy of the example, only where there is no config.json yet
#   share/applications/settings_gui.desktop
#
# The menu entry starts the program by its absolute path, written in at install time. The
# archive, which may be unpacked anywhere, cannot know that path and ships no entry.
#
# Neither the archive nor an install ever holds or replaces the user's config.json: an install
# over an earlier one, or a newer archive unpacked over an older folder, keeps it. A packaged
# program that finds no config.json makes it from the example at start-up.
#
# The program finds the resource directory as <its own folder>/../share/settings_gui.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/packaging_windows.cmake)
    return()
endif()
set(SETTINGS_GUI_RESOURCE_DESTINATION share/settings_gui)
set(SETTINGS_GUI_ICON_DESTINATION share/icons/hicolor/scalable/apps)
set(SETTINGS_GUI_ENTRY_DESTINATION share/applications)
set(SETTINGS_GUI_DOC_DESTINATION share/doc/settings_gui)

if(SETTINGS_GUI_PACKAGED)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/config.json
            DESTINATION ${SETTINGS_GUI_RESOURCE_DESTINATION}
            RENAME config.example.json COMPONENT program)
    install(CODE "
        set(SETTINGS_GUI_RESOURCE_DIR \"${SETTINGS_GUI_RESOURCE_DESTINATION}\")
        include(\"${CMAKE_CURRENT_LIST_DIR}/install_config.cmake\")
        " COMPONENT config)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/settings_gui.svg
            DESTINATION ${SETTINGS_GUI_ICON_DESTINATION}
            RENAME ${SETTINGS_GUI_DESKTOP_ID}.svg COMPONENT program)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
            DESTINATION ${SETTINGS_GUI_DOC_DESTINATION} COMPONENT program)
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
# only: not the menu entry, whose path to the program would be wrong wherever it is unpacked,
# nor config.json, which unpacking it over an older folder would overwrite.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};program;/")
set(CPACK_STRIP_FILES ON)
include(CPack)
