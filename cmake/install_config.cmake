# Run by `cmake --install` of a packaged build, after the example has been installed: puts the
# example in place as config.json where there is none yet, readable by its owner alone, as it
# will hold the user's api_key. A config.json that is there, the user's own settings from an
# earlier install, is never replaced; nor is a symbolic link of that name, even one that points
# nowhere. A staged install (DESTDIR, as a distribution's package is made) puts none in the stage:
# a package that held config.json would replace the user's file on every upgrade. The program
# makes it from the example at its first start instead.
#
# Expects SETTINGS_GUI_RESOURCE_DIR (relative to the prefix) to be set, and CMAKE_INSTALL_PREFIX
# by the install.

set(prefix "${CMAKE_INSTALL_PREFIX}")
if(NOT IS_ABSOLUTE "${prefix}")
    get_filename_component(prefix "${prefix}" ABSOLUTE)
endif()
set(resources "${prefix}/${SETTINGS_GUI_RESOURCE_DIR}")
set(config "${resources}/config.json")
if(NOT "$ENV{DESTDIR}" STREQUAL "")
    message(STATUS "Staged: no config.json; the program makes it from the example at its first start")
elseif(EXISTS "${config}" OR IS_SYMLINK "${config}")
    message(STATUS "Kept as it is: ${config}")
else()
    message(STATUS "Installing: ${config}")
    file(COPY_FILE "${resources}/config.example.json" "${config}")
    file(CHMOD "${config}" PERMISSIONS OWNER_READ OWNER_WRITE)
    # Not listed in install_manifest.txt: from now on the file is the user's, and whatever
    # removes what the install put there must leave it.
endif()
