#pragma once
// PNG decoding off the main thread. A screen asks for all its images while it is built, but its
// first frame shows only some of them (a panel that starts hidden shows none): each image is
// queued here as it is asked for and decoded by a worker in the background, and the first
// frame that draws one takes it over if the worker has not reached it yet. Uploads to the
// renderer stay on the main thread.

#include <SDL.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace engine {

// Where an image's pixels come from, so they can be decoded again for another renderer after
// the decoded copy was let go: a file, or the file's bytes as they were when it was loaded.
struct ImageOrigin {
  std::string file;                          // read when `bytes` is null
  std::shared_ptr<const std::string> bytes;  // a file that may change or go (a downloaded picture)
  std::string name;                          // in log lines
  bool jpegToo = false;                      // a JPEG is decoded too (the game's own assets); else PNG only
};

// One decode: its result is read once it is done.
struct DecodedImage {
  SDL_Surface* surface = nullptr;  // ARGB8888; null when it failed, with `error` saying why
  int fileWidth = 0, fileHeight = 0;  // the image's own size; the surface is smaller when scaled
  float scale = 1;                    // the surface's pixels per pixel of the image
  bool opaque = false;
  SDL_Rect visible{0, 0, 0, 0};  // in the image's own pixels
  std::string error;
};

// Decodes and checks an image now, on the calling thread: converted to ARGB8888, blended, with
// its opacity and visible box scanned, then shrunk to `scale` of its size when that is under 1.
// Any thread.
DecodedImage decodeImage(const ImageOrigin& origin, float scale = 1);

// The pixels an image's side has at a scale: never fewer than one.
int scaledSide(int side, float scale);

// A smaller copy of an ARGB8888 picture (null when it cannot be made), each pixel the average
// of the pixels it covers, colours weighted by their opacity so that transparent pixels bring
// no dark fringe. A window smaller than the design holds its images at its own size: a quarter
// of the memory at half size, and every pixel of the picture shown, where a scaled draw would
// pick one pixel in four.
SDL_Surface* shrinkImage(SDL_Surface* picture, int width, int height);

// The scale images are wanted at now: the last output drawn to, 1 until one is.
float wantedImageScale();
void setWantedImageScale(float scale);

// Adds one to the uploads imageWork() reports; called where an image becomes a texture.
void countImageUpload();

// Hands the cache's images that were decoded in the background to the renderer, held at
// `scale`, for up to `seconds`; a back end calls it after presenting a frame. Returns how many
// went.
std::size_t uploadDecodedImages(SDL_Renderer* renderer, std::uint64_t generation, float scale, double seconds);

class ImageDecoder {
 public:
  struct Job;
  static ImageDecoder& shared();
  ~ImageDecoder();
  // Queues a decode for the worker, to be shrunk to `scale`; the main thread calls this.
  std::shared_ptr<Job> queue(std::shared_ptr<const ImageOrigin> origin, float scale = 1);
  // The job's result, waiting for the worker if it is on it, or decoding it here if it has
  // not started; the job is spent afterwards.
  DecodedImage finish(Job& job);
  // Whether the job's result is waiting (finish returns at once).
  bool isDone(Job& job);
  // Whether the worker has nothing left to decode (tests wait for it before counting).
  bool idle();

 private:
  ImageDecoder();
  void work();

  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Job>> waiting;
  std::thread worker;
  bool stopping = false;
  bool decoding = false;  // the worker is on a job, outside the lock
};

}  // namespace engine
