#pragma once
// A PNG read a row at a time, as ARGB8888, so that a picture shrunk as it is read is never held
// at its full size. Interlaced pictures come in passes over the whole picture and are left to
// the whole-picture decoder.

#include <SDL.h>

#include <string>

namespace engine {

// Takes the rows of one picture from the top.
class PngRowSink {
 public:
  virtual ~PngRowSink() = default;
  // The picture's size, once its header is read, and whether the file can hold pixels that are
  // not opaque (an alpha channel or a transparent colour): returns where each row is to be
  // written (width pixels), or null when the picture cannot be taken (no memory).
  virtual Uint32* begin(int width, int height, bool seeThrough) = 0;
  // The next row is in the buffer begin returned.
  virtual void row() = 0;
};

enum class PngRows {
  Read,      // every row went to the sink
  Failed,    // not a PNG that can be read (the reason in `error`)
  NotByRows  // interlaced, or the sink could not take it: the file is for the whole decoder
};

// Reads the PNG from the file's current position.
PngRows readPngRows(SDL_RWops* file, PngRowSink& sink, std::string& error);

}  // namespace engine
