#pragma once
// The game's random generators. Everything the model draws (piece kinds, score draws, the
// collectable kind) comes from shared(), so a seed replays a whole session, on every platform:
// the engine is the exactly specified mt19937_64 and the distributions are our own (the
// standard library's differ between implementations). Animations draw from cosmetic(), so a
// change to an animation never changes the boards a seed deals.

#include <cstdint>
#include <random>

namespace engine {

class Random {
 public:
  // The board's generator. On first use it is seeded from the environment variable
  // NIBBLEBOX_SEED when that holds a number, otherwise from the system; the seed is logged.
  static Random& shared();
  // The animations' generator. It follows the board's seed through a fixed mix (every seed()
  // of the board's generator restarts it), but its draws never move the board's stream.
  static Random& cosmetic();

  // Restarts the sequence from this seed. The board's generator logs it.
  void seed(std::uint64_t value);
  std::uint64_t currentSeed();

  // Uniform integer in [low, high], both ends included. low > high is a caller bug: returns low.
  int nextInt(int low, int high);
  // Uniform real in [0, 1), from 53 random bits.
  double nextReal();
  // Uniform real in [low, high).
  double nextReal(double low, double high);

 private:
  friend class Context;
  enum class Stream { Board, Cosmetic };
  explicit Random(Stream kind);
  // The cosmetic stream restarts from the board's seed whenever that was seeded anew.
  void followBoardSeed();
  std::uint32_t next32();

  Stream stream;
  std::mt19937_64 engine;
  std::uint64_t seedValue = 0;
  // Counts the seed() calls of the board's stream; the cosmetic stream keeps the count it follows.
  std::uint64_t generation = 0;
};

// Shorthands for the board's generator.
inline int randomInt(int low, int high) { return Random::shared().nextInt(low, high); }
inline double randomReal() { return Random::shared().nextReal(); }

}  // namespace engine
