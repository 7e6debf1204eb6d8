#include "render/ImageDecoder.h"

#include <SDL_image.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/ImageWork.h"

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

// Whether every pixel is opaque, and the box around the pixels that are not fully transparent.
void scanAlpha(SDL_Surface* s, bool& opaque, SDL_Rect& visible) {
  ArgbRows rows(s);
  opaque = true;
  int left = s->w, right = -1, top = s->h, bottom = -1;
  for (int y = 0; y < s->h; ++y) {
    const Uint32* row = rows.row(y);
    for (int x = 0; x < s->w; ++x) {
      const Uint32 alpha = row[x] >> 24;
      if (alpha != 0xff) opaque = false;
      if (alpha == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  visible = right < 0 ? SDL_Rect{0, 0, 0, 0} : SDL_Rect{left, top, right - left + 1, bottom - top + 1};
}
}  // namespace

int scaledSide(int side, float scale) { return std::max(1, int(std::lround(double(side) * double(scale)))); }

SDL_Surface* shrinkImage(SDL_Surface* picture, int width, int height) {
  const int fullW = picture->w, fullH = picture->h;
  if (width <= 0 || height <= 0 || width > fullW || height > fullH || !readsByRows(picture)) return nullptr;
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!out) return nullptr;
  // Output pixel i covers source pixels [from[i], from[i + 1]): at least one, as the copy is
  // no larger than the picture.
  std::vector<int> columns(std::size_t(width) + 1), rows(std::size_t(height) + 1);
  for (int i = 0; i <= width; ++i) columns[std::size_t(i)] = int(std::int64_t(i) * fullW / width);
  for (int i = 0; i <= height; ++i) rows[std::size_t(i)] = int(std::int64_t(i) * fullH / height);
  // Per output pixel of a row: alpha, and red, green, blue each times alpha.
  std::vector<std::uint64_t> sums(std::size_t(width) * 4);
  ArgbRows source(picture);
  SDL_LockSurface(out);
  for (int y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int sy = rows[std::size_t(y)]; sy < rows[std::size_t(y) + 1]; ++sy) {
      const Uint32* row = source.row(sy);
      std::uint64_t* sum = sums.data();
      for (int x = 0; x < width; ++x, sum += 4) {
        for (int sx = columns[std::size_t(x)]; sx < columns[std::size_t(x) + 1]; ++sx) {
          const Uint32 p = row[sx];
          const Uint32 a = p >> 24;
          sum[0] += a;
          sum[1] += ((p >> 16) & 0xff) * a;
          sum[2] += ((p >> 8) & 0xff) * a;
          sum[3] += (p & 0xff) * a;
        }
      }
    }
    const int spanY = rows[std::size_t(y) + 1] - rows[std::size_t(y)];
    auto* dst = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + y * out->pitch);
    const std::uint64_t* sum = sums.data();
    for (int x = 0; x < width; ++x, sum += 4) {
      const std::uint64_t count = std::uint64_t(spanY) * std::uint64_t(columns[std::size_t(x) + 1] - columns[std::size_t(x)]);
      const std::uint64_t alpha = sum[0];
      if (alpha == 0) {
        dst[x] = 0;
        continue;
      }
      const auto channel = [&](std::uint64_t weighted) { return Uint32((weighted + alpha / 2) / alpha); };
      dst[x] = Uint32((alpha + count / 2) / count) << 24 | channel(sum[1]) << 16 | channel(sum[2]) << 8 | channel(sum[3]);
    }
  }
  SDL_UnlockSurface(out);
  SDL_SetSurfaceBlendMode(out, SDL_BLENDMODE_BLEND);
  return out;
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
  SDL_Surface* loaded = origin.jpegToo && IMG_isJPG(file) ? IMG_LoadJPG_RW(file) : IMG_LoadPNG_RW(file);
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
