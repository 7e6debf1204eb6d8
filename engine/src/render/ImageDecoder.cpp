#include "render/ImageDecoder.h"

#include <SDL_image.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/ImageWork.h"
#include "render/PngRows.h"

namespace engine {

namespace {
std::atomic<std::uint64_t> decodeCount{0};
std::atomic<std::uint64_t> uploadCount{0};

// The rows of a picture without a palette as ARGB8888, whatever its own format: its own rows
// when it is ARGB8888 already, else each converted into one row's worth of memory.
class ArgbRows {
 public:
  explicit ArgbRows(SDL_Surface* picture) : s(picture) {
    if (s->format->format != SDL_PIXELFORMAT_ARGB8888) buffer.resize(std::size_t(s->w));
    SDL_LockSurface(s);
  }
  ~ArgbRows() { SDL_UnlockSurface(s); }
  ArgbRows(const ArgbRows&) = delete;
  ArgbRows& operator=(const ArgbRows&) = delete;
  const Uint32* row(int y) {
    const Uint8* own = static_cast<const Uint8*>(s->pixels) + std::ptrdiff_t(y) * s->pitch;
    if (buffer.empty()) return reinterpret_cast<const Uint32*>(own);
    SDL_ConvertPixels(s->w, 1, s->format->format, own, s->pitch, SDL_PIXELFORMAT_ARGB8888, buffer.data(), s->w * 4);
    return buffer.data();
  }

 private:
  SDL_Surface* s;
  std::vector<Uint32> buffer;
};

// Pictures SDL converts row by row: any without a palette or a colour key (those two take
// SDL's whole-picture conversion, which turns the key into transparency).
bool readsByRows(SDL_Surface* picture) {
  Uint32 key = 0;
  return !picture->format->palette && SDL_GetColorKey(picture, &key) != 0 && SDL_BYTESPERPIXEL(picture->format->format) >= 2;
}

// Whether every pixel is opaque, and the box around the pixels that are not fully transparent,
// fed a row at a time from the top.
class AlphaScan {
 public:
  explicit AlphaScan(int width) : left(width) {}
  void row(const Uint32* pixels, int width) {
    Uint32 all = 0xffffffff;
    for (int x = 0; x < width; ++x) all &= pixels[x];
    if ((all >> 24) != 0xff) opaque = false;
    // The row's first and last pixel that shows, looked for from either end.
    int first = 0;
    while (first < width && (pixels[first] >> 24) == 0) ++first;
    if (first < width) {
      int last = width - 1;
      while ((pixels[last] >> 24) == 0) --last;
      left = std::min(left, first);
      right = std::max(right, last);
      top = std::min(top, y);
      bottom = y;
    }
    ++y;
  }
  void result(bool& isOpaque, SDL_Rect& visible) const {
    isOpaque = opaque;
    visible = right < 0 ? SDL_Rect{0, 0, 0, 0} : SDL_Rect{left, top, right - left + 1, bottom - top + 1};
  }

 private:
  bool opaque = true;
  int left, right = -1, top = INT_MAX, bottom = -1, y = 0;
};

void scanAlpha(SDL_Surface* s, bool& opaque, SDL_Rect& visible) {
  ArgbRows rows(s);
  AlphaScan scan(s->w);
  for (int y = 0; y < s->h; ++y) scan.row(rows.row(y), s->w);
  scan.result(opaque, visible);
}

// A smaller copy of a picture fed to it a row at a time from the top; see shrinkImage.
class Shrinker {
 public:
  Shrinker(int fullWidth, int fullHeight, int width, int height)
      : fullH(fullHeight), columns(std::size_t(width) + 1), rows(std::size_t(height) + 1), sums(std::size_t(width) * 4) {
    // Beyond 256 x 256 source pixels an output pixel the sums could overflow: no such copy.
    if (fullWidth > 256 * width || fullHeight > 256 * height) return;
    // Output pixel i covers source pixels [from[i], from[i + 1]): at least one, as the copy is
    // no larger than the picture.
    for (int i = 0; i <= width; ++i) columns[std::size_t(i)] = int(std::int64_t(i) * fullWidth / width);
    for (int i = 0; i <= height; ++i) rows[std::size_t(i)] = int(std::int64_t(i) * fullHeight / height);
    pairs = fullWidth == 2 * width;
    perColumn.resize(std::size_t(width));
    for (int i = 0; i < width; ++i) perColumn[std::size_t(i)] = 1.0f / float(columns[std::size_t(i) + 1] - columns[std::size_t(i)]);
    out = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  }
  ~Shrinker() {
    if (out) SDL_FreeSurface(out);
  }
  Shrinker(const Shrinker&) = delete;
  Shrinker& operator=(const Shrinker&) = delete;
  bool ready() const { return out != nullptr; }
  void row(const Uint32* pixels) {
    if (!out || at >= fullH) return;
    const int width = out->w;
    Uint32* sum = sums.data();
    if (pairs) {
      // Half as wide: two source pixels an output pixel, the loop the compiler can unroll.
      for (int x = 0; x < width; ++x, sum += 4) {
        const Uint32 p = pixels[2 * x], q = pixels[2 * x + 1];
        const Uint32 a = p >> 24, b = q >> 24;
        sum[0] += a + b;
        sum[1] += ((p >> 16) & 0xff) * a + ((q >> 16) & 0xff) * b;
        sum[2] += ((p >> 8) & 0xff) * a + ((q >> 8) & 0xff) * b;
        sum[3] += (p & 0xff) * a + (q & 0xff) * b;
      }
      ++at;
      if (at == rows[std::size_t(y) + 1]) emit();
      return;
    }
    for (int x = 0; x < width; ++x, sum += 4) {
      const int end = columns[std::size_t(x) + 1];
      for (int sx = columns[std::size_t(x)]; sx < end; ++sx) {
        const Uint32 p = pixels[sx];
        const Uint32 a = p >> 24;
        sum[0] += a;
        sum[1] += ((p >> 16) & 0xff) * a;
        sum[2] += ((p >> 8) & 0xff) * a;
        sum[3] += (p & 0xff) * a;
      }
    }
    ++at;
    if (at == rows[std::size_t(y) + 1]) emit();
  }
  // The copy, once every row came; null before.
  SDL_Surface* take() {
    if (!out || y < out->h) return nullptr;
    SDL_SetSurfaceBlendMode(out, SDL_BLENDMODE_BLEND);
    return std::exchange(out, nullptr);
  }

 private:
  void emit() {
    const float perRow = 1.0f / float(rows[std::size_t(y) + 1] - rows[std::size_t(y)]);
    auto* dst = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + std::ptrdiff_t(y) * out->pitch);
    const Uint32* sum = sums.data();
    for (int x = 0; x < out->w; ++x, sum += 4) {
      const Uint32 alpha = sum[0];
      if (alpha == 0) {
        dst[x] = 0;
        continue;
      }
      // Multiplied by reciprocals: a division per channel would cost more than the rest.
      const float perAlpha = 1.0f / float(alpha);
      const auto channel = [&](Uint32 weighted) { return Uint32(float(weighted) * perAlpha + 0.5f); };
      const Uint32 shownAlpha = Uint32(float(alpha) * perColumn[std::size_t(x)] * perRow + 0.5f);
      dst[x] = shownAlpha << 24 | channel(sum[1]) << 16 | channel(sum[2]) << 8 | channel(sum[3]);
    }
    std::fill(sums.begin(), sums.end(), 0);
    ++y;
  }

  int fullH;
  std::vector<int> columns, rows;
  std::vector<float> perColumn;  // 1 / the source pixels across each output pixel
  bool pairs = false;            // every output pixel is two source pixels across
  // Per output pixel of the row being made: alpha, and red, green, blue each times alpha (in
  // 32 bits up to 256 x 256 source pixels an output pixel, far more than a half-size copy has).
  std::vector<Uint32> sums;
  SDL_Surface* out = nullptr;  // ARGB8888, owned until taken
  int at = 0, y = 0;           // source rows fed; output rows made
};

// Reads a PNG a row at a time, scanning and shrinking as the rows come.
class ShrinkingSink : public PngRowSink {
 public:
  explicit ShrinkingSink(float at) : scale(at) {}
  Uint32* begin(int w, int h, bool seeThrough) override {
    wide = w;
    high = h;
    // A picture with no alpha of its own is opaque everywhere: no need to look at each pixel.
    if (seeThrough) scan = std::make_unique<AlphaScan>(w);
    shrink = std::make_unique<Shrinker>(w, h, scaledSide(w, scale), scaledSide(h, scale));
    if (!shrink->ready()) return nullptr;
    buffer.assign(std::size_t(w), 0);
    return buffer.data();
  }
  void row() override {
    if (scan) scan->row(buffer.data(), wide);
    shrink->row(buffer.data());
  }
  void result(bool& opaque, SDL_Rect& visible) const {
    if (scan) {
      scan->result(opaque, visible);
    } else {
      opaque = true;
      visible = SDL_Rect{0, 0, wide, high};
    }
  }
  float scale;
  int wide = 0, high = 0;
  std::unique_ptr<AlphaScan> scan;
  std::unique_ptr<Shrinker> shrink;
  std::vector<Uint32> buffer;
};
}  // namespace

int scaledSide(int side, float scale) { return std::max(1, int(std::lround(double(side) * double(scale)))); }

SDL_Surface* shrinkImage(SDL_Surface* picture, int width, int height) {
  if (width <= 0 || height <= 0 || width > picture->w || height > picture->h || !readsByRows(picture)) return nullptr;
  Shrinker shrink(picture->w, picture->h, width, height);
  if (!shrink.ready()) return nullptr;
  ArgbRows rows(picture);
  for (int y = 0; y < picture->h; ++y) shrink.row(rows.row(y));
  return shrink.take();
}

namespace {
std::atomic<float> wantedScale{1.0f};
}  // namespace

float wantedImageScale() { return wantedScale.load(); }
void setWantedImageScale(float scale) { wantedScale.store(scale); }

ImageWork imageWork() { return ImageWork{decodeCount.load(), uploadCount.load()}; }

void countImageUpload() { ++uploadCount; }

DecodedImage decodeImage(const ImageOrigin& origin, float scale) {
  ++decodeCount;
  DecodedImage out;
  SDL_RWops* file = origin.bytes ? SDL_RWFromConstMem(origin.bytes->data(), int(origin.bytes->size()))
                                 : SDL_RWFromFile(origin.file.c_str(), "rb");
  if (!file) {
    out.error = "cannot load image: the file cannot be opened";
    return out;
  }
  // Only the decoders asked for are reached, whatever the bytes claim to be.
  const bool jpeg = origin.jpegToo && IMG_isJPG(file);
  if (!jpeg && scale < 1) {
    // A PNG wanted smaller: shrunk as its rows are read, never held at its full size.
    ShrinkingSink sink(scale);
    std::string why;
    const PngRows read = readPngRows(file, sink, why);
    if (read == PngRows::Failed) {
      SDL_RWclose(file);
      out.error = "cannot load image: " + why;
      return out;
    }
    if (read == PngRows::Read) {
      SDL_RWclose(file);
      if (SDL_Surface* smaller = sink.shrink->take()) {
        out.surface = smaller;
        out.fileWidth = sink.wide;
        out.fileHeight = sink.high;
        out.scale = scale;
        sink.result(out.opaque, out.visible);
        return out;
      }
      out.error = std::string("cannot load image: ") + SDL_GetError();
      return out;
    }
    // Interlaced, or no memory for the copy: read whole below.
    SDL_RWseek(file, 0, RW_SEEK_SET);
  }
  SDL_Surface* loaded = jpeg ? IMG_LoadJPG_RW(file) : IMG_LoadPNG_RW(file);
  SDL_RWclose(file);
  if (!loaded) {
    out.error = std::string("cannot load image: ") + IMG_GetError();
    return out;
  }
  // A picture with no alpha of its own (a JPEG, an RGB PNG without a transparent colour) is
  // opaque everywhere: no need to look at each pixel.
  Uint32 key = 0;
  const bool noAlpha = loaded->format->Amask == 0 && !loaded->format->palette && SDL_GetColorKey(loaded, &key) != 0;
  out.fileWidth = loaded->w;
  out.fileHeight = loaded->h;
  if (noAlpha) {
    out.opaque = true;
    out.visible = SDL_Rect{0, 0, loaded->w, loaded->h};
  }
  const int w = scaledSide(loaded->w, scale), h = scaledSide(loaded->h, scale);
  if (scale < 1 && (w < loaded->w || h < loaded->h) && readsByRows(loaded)) {
    // Shrunk here, off the main thread, straight from the decoder's pixels a row at a time:
    // the picture is never held twice at its full size.
    if (!noAlpha) scanAlpha(loaded, out.opaque, out.visible);
    if (SDL_Surface* smaller = shrinkImage(loaded, w, h)) {
      SDL_FreeSurface(loaded);
      out.surface = smaller;
      out.scale = scale;
      return out;
    }
  }
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!converted) {
    out.error = std::string("cannot convert image: ") + SDL_GetError();
    return out;
  }
  SDL_SetSurfaceBlendMode(converted, SDL_BLENDMODE_BLEND);
  if (!noAlpha) scanAlpha(converted, out.opaque, out.visible);
  out.surface = converted;
  if (scale < 1 && (w < converted->w || h < converted->h)) {
    // A palette or a transparent colour, converted whole first; with no memory for the small
    // copy the full picture goes on and is drawn as it is.
    if (SDL_Surface* smaller = shrinkImage(converted, w, h)) {
      SDL_FreeSurface(converted);
      out.surface = smaller;
      out.scale = scale;
    }
  }
  return out;
}

struct ImageDecoder::Job {
  enum class State { Waiting, Decoding, Done, Taken };
  std::shared_ptr<const ImageOrigin> origin;
  float scale = 1;
  State state = State::Waiting;
  DecodedImage result;
  ~Job() {
    if (result.surface) SDL_FreeSurface(result.surface);
  }
};

ImageDecoder::ImageDecoder() {
  // A decoded picture is megabytes that live until the renderer has its copy. Left to itself
  // the allocator raises its threshold for mapping blocks of their own after the first is
  // freed, and the pictures after it land in heaps that never shrink again (the worker's heap
  // too): measured, 10 MB more kept for good in a window at rest. Blocks of half a megabyte or
  // more get maps of their own, given back the moment they are freed.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024);
}

ImageDecoder& ImageDecoder::shared() {
  static ImageDecoder decoder;
  return decoder;
}

ImageDecoder::~ImageDecoder() {
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
    waiting.clear();
  }
  changed.notify_all();
  if (worker.joinable()) worker.join();
}

std::shared_ptr<ImageDecoder::Job> ImageDecoder::queue(std::shared_ptr<const ImageOrigin> origin, float scale) {
  auto job = std::make_shared<Job>();
  job->origin = std::move(origin);
  job->scale = scale;
  {
    std::lock_guard<std::mutex> hold(lock);
    waiting.push_back(job);
    // Started on the first image, so a run that shows none has no thread.
    if (!worker.joinable()) {
      worker = std::thread([this] {
        work();
        // SDL keeps a thread's error text in storage of that thread's own: given back here.
        SDL_TLSCleanup();
      });
    }
  }
  changed.notify_all();
  return job;
}

void ImageDecoder::work() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    changed.wait(hold, [this] { return stopping || !waiting.empty(); });
    if (stopping) return;
    std::shared_ptr<Job> job = std::move(waiting.front());
    waiting.pop_front();
    // An image nobody holds any more is not worth decoding.
    if (job.use_count() == 1) continue;
    job->state = Job::State::Decoding;
    decoding = true;
    hold.unlock();
    DecodedImage result = decodeImage(*job->origin, job->scale);
    hold.lock();
    decoding = false;
    job->result = std::move(result);
    job->state = Job::State::Done;
    changed.notify_all();
  }
}

bool ImageDecoder::idle() {
  std::lock_guard<std::mutex> hold(lock);
  return waiting.empty() && !decoding;
}

bool ImageDecoder::isDone(Job& job) {
  std::lock_guard<std::mutex> hold(lock);
  return job.state == Job::State::Done;
}

DecodedImage ImageDecoder::finish(Job& job) {
  std::unique_lock<std::mutex> hold(lock);
  if (job.state == Job::State::Waiting) {
    // Needed now and not started: decoded here, the worker going on with the others.
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [&](const auto& j) { return j.get() == &job; }),
                  waiting.end());
    job.state = Job::State::Decoding;
    hold.unlock();
    DecodedImage result = decodeImage(*job.origin, job.scale);
    hold.lock();
    job.result = std::move(result);
    job.state = Job::State::Done;
  }
  changed.wait(hold, [&] { return job.state != Job::State::Decoding; });
  DecodedImage out;
  if (job.state == Job::State::Done) {
    out = std::exchange(job.result, DecodedImage());
    job.state = Job::State::Taken;
  } else {
    out.error = "cannot load image: it was decoded already";
  }
  return out;
}

}  // namespace engine
