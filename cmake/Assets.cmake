# The asset root the game reads, assembled beside the executables in
# bin/Resources: the hand-written files of Resources/ (levels, scene files)
# plus everything generated from art/ (images and the texture sheet, sounds,
# fonts). Generated files live only in the build folder.
#
# Each step is one command that runs when its sources change; the image,
# sound and font steps run side by side, and the image and sound steps spread
# their work over the cores themselves.

set(NIBBLEBOX_ASSET_ROOT ${CMAKE_BINARY_DIR}/bin/Resources)
set(NIBBLEBOX_ASSET_WORK ${CMAKE_BINARY_DIR}/assets)

# Debian's own python3 carries python3-pil; prefer it to any other on PATH.
find_program(NIBBLEBOX_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT NIBBLEBOX_PYTHON3)
  find_program(NIBBLEBOX_PYTHON3 python3)
endif()
if(NOT NIBBLEBOX_PYTHON3)
  message(FATAL_ERROR "python3 is needed to build the game's assets: install the Debian packages python3 and python3-pil")
endif()

set(_tools ${CMAKE_SOURCE_DIR}/tools/assets)
set(_art ${CMAKE_SOURCE_DIR}/art)
file(GLOB _tool_sources CONFIGURE_DEPENDS ${_tools}/*.py)
file(GLOB_RECURSE _image_sources CONFIGURE_DEPENDS
  ${_art}/sprites/* ${_art}/grids/* ${_art}/effects/* ${_art}/badges/* ${_art}/ui/*)
file(GLOB _sound_sources CONFIGURE_DEPENDS ${_art}/sounds/*)
file(GLOB _font_sources CONFIGURE_DEPENDS ${_art}/fonts/*)
file(GLOB_RECURSE _resource_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Resources/*)

file(MAKE_DIRECTORY ${NIBBLEBOX_ASSET_ROOT} ${NIBBLEBOX_ASSET_WORK})

add_custom_command(
  OUTPUT ${NIBBLEBOX_ASSET_WORK}/images.stamp
  COMMAND ${NIBBLEBOX_PYTHON3} ${_tools}/build_images.py ${_art} ${NIBBLEBOX_ASSET_ROOT} ${NIBBLEBOX_ASSET_WORK}
  COMMAND ${CMAKE_COMMAND} -E touch ${NIBBLEBOX_ASSET_WORK}/images.stamp
  DEPENDS ${_image_sources} ${_tool_sources}
  COMMENT "Drawing the game's images and packing GameTextures"
  VERBATIM)

add_custom_command(
  OUTPUT ${NIBBLEBOX_ASSET_WORK}/sounds.stamp
  COMMAND ${NIBBLEBOX_PYTHON3} ${_tools}/build_sounds.py ${_art} ${NIBBLEBOX_ASSET_ROOT} ${NIBBLEBOX_ASSET_WORK}
  COMMAND ${CMAKE_COMMAND} -E touch ${NIBBLEBOX_ASSET_WORK}/sounds.stamp
  DEPENDS ${_sound_sources} ${_tool_sources}
  COMMENT "Synthesising the game's sounds and music"
  VERBATIM)

add_custom_command(
  OUTPUT ${NIBBLEBOX_ASSET_WORK}/fonts.stamp
  COMMAND ${NIBBLEBOX_PYTHON3} ${_tools}/copy_fonts.py ${_art} ${NIBBLEBOX_ASSET_ROOT} ${NIBBLEBOX_ASSET_WORK}
  COMMAND ${CMAKE_COMMAND} -E touch ${NIBBLEBOX_ASSET_WORK}/fonts.stamp
  DEPENDS ${_font_sources} ${_tool_sources}
  COMMENT "Copying the game's fonts"
  VERBATIM)

# After the generated steps, so that a hand-written file that takes a
# generated name is caught.
add_custom_command(
  OUTPUT ${NIBBLEBOX_ASSET_WORK}/resources.stamp
  COMMAND ${NIBBLEBOX_PYTHON3} ${_tools}/copy_resources.py ${CMAKE_SOURCE_DIR}/Resources ${NIBBLEBOX_ASSET_ROOT} ${NIBBLEBOX_ASSET_WORK}
  COMMAND ${CMAKE_COMMAND} -E touch ${NIBBLEBOX_ASSET_WORK}/resources.stamp
  DEPENDS ${_resource_sources} ${_tool_sources}
    ${NIBBLEBOX_ASSET_WORK}/images.stamp ${NIBBLEBOX_ASSET_WORK}/sounds.stamp ${NIBBLEBOX_ASSET_WORK}/fonts.stamp
  COMMENT "Copying levels and scene files into the asset root"
  VERBATIM)

# The contact sheet: every image on one page with its name, for review.
add_custom_command(
  OUTPUT ${NIBBLEBOX_ASSET_WORK}/contact-sheet.stamp
  BYPRODUCTS ${NIBBLEBOX_ASSET_WORK}/contact-sheet.png
  COMMAND ${NIBBLEBOX_PYTHON3} ${_tools}/contact_sheet.py ${NIBBLEBOX_ASSET_ROOT} ${NIBBLEBOX_ASSET_WORK}
    ${NIBBLEBOX_ASSET_WORK}/contact-sheet.png
  COMMAND ${CMAKE_COMMAND} -E touch ${NIBBLEBOX_ASSET_WORK}/contact-sheet.stamp
  DEPENDS ${NIBBLEBOX_ASSET_WORK}/images.stamp ${NIBBLEBOX_ASSET_WORK}/fonts.stamp ${_tool_sources}
  COMMENT "Drawing the art contact sheet"
  VERBATIM)

add_custom_target(assets ALL
  DEPENDS ${NIBBLEBOX_ASSET_WORK}/resources.stamp ${NIBBLEBOX_ASSET_WORK}/contact-sheet.stamp)

# `cmake --build <dir> --target art_docs` refreshes the contact sheet that docs/ shows.
add_custom_target(art_docs
  COMMAND ${CMAKE_COMMAND} -E copy ${NIBBLEBOX_ASSET_WORK}/contact-sheet.png ${CMAKE_SOURCE_DIR}/docs/art-contact-sheet.png
  DEPENDS ${NIBBLEBOX_ASSET_WORK}/contact-sheet.stamp
  COMMENT "Copying the contact sheet to docs/art-contact-sheet.png")
