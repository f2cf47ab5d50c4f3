# The packaged Windows build (-DSETTINGS_GUI_PACKAGED=ON, cross-built by
# scripts/package-windows.sh): `cmake --install` and the CPack ZIP archive lay out
#
#   settings_gui/settings_gui.exe     the program (a GUI program: no console window)
#   settings_gui/*.dll                Qt's Core, Gui and Widgets and the compiler's runtime
#   settings_gui/platforms/qwindows.dll, settings_gui/styles/qwindowsvistastyle.dll
#                                     the Qt plugins it loads (Qt looks beside the program)
#   settings_gui/LICENSE.txt          the licence (MIT), named so that a double click opens it
#   settings_gui/resources/           its resource directory: config.example.json, an example
#                                     with four modes, and, put there by the user,
#                                     main_hotkeys.exe and the config.json the program makes
#
# so that the archive unpacks anywhere to one folder whose program is started by a double click.
# The program finds the resource directory as <its own folder>/resources. The zip holds no
# config.json, so that a newer zip unpacked over an older folder cannot replace the user's: the
# program makes config.json from the example at its first start, where there is none.
set(SETTINGS_GUI_RESOURCE_DESTINATION ${SETTINGS_GUI_BIN_DESTINATION}/resources)

if(SETTINGS_GUI_PACKAGED)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/config.json
            DESTINATION ${SETTINGS_GUI_RESOURCE_DESTINATION}
            RENAME config.example.json COMPONENT program)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${SETTINGS_GUI_BIN_DESTINATION}
            RENAME LICENSE.txt COMPONENT program)

    # The DLLs go into the zip as stripped copies, made here: cpack strips only what the build
    # made, and Debian's compiler runtime comes with its debugging symbols (libstdc++-6.dll is
    # 23 MB so). Stripping keeps what linking against them needs.
    set(runtime_dir ${CMAKE_BINARY_DIR}/windows-runtime)
    # Ships the DLL `source`, stripped, in the program's folder or its subfolder `subdir`.
    function(settings_ship_dll source subdir)
        get_filename_component(name ${source} NAME)
        set(destination ${SETTINGS_GUI_BIN_DESTINATION}/${subdir})
        if(subdir STREQUAL "")
            set(destination ${SETTINGS_GUI_BIN_DESTINATION})
        endif()
        file(MAKE_DIRECTORY ${runtime_dir}/${destination})
        execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded
                                -o ${runtime_dir}/${destination}/${name} ${source}
                        RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
            message(FATAL_ERROR "Cannot strip ${source}")
        endif()
        install(FILES ${runtime_dir}/${destination}/${name}
                DESTINATION ${destination} COMPONENT program)
    endfunction()

    # Qt's libraries and the plugins the program loads, from the Qt it was built with.
    foreach(qt_target Core Gui Widgets QWindowsIntegrationPlugin QWindowsVistaStylePlugin)
        get_target_property(location Qt6::${qt_target} IMPORTED_LOCATION_RELEASE)
        if(NOT location)
            get_target_property(location Qt6::${qt_target} IMPORTED_LOCATION)
        endif()
        if(qt_target STREQUAL QWindowsIntegrationPlugin)
            settings_ship_dll(${location} platforms)
        elseif(qt_target STREQUAL QWindowsVistaStylePlugin)
            settings_ship_dll(${location} styles)
        else()
            settings_ship_dll(${location} "")
        endif()
    endforeach()

    # The compiler's runtime: the C++ library, the unwinder and the threads library.
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
            message(FATAL_ERROR "The compiler's runtime ${dll} was not found")
        endif()
        settings_ship_dll(${dll_path} "")
    endforeach()
else()
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/refuse_unpackaged_archive.cmake)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME settings_gui)
set(CPACK_PACKAGE_VENDOR "Hotkey Settings Manager")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Settings editor for hotkey modes")
set(SETTINGS_GUI_WINDOWS_ZIP_NAME "settings_gui-${PROJECT_VERSION}-Windows-x86_64")
set(CPACK_PACKAGE_FILE_NAME ${SETTINGS_GUI_WINDOWS_ZIP_NAME})
# The install already puts everything into its settings_gui folder.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};program;/")
set(CPACK_STRIP_FILES ON)
include(CPack)
