/*
 * Wraps one shared random engine, seeded from NIBBLEBOX_SEED or, when that is unset or malformed,
 * from the system's random device. Each seed is logged, so a run's draws can be repeated by
 * setting the variable to the logged number.
 */
#include "engine/Random.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>

#include "engine/Log.h"

namespace engine {
namespace {

bool seedFromEnvironment(std::uint64_t& out) {
  const char* text = std::getenv("NIBBLEBOX_SEED");
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // strtoull leaves errno alone on success, so an old error would look like an overflow.
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') {
    log("Random: ignoring NIBBLEBOX_SEED=\"%s\", not a number", text);
    return false;
  }
  out = value;
  return true;
}

}  // namespace

Random& Random::shared() {
  static Random instance;
  return instance;
}

Random::Random() {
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
  log("Random: seed %llu", static_cast<unsigned long long>(value));
}

int Random::nextInt(int low, int high) {
  assert(low <= high);
  // Where asserts are compiled out, a reversed range gives low instead of reaching the
  // distribution, which requires low <= high.
  if (low >= high) return low;
  std::uniform_int_distribution<int> pick(low, high);
  return pick(engine);
}

double Random::nextReal() {
  std::uniform_real_distribution<double> pick(0.0, 1.0);
  return pick(engine);
}

double Random::nextReal(double low, double high) { return low + (high - low) * nextReal(); }

}  // namespace engine
