# game: the screens and what they share, on top of the board model and the engine layer.
add_library(game STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GameHelper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeBinder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameScene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.cpp
)
target_include_directories(game PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(game PUBLIC game_model engine nibblebox_options)
