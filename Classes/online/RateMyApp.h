#pragma once
// Drives the review prompt: counts the player's significant events (a visit to the main menu,
// the achievements or the settings screen) and lets the prompt's own rules decide when to ask
// for a rating. Its listener calls only log.

class RateMyApp {
 public:
  static RateMyApp* Instance();
  static void deleteInstance();

  // Sets the review prompt up with its default rules and listens to it.
  void Init();
  // One significant event; the prompt may show at once if its rules say so.
  void incrementUserEvent();
  // Takes the player to rating the game.
  void rate();

  // Listener calls of the review prompt.
  void onDisplayAlert();
  void onDeclineToRate();
  void onRate();
  void onRemindLater();

 private:
  RateMyApp() = default;
};
