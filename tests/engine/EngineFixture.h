/*
 * Starts each test from a reset context, with the log listening before the backend opens and the
 * backend current before a scene runs.
 */
#pragma once
// Headless engine for a test: a small off-screen output, a fixed clock, the log captured, and
// everything dropped again afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Context.h"
#include "engine/Director.h"
#include "engine/Headless.h"
#include "engine/Log.h"
#include "engine/Scene.h"

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Context::reset();
    engine::setLogSink([this](const std::string& line) { logLines.push_back(line); });
    ASSERT_TRUE(backend.open({}));
    engine::setCurrentBackend(&backend);
    scene = engine::Scene::create();
    engine::Director::shared().runWithScene(scene);
  }
  // The log sink refers to this fixture, so it must go before the fixture does. It is removed last
  // so that lines logged during the reset are still caught.
  void TearDown() override {
    engine::setCurrentBackend(nullptr);
    engine::Context::reset();
    engine::setLogSink(nullptr);
  }
  bool logged(const std::string& part) const {
    return std::any_of(logLines.begin(), logLines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  engine::HeadlessBackend backend{108, 192};
  std::shared_ptr<engine::Scene> scene;
  std::vector<std::string> logLines;
};
