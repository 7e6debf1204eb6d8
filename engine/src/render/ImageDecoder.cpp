#include "render/ImageDecoder.h"

#include <SDL_image.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/ImageWork.h"

namespace engine {

namespace {
std::atomic<std::uint64_t> decodeCount{0};
std::atomic<std::uint64_t> uploadCount{0};

// Whether every pixel is opaque, and the box around the pixels that are not fully transparent.
void scanAlpha(SDL_Surface* s, bool& opaque, SDL_Rect& visible) {
  SDL_LockSurface(s);
  opaque = true;
  int left = s->w, right = -1, top = s->h, bottom = -1;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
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
  SDL_UnlockSurface(s);
  visible = right < 0 ? SDL_Rect{0, 0, 0, 0} : SDL_Rect{left, top, right - left + 1, bottom - top + 1};
}
}  // namespace

ImageWork imageWork() { return ImageWork{decodeCount.load(), uploadCount.load()}; }

void countImageUpload() { ++uploadCount; }

DecodedImage decodeImage(const ImageOrigin& origin) {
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
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!converted) {
    out.error = std::string("cannot convert image: ") + SDL_GetError();
    return out;
  }
  SDL_SetSurfaceBlendMode(converted, SDL_BLENDMODE_BLEND);
  if (noAlpha) {
    out.opaque = true;
    out.visible = SDL_Rect{0, 0, converted->w, converted->h};
  } else {
    scanAlpha(converted, out.opaque, out.visible);
  }
  out.surface = converted;
  return out;
}

struct ImageDecoder::Job {
  enum class State { Waiting, Decoding, Done, Taken };
  std::shared_ptr<const ImageOrigin> origin;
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

std::shared_ptr<ImageDecoder::Job> ImageDecoder::queue(std::shared_ptr<const ImageOrigin> origin) {
  auto job = std::make_shared<Job>();
  job->origin = std::move(origin);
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
    DecodedImage result = decodeImage(*job->origin);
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
    DecodedImage result = decodeImage(*job.origin);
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
