#pragma once
// What images have cost since the program started, counted where the work is done: a PNG
// decoded (on any thread) and a picture handed to a renderer. A frame of a screen that is
// already up should add to neither; tests and benchmarks read these to hold that.

#include <cstdint>

namespace engine {

struct ImageWork {
  std::uint64_t decodes = 0;  // PNG files (or kept file bytes) decoded into pixels
  std::uint64_t uploads = 0;  // pictures (images, a label's text) made into a renderer's texture
};

ImageWork imageWork();

}  // namespace engine
