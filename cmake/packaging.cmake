# The packaged build (-DSETTINGS_GUI_PACKAGED=ON): `cmake --install` and the CPack archive lay out
#
#   bin/settings_gui            the program
#   share/settings_gui/         its resource directory: config.json (an example is shipped) and,
#                               put there by the hotkey service, main_hotkeys (not shipped)
#
# The program finds the resource directory as <its own folder>/../share/settings_gui.
set(SETTINGS_GUI_RESOURCE_DESTINATION share/settings_gui)

if(SETTINGS_GUI_PACKAGED)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/config.json
            DESTINATION ${SETTINGS_GUI_RESOURCE_DESTINATION})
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
# The archive unpacks to one folder named like the archive.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
