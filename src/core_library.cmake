# The program's library below the window: Qt Core only, no widgets. Its own file, included by
# src/CMakeLists.txt and by the fuzz target (fuzz/CMakeLists.txt), which builds this very library
# with its flags.
set(settings_src ${CMAKE_CURRENT_LIST_DIR})
add_library(settings_core STATIC
    # The JSON text: the scanner and its plain-word faults, the walker, the writer, UTF-8.
    ${settings_src}/json/json_syntax.cpp
    ${settings_src}/json/json_text.cpp
    ${settings_src}/json/json_writer.cpp
    ${settings_src}/json/utf8_text.cpp
    # The settings document, a mode's fields, the list's rules, hotkey text, prompt trimming.
    ${settings_src}/settings/config_document.cpp
    ${settings_src}/settings/hotkey_spelling.cpp
    ${settings_src}/settings/hotkey_text.cpp
    ${settings_src}/settings/mode_marks.cpp
    ${settings_src}/settings/mode_rules.cpp
    ${settings_src}/settings/prompt_trim.cpp
    ${settings_src}/settings/record_label.cpp
    # Reading and saving config.json, its journal, the resource base, folder access.
    ${settings_src}/storage/config_file.cpp
    ${settings_src}/storage/durable_file.cpp
    ${settings_src}/storage/file_target.cpp
    ${settings_src}/storage/folder_access.cpp
    ${settings_src}/storage/resource_path.cpp
    ${settings_src}/storage/save_journal.cpp
    # Other writers: the three-way merge, following the file, the save's plan.
    ${settings_src}/sync/config_watcher.cpp
    ${settings_src}/sync/document_merge.cpp
    ${settings_src}/sync/record_merge.cpp
    ${settings_src}/sync/save_plan.cpp
    # The service's launch.
    ${settings_src}/platform/service_launcher.cpp
)
target_include_directories(settings_core PUBLIC ${settings_src})
target_link_libraries(settings_core PUBLIC Qt6::Core)
# libattr copies a file's ACL and extended attributes to the new file a save renames into place.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_path(SETTINGS_ATTR_INCLUDE_DIR attr/libattr.h REQUIRED)
    find_library(SETTINGS_ATTR_LIBRARY attr REQUIRED)
    target_include_directories(settings_core PRIVATE ${SETTINGS_ATTR_INCLUDE_DIR})
    target_link_libraries(settings_core PRIVATE ${SETTINGS_ATTR_LIBRARY})
    target_compile_definitions(settings_core PRIVATE SETTINGS_HAVE_LIBATTR)
endif()
if(SETTINGS_GUI_PACKAGED)
    target_compile_definitions(settings_core PRIVATE SETTINGS_GUI_PACKAGED)
endif()
