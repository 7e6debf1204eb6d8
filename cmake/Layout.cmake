# The game's version, one place for both programs, and where `make install` puts things: the
# way Debian lays out games (the program in games/, its assets in share/games/nibblebox, the
# server in sbin/). The programs know only where their assets are from their own folder, never
# the prefix, so an installed tree unpacked anywhere runs.

include(GNUInstallDirs)
set(NIBBLEBOX_INSTALL_GAMEDIR games CACHE STRING "Where the game goes, under the prefix")
set(NIBBLEBOX_INSTALL_ASSETDIR share/games/nibblebox CACHE STRING "Where the game's assets go, under the prefix")
set(NIBBLEBOX_INSTALL_SERVERDIR ${CMAKE_INSTALL_SBINDIR} CACHE STRING "Where the game server goes, under the prefix")
file(RELATIVE_PATH NIBBLEBOX_ASSETS_FROM_PROGRAM /prefix/${NIBBLEBOX_INSTALL_GAMEDIR} /prefix/${NIBBLEBOX_INSTALL_ASSETDIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${CMAKE_BINARY_DIR}/generated/nibblebox/Version.h @ONLY)
add_library(nibblebox_version INTERFACE)
target_include_directories(nibblebox_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
