/*
 * Decides when to ask for a rating and acts on the answer. Each significant event is counted and,
 * if the caller allows a prompt, tested by shouldPrompt; when the rules pass, a dialog opens and
 * its button index comes back to answered, which opens the store page, stores a refusal or stores
 * a time to wait for. Count, times and refusal live in the settings store, while promptUp lasts
 * only as long as the object.
 */
#include "ReviewPrompt.h"

#include <charconv>
#include <chrono>

#include "ServicesConfig.h"
#include "engine/Backend.h"
#include "engine/Dialog.h"
#include "engine/Log.h"
#include "engine/SettingsStore.h"

using namespace engine;

namespace {

constexpr std::int64_t secondsPerDay = 24 * 60 * 60;

// A time kept as decimal seconds; false when the key is absent or its text is not a time
// (one log line naming the key, and the key counts as never written).
bool readTime(const char* key, std::int64_t& out) {
  SettingsStore& store = SettingsStore::shared();
  if (!store.hasKey(key)) return false;
  const std::string text = store.getString(key, "");
  const char* end = text.data() + text.size();
  // Parsing stops at the first character that is not part of a number, so "123abc" leaves stop
  // short of end and is refused. By then out may already hold 123: callers must test the result
  // before using it.
  auto [stop, fault] = std::from_chars(text.data(), end, out);
  if (fault == std::errc() && stop == end && !text.empty()) return true;
  log("RateMyApp: the stored %s \"%s\" is not a time; taken as never written", key, text.c_str());
  return false;
}

void writeTime(const char* key, std::int64_t seconds) { SettingsStore::shared().setString(key, std::to_string(seconds)); }

}  // namespace

DesktopReviewPrompt::Clock DesktopReviewPrompt::wallClock() {
  return [] {
    return std::int64_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
}

DesktopReviewPrompt::DesktopReviewPrompt(ReviewPromptRules promptRules, Clock promptClock)
    : rules(promptRules), clock(promptClock ? std::move(promptClock) : wallClock()) {}

void DesktopReviewPrompt::init(ReviewPromptListener* promptListener) {
  listener = promptListener;
  firstLaunchTime();
}

std::int64_t DesktopReviewPrompt::firstLaunchTime() {
  std::int64_t first = 0;
  if (readTime(keyFirstLaunch, first)) return first;
  first = clock();
  writeTime(keyFirstLaunch, first);
  return first;
}

int DesktopReviewPrompt::eventsCounted() const { return SettingsStore::shared().getInt(keyEvents, 0, {0, INT_MAX}); }

void DesktopReviewPrompt::userDidSignificantEvent(bool mayPromptNow) {
  firstLaunchTime();
  const int events = SettingsStore::shared().addInt(keyEvents, 1, 0, {0, INT_MAX});
  log("RateMyApp: significant event %d", events);
  if (mayPromptNow && shouldPrompt()) showPrompt();
}

bool DesktopReviewPrompt::shouldPrompt() const {
  SettingsStore& store = SettingsStore::shared();
  if (promptUp || store.getBool(keyNeverAgain, false)) return false;
  if (eventsCounted() < rules.eventsBeforePrompt) return false;
  const std::int64_t now = clock();
  std::int64_t first = 0;
  // With the default of 3 days, 3 * 86400 = 259200 seconds must have passed since the first
  // launch; 259199 still refuses. Without a readable first launch time the answer is no as well.
  if (!readTime(keyFirstLaunch, first) || now - first < rules.daysBeforePrompt * secondsPerDay) return false;
  std::int64_t remindAfter = 0;
  return !readTime(keyRemindAfter, remindAfter) || now >= remindAfter;
}

void DesktopReviewPrompt::showPrompt() {
  // Raised before the dialog shows, so events counted while it is open cannot stack a second one;
  // answered lowers it.
  promptUp = true;
  AlertSpec alert;
  alert.title = title;
  alert.message = message;
  alert.buttons = {"Remind me later", "Rate", "No, thanks"};
  alert.onClose = [this](int, int button) { answered(button); };
  // The prompt may be dropped (a reset, another provider) while its dialog is up.
  Dialogs::shared().show(std::move(alert), std::weak_ptr<const void>(alive));
  if (listener) listener->onDisplayAlert();
}

void DesktopReviewPrompt::answered(int button) {
  promptUp = false;
  switch (button) {
    case Rate:
      if (listener) listener->onRate();
      rate();
      break;
    case Decline:
      SettingsStore::shared().setBool(keyNeverAgain, true);
      if (listener) listener->onDeclineToRate();
      break;
    default:
      // Any index other than Rate or Decline also lands here. At clock 1000000 the default 2 days
      // store 1000000 + 172800 = 1172800, and shouldPrompt refuses until that second is reached.
      writeTime(keyRemindAfter, clock() + rules.daysAfterRemindLater * secondsPerDay);
      if (listener) listener->onRemindLater();
      break;
  }
}

void DesktopReviewPrompt::rate() {
  // Stored before the page is opened, so the prompt stays away even when opening fails.
  SettingsStore::shared().setBool(keyNeverAgain, true);
  const std::string& page = ServicesConfig::shared().storePageUrl;
  if (!engine::openUrl(page)) log("RateMyApp: could not open the store page %s", page.c_str());
}
