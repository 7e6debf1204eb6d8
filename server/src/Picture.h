#pragma once
// Profile pictures drawn by the server: a head and shoulders on a coloured ground, the colour
// taken from the player's id so every player looks different. PNG bytes.

#include <string>

namespace nibblebox::server {

constexpr int pictureSize = 200;  // pixels, square: the social network's "large"

// `pattern` 0 is the plain default; other values add stripes, for the demo players' own pictures.
std::string drawPicture(const std::string& seed, int pattern = 0);

}  // namespace nibblebox::server
