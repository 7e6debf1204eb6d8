#include "render/PngRows.h"

#include <png.h>

#include <cstdio>

namespace engine {

namespace {
// What the error handler leaves for readPngRows; lives outside the frame libpng jumps back to.
struct Reading {
  SDL_RWops* file = nullptr;
  char error[200] = "";
};

void readBytes(png_structp png, png_bytep into, png_size_t count) {
  auto* reading = static_cast<Reading*>(png_get_io_ptr(png));
  if (SDL_RWread(reading->file, into, 1, count) != count) png_error(png, "the file ends before the picture does");
}

[[noreturn]] void failed(png_structp png, png_const_charp message) {
  auto* reading = static_cast<Reading*>(png_get_error_ptr(png));
  std::snprintf(reading->error, sizeof reading->error, "%s", message);
  png_longjmp(png, 1);
}

void warned(png_structp, png_const_charp) {}  // a damaged ancillary chunk: the picture still reads
}  // namespace

// libpng reports an error by jumping back here: nothing in this frame or below has a
// destructor, and what changes after the jump point is volatile or lives in `reading`/`sink`.
PngRows readPngRows(SDL_RWops* file, PngRowSink& sink, std::string& error) {
  Reading reading;
  reading.file = file;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, failed, warned);
  if (!png) return PngRows::NotByRows;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return PngRows::NotByRows;
  }
  volatile PngRows result = PngRows::Read;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = reading.error;
    return PngRows::Failed;
  }
  png_set_read_fn(png, &reading, readBytes);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (interlace != PNG_INTERLACE_NONE) {
    result = PngRows::NotByRows;
  } else {
    // Whatever the file holds, rows come as 8-bit B, G, R, A bytes: ARGB8888 words on a
    // little-endian machine, A, R, G, B bytes on a big-endian one.
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    const bool keyed = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (keyed) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (SDL_BYTEORDER == SDL_LIL_ENDIAN) {
      png_set_bgr(png);
      png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    } else {
      png_set_swap_alpha(png);
      png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
    }
    png_read_update_info(png, info);
    Uint32* row = png_get_rowbytes(png, info) == png_size_t(width) * 4 ? sink.begin(int(width), int(height), keyed || (colour & PNG_COLOR_MASK_ALPHA) != 0) : nullptr;
    if (!row) {
      result = PngRows::NotByRows;
    } else {
      for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, reinterpret_cast<png_bytep>(row), nullptr);
        sink.row();
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

}  // namespace engine
