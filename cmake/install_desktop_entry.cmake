# Run by `cmake --install` of a packaged build: writes the desktop entry with the absolute path
# of the installed program, as the install prefix gives it at install time (so that
# `cmake --install --prefix DIR` gets an entry that starts DIR/bin/settings_gui). DESTDIR, a
# staging root, is not part of that path.
#
# Expects SETTINGS_GUI_ENTRY_TEMPLATE, SETTINGS_GUI_DESKTOP_ID, SETTINGS_GUI_BINDIR and
# SETTINGS_GUI_ENTRY_DIR (relative to the prefix) to be set, and CMAKE_INSTALL_PREFIX by the
# install.

set(prefix "${CMAKE_INSTALL_PREFIX}")
if(NOT IS_ABSOLUTE "${prefix}")
    get_filename_component(prefix "${prefix}" ABSOLUTE)
endif()
set(program "${prefix}/${SETTINGS_GUI_BINDIR}/settings_gui")
if(program MATCHES "[\r\n]")
    message(FATAL_ERROR "The install prefix holds a line break: no desktop entry can name it.")
endif()

# A desktop entry's Exec takes the program as a word in its own quoting rules: a path with a
# space or another reserved character goes in double quotes, with ", `, $ and \ escaped by a
# backslash; then, as in every string value, each backslash is written twice. A % is written %%.
set(word "${program}")
if(word MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" word "${word}")
    set(word "\"${word}\"")
endif()
string(REPLACE "\\" "\\\\" word "${word}")
string(REPLACE "%" "%%" word "${word}")
set(SETTINGS_GUI_EXEC "${word}")
# TryExec takes the path itself, a plain string value.
string(REPLACE "\\" "\\\\" SETTINGS_GUI_TRY_EXEC "${program}")

set(entry "$ENV{DESTDIR}${prefix}/${SETTINGS_GUI_ENTRY_DIR}/${SETTINGS_GUI_DESKTOP_ID}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${SETTINGS_GUI_ENTRY_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
