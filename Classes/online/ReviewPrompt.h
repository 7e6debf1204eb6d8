#pragma once
// The review prompt: counts the player's significant events and, by its rules, asks now and
// then for a rating of the game. RateMyApp drives it and listens to it; a phone's review plugin
// would be another provider behind the same calls.
//
// DesktopReviewPrompt is this build's: its rules are a struct with defaults, its state lives in
// the settings store (keys below), its clock is given (the wall clock in the game, a fixed one
// in tests), it asks through an engine dialog and rates by opening the store page.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Told what the player did with the prompt; called on the main thread.
class ReviewPromptListener {
 public:
  virtual ~ReviewPromptListener() = default;
  virtual void onDisplayAlert() = 0;
  virtual void onDeclineToRate() = 0;
  virtual void onRate() = 0;
  virtual void onRemindLater() = 0;
};

class ReviewPromptProvider {
 public:
  virtual ~ReviewPromptProvider() = default;
  // Starts the prompt with its default rules; `listener` (not owned, may be null) hears it.
  virtual void init(ReviewPromptListener* listener) = 0;
  // One significant event; with `mayPromptNow` the prompt may show at once if its rules say so.
  virtual void userDidSignificantEvent(bool mayPromptNow) = 0;
  // Takes the player to rating the game; the prompt is then never shown again.
  virtual void rate() = 0;
  // The significant events counted so far.
  virtual int eventsCounted() const = 0;
};

// When the desktop prompt asks.
struct ReviewPromptRules {
  int eventsBeforePrompt = 5;          // significant events counted, at least
  int daysBeforePrompt = 3;            // days since the first launch, at least
  int daysAfterRemindLater = 2;        // "Remind me later" waits this long
};

class DesktopReviewPrompt : public ReviewPromptProvider {
 public:
  // Seconds since 1970 (UTC), as the wall clock tells them.
  using Clock = std::function<std::int64_t()>;
  static Clock wallClock();

  static constexpr const char* keyEvents = "kRateMyAppEventCount";
  static constexpr const char* keyFirstLaunch = "kRateMyAppFirstLaunchTime";  // text, seconds
  static constexpr const char* keyRemindAfter = "kRateMyAppRemindAfterTime";  // text, seconds
  static constexpr const char* keyNeverAgain = "kRateMyAppNeverAgain";

  static constexpr const char* title = "Enjoying Nibblebox?";
  static constexpr const char* message =
      "If you like the game, would you take a moment to rate it? It helps us a lot. Thank you!";
  // The back key answers a dialog with its first button: it must only put the question off.
  enum Button { RemindLater = 0, Rate = 1, Decline = 2 };

  explicit DesktopReviewPrompt(ReviewPromptRules rules = {}, Clock clock = wallClock());

  void init(ReviewPromptListener* listener) override;
  void userDidSignificantEvent(bool mayPromptNow) override;
  void rate() override;
  int eventsCounted() const override;

  // Whether the rules would show the prompt now (the event count as stored).
  bool shouldPrompt() const;

 private:
  std::int64_t firstLaunchTime();  // written now when never written
  void showPrompt();
  void answered(int button);

  ReviewPromptRules rules;
  Clock clock;
  ReviewPromptListener* listener = nullptr;
  bool promptUp = false;
  // The dialog's answer is dropped once this prompt is gone.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};
