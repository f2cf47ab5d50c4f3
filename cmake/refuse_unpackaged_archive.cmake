# Read by cpack in a build configured without SETTINGS_GUI_PACKAGED.
message(FATAL_ERROR
    "This build is not a packaged one: its program would use the current directory, not the "
    "resource directory of the archive. Make the archive with scripts/package.sh, or configure "
    "a build directory with -DSETTINGS_GUI_PACKAGED=ON and run cpack there.")
