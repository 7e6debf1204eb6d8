# `cmake --install` (and `make install`): the programs, the asset root the build assembled, the
# manual pages, the desktop entry, the icon and the AppStream metainfo, laid out as
# cmake/Layout.cmake says. The manual pages are what the programs print with --man-page, so they
# say what --help says.

set(NIBBLEBOX_HOMEPAGE "https://nibblebox.org" CACHE STRING "The game's home page, as the metainfo names it")
set(NIBBLEBOX_SCREENSHOTS "${NIBBLEBOX_HOMEPAGE}/screens" CACHE STRING
  "Where the home page serves the pictures of docs/screens, for the metainfo")
set(NIBBLEBOX_RELEASE_DATE 2026-12-31)
set(NIBBLEBOX_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(_data ${CMAKE_BINARY_DIR}/desktop-data)

# Not VERBATIM: the shell redirects each program's output. A page is put in place only once
# its program has written it whole, so a failed run cannot leave half a page that looks done.
add_custom_command(
  OUTPUT ${_data}/man/nibblebox.6 ${_data}/man/nibblebox-server.8
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_data}/man
  COMMAND nibblebox --man-page > ${_data}/man/nibblebox.6.new
  COMMAND ${CMAKE_COMMAND} -E rename ${_data}/man/nibblebox.6.new ${_data}/man/nibblebox.6
  COMMAND nibblebox-server --man-page > ${_data}/man/nibblebox-server.8.new
  COMMAND ${CMAKE_COMMAND} -E rename ${_data}/man/nibblebox-server.8.new ${_data}/man/nibblebox-server.8
  DEPENDS nibblebox nibblebox-server
  COMMENT "Writing the manual pages from the programs' options")

set(_icons ${_data}/icons/scalable/apps/nibblebox.svg)
foreach(size ${NIBBLEBOX_ICON_SIZES})
  list(APPEND _icons ${_data}/icons/${size}x${size}/apps/nibblebox.png)
endforeach()
add_custom_command(
  OUTPUT ${_icons}
  COMMAND ${NIBBLEBOX_PYTHON3} ${CMAKE_SOURCE_DIR}/tools/assets/build_icon.py ${CMAKE_SOURCE_DIR}/art
    ${_data}/icons ${NIBBLEBOX_ICON_SIZES}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/assets/build_icon.py ${CMAKE_SOURCE_DIR}/art/icon/nibblebox.svg.in
    ${CMAKE_SOURCE_DIR}/art/sprites/Donut.svg
  COMMENT "Drawing the desktop icon"
  VERBATIM)

configure_file(${CMAKE_SOURCE_DIR}/packaging/org.nibblebox.game.metainfo.xml.in
  ${_data}/org.nibblebox.game.metainfo.xml @ONLY)

add_custom_target(desktop_data ALL DEPENDS ${_data}/man/nibblebox.6 ${_data}/man/nibblebox-server.8 ${_icons})

install(TARGETS nibblebox DESTINATION ${NIBBLEBOX_INSTALL_GAMEDIR} COMPONENT game)
install(DIRECTORY ${NIBBLEBOX_ASSET_ROOT}/ DESTINATION ${NIBBLEBOX_INSTALL_ASSETDIR} COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/app/desktop/EngineSample.scenepack DESTINATION ${NIBBLEBOX_INSTALL_ASSETDIR}
  COMPONENT game)
install(FILES ${_data}/man/nibblebox.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.nibblebox.game.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT game)
install(FILES ${_data}/org.nibblebox.game.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)
install(DIRECTORY ${_data}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT game)

install(TARGETS nibblebox-server DESTINATION ${NIBBLEBOX_INSTALL_SERVERDIR} COMPONENT server)
install(FILES ${_data}/man/nibblebox-server.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT server)
