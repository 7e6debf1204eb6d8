#pragma once
// Drives the review prompt: counts the player's significant events (a visit to the main menu,
// the achievements or the settings screen) and lets the prompt's own rules decide when to ask
// for a rating. Its listener calls only log.
//
// The prompt is this desktop build's (DesktopReviewPrompt: its default rules, the wall clock)
// unless another provider is installed.

#include <memory>

#include "ReviewPrompt.h"

class RateMyApp : public ReviewPromptListener {
 public:
  static RateMyApp* Instance();
  static void deleteInstance();

  // Sets the review prompt up with its default rules and listens to it.
  void Init();
  // One significant event; the prompt may show at once if its rules say so.
  void incrementUserEvent();
  // Takes the player to rating the game.
  void rate();
  // The significant events counted so far towards the prompt (kept across runs).
  int eventsCounted() const;

  // Replaces the prompt (null: the desktop one with its defaults); call Init again to listen.
  void setProvider(std::unique_ptr<ReviewPromptProvider> provider);

  // Listener calls of the review prompt.
  void onDisplayAlert() override;
  void onDeclineToRate() override;
  void onRate() override;
  void onRemindLater() override;

 private:
  RateMyApp();
  std::unique_ptr<ReviewPromptProvider> provider;
};
