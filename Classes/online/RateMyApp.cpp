/*
 * Keeps a single, lazily made object that passes the game's rating calls on to a replaceable
 * prompt and logs what that prompt reports back. The reports arrive only after Init, which hands
 * this object to the current provider as its listener.
 */
#include "RateMyApp.h"

#include "engine/Log.h"

using namespace engine;

namespace {
std::unique_ptr<RateMyApp>& instanceSlot() {
  static std::unique_ptr<RateMyApp> instance;
  return instance;
}
constexpr const char* name = "RateMyApp";
}  // namespace

RateMyApp* RateMyApp::Instance() {
  auto& slot = instanceSlot();
  if (!slot) slot.reset(new RateMyApp());
  return slot.get();
}

void RateMyApp::deleteInstance() { instanceSlot().reset(); }

RateMyApp::RateMyApp() : provider(std::make_unique<DesktopReviewPrompt>()) {}

void RateMyApp::setProvider(std::unique_ptr<ReviewPromptProvider> replacement) {
  // Null falls back to the desktop prompt, so provider is never null and the forwarding calls need
  // no check.
  provider = replacement ? std::move(replacement) : std::make_unique<DesktopReviewPrompt>();
}

void RateMyApp::Init() { provider->init(this); }

void RateMyApp::incrementUserEvent() { provider->userDidSignificantEvent(true); }

void RateMyApp::rate() { provider->rate(); }

int RateMyApp::eventsCounted() const { return provider->eventsCounted(); }

void RateMyApp::onDisplayAlert() { log("%s: onDisplayAlert", name); }

void RateMyApp::onDeclineToRate() { log("%s: onDeclineToRate", name); }

void RateMyApp::onRate() { log("%s: onRate", name); }

void RateMyApp::onRemindLater() { log("%s: onRemindLater", name); }
