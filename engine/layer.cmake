# The engine layer above engine_core.
#   engine      scene graph, actions, scheduler, director, touches, text and images, scene
#               reader, atlas, dialogs, the frame loop and the headless back end.
#               Its public headers hold no SDL; it uses SDL's software renderer privately.
#   engine_sdl  the SDL back end: window, renderer, input, audio device.
find_package(SDL2 REQUIRED)
find_package(SDL2_image REQUIRED)
find_package(PNG REQUIRED)  # rows read one at a time, for pictures shrunk as they are read
find_package(SDL2_ttf REQUIRED)
find_package(SDL2_mixer REQUIRED)
find_package(tinyxml2 REQUIRED)
find_package(Threads REQUIRED)

add_library(engine STATIC
  src/scene/Geometry.cpp
  src/scene/Node.cpp
  src/scene/Scene.cpp
  src/scene/Touch.cpp
  src/scene/Keys.cpp
  src/ui/Focus.cpp
  src/scene/Director.cpp
  src/scene/Loop.cpp
  src/scene/Application.cpp
  src/scene/LayerServices.cpp
  src/actions/Action.cpp
  src/actions/Scheduler.cpp
  src/render/Media.cpp
  src/render/ImageDecoder.cpp
  src/render/PngRows.cpp
  src/render/RenderContext.cpp
  src/render/Texture.cpp
  src/render/SpriteFrameCache.cpp
  src/render/Sprite.cpp
  src/render/BakedLayer.cpp
  src/render/Label.cpp
  src/ui/Button.cpp
  src/ui/ScrollView.cpp
  src/ui/Dialog.cpp
  src/io/SceneReader.cpp
  src/headless/Headless.cpp
)
target_include_directories(engine PUBLIC include PRIVATE src ${RAPIDJSON_INCLUDE_DIRS})
target_link_libraries(engine
  PUBLIC engine_core nibblebox_options
  PRIVATE SDL2::SDL2 SDL2_image::SDL2_image PNG::PNG SDL2_ttf::SDL2_ttf tinyxml2::tinyxml2 Threads::Threads)

add_library(engine_sdl STATIC
  sdl/src/SdlBackend.cpp
  sdl/src/SdlAudio.cpp
  sdl/src/MixerLibrary.cpp
)
# The back end draws through the engine's own renderer context, so it sees the engine's
# private headers; nothing below it sees the back end's. SDL_mixer's header only: the library
# is loaded once the game runs (MixerLibrary.h), so it is not linked.
target_include_directories(engine_sdl PUBLIC sdl/include PRIVATE sdl/src src
  $<TARGET_PROPERTY:SDL2_mixer::SDL2_mixer,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(engine_sdl
  PUBLIC engine
  PRIVATE SDL2::SDL2 SDL2_image::SDL2_image ${CMAKE_DL_LIBS} Threads::Threads)
