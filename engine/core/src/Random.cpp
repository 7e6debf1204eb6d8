#include "engine/Random.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>

#include "engine/Context.h"
#include "engine/Log.h"

namespace engine {
namespace {

bool seedFromEnvironment(std::uint64_t& out) {
  const char* text = std::getenv("NIBBLEBOX_SEED");
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') {
    log("Random: ignoring NIBBLEBOX_SEED=\"%s\", not a number", text);
    return false;
  }
  out = value;
  return true;
}

// splitmix64's finaliser over the seed and a constant of its own: the cosmetic stream starts far
// from the board's, for every seed.
std::uint64_t mixSeed(std::uint64_t value) {
  std::uint64_t z = value ^ 0xC05E71CC05E71CULL;
  z += 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

Random& Random::shared() { return Context::current().random(); }

Random& Random::cosmetic() { return Context::current().cosmeticRandom(); }

Random::Random(Stream kind) : stream(kind) {
  if (stream == Stream::Cosmetic) return;  // seeded from the board's stream on first draw
  std::uint64_t value = 0;
  if (!seedFromEnvironment(value)) {
    std::random_device device;
    value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  seed(value);
}

void Random::seed(std::uint64_t value) {
  seedValue = value;
  engine.seed(value);
  if (stream == Stream::Board) {
    ++generation;
    log("Random: seed %llu", static_cast<unsigned long long>(value));
  } else {
    generation = shared().generation;  // an explicit seed holds until the board is seeded again
  }
}

std::uint64_t Random::currentSeed() {
  followBoardSeed();
  return seedValue;
}

void Random::followBoardSeed() {
  if (stream == Stream::Board) return;
  const Random& board = shared();
  if (generation == board.generation) return;
  generation = board.generation;
  seedValue = mixSeed(board.seedValue);
  engine.seed(seedValue);
}

std::uint32_t Random::next32() { return static_cast<std::uint32_t>(engine() >> 32); }

// Lemire's multiply-and-reject: the high half of draw x range is uniform once the draws whose
// low half falls below 2^32 mod range are thrown away.
int Random::nextInt(int low, int high) {
  assert(low <= high);
  if (low >= high) return low;
  followBoardSeed();
  const std::uint64_t range = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
  std::uint64_t offset = 0;
  if (range > 0xFFFFFFFFull) {
    offset = next32();  // the whole int range: every 32-bit draw is a value
  } else {
    const auto span = static_cast<std::uint32_t>(range);
    std::uint64_t product = std::uint64_t{next32()} * span;
    auto lowHalf = static_cast<std::uint32_t>(product);
    if (lowHalf < span) {
      const std::uint32_t threshold = static_cast<std::uint32_t>(-span) % span;
      while (lowHalf < threshold) {
        product = std::uint64_t{next32()} * span;
        lowHalf = static_cast<std::uint32_t>(product);
      }
    }
    offset = product >> 32;
  }
  return static_cast<int>(static_cast<std::int64_t>(low) + static_cast<std::int64_t>(offset));
}

double Random::nextReal() {
  followBoardSeed();
  return static_cast<double>(engine() >> 11) * 0x1.0p-53;
}

double Random::nextReal(double low, double high) { return low + (high - low) * nextReal(); }

}  // namespace engine
