#pragma once
// The one random generator of the game. Everything random (piece kinds, score draws,
// the collectable kind) comes from here, so a seed replays a whole session.

#include <cstdint>
#include <random>

namespace engine {

class Random {
 public:
  // The shared generator. On first use it is seeded from the environment variable
  // NIBBLEBOX_SEED when that holds a number, otherwise from the system; the seed is logged.
  static Random& shared();

  // Restarts the sequence from this seed and logs it.
  void seed(std::uint64_t value);
  std::uint64_t currentSeed() const { return seedValue; }

  // Uniform integer in [low, high], both ends included. low > high is a caller bug: returns low.
  int nextInt(int low, int high);
  // Uniform real in [0, 1).
  double nextReal();
  // Uniform real in [low, high).
  double nextReal(double low, double high);

 private:
  Random();
  std::mt19937_64 engine;
  std::uint64_t seedValue = 0;
};

// Shorthands for the shared generator.
inline int randomInt(int low, int high) { return Random::shared().nextInt(low, high); }
inline double randomReal() { return Random::shared().nextReal(); }

}  // namespace engine
