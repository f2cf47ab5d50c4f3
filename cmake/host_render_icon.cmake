# The icon renderer of a cross build. It links Qt SVG and runs during the build, so it must be a
# program of the build machine, not of the target: either one given by SETTINGS_GUI_RENDER_ICON
# (e.g. build/src/render_icon of a Linux build of this project), or one built here from
# src/render_icon.cpp in a host sub-build with the build machine's compilers and Qt (Debian:
# qt6-svg-dev). Sets render_icon_command and render_icon_dependency for src/CMakeLists.txt.
set(SETTINGS_GUI_RENDER_ICON "" CACHE FILEPATH
    "A build-machine render_icon to use when cross compiling (empty: build one)")

if(SETTINGS_GUI_RENDER_ICON)
    set(render_icon_command ${SETTINGS_GUI_RENDER_ICON})
    set(render_icon_dependency ${SETTINGS_GUI_RENDER_ICON})
else()
    include(ExternalProject)
    set(host_dir ${CMAKE_CURRENT_BINARY_DIR}/host_render_icon)
    # Without a toolchain file and with the compiler variables of the environment cleared, the
    # sub-build gets the build machine's own compilers.
    ExternalProject_Add(host_render_icon
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host_render_icon
        BINARY_DIR ${host_dir}
        CMAKE_COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CXX ${CMAKE_COMMAND}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DRENDER_ICON_SOURCE=${PROJECT_SOURCE_DIR}/src/render_icon.cpp
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${host_dir}/render_icon
        BUILD_ALWAYS OFF)
    set(render_icon_command ${host_dir}/render_icon)
    set(render_icon_dependency host_render_icon)
endif()
