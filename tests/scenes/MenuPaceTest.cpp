// Reduced motion on the menus: panels fade in and out where they rest instead of sliding, and
// end where a slide would have put them.

#include "MainMenuScene.h"
#include "ScreenFixture.h"

class MenuPaceTest : public ScreenTest {
 protected:
  // The tutorial panel's height and opacity at each frame of its first 0.4 s on screen, from
  // the menu's first frame.
  struct Frame {
    float y;
    int opacity;
  };
  std::vector<Frame> watch(engine::Node* panel, int frames) {
    std::vector<Frame> seen;
    for (int i = 0; i < frames; ++i) {
      seen.push_back({panel->getPositionY(), panel->getOpacity()});
      backend.stepFrames(1);
    }
    return seen;
  }
  // Whether any frame shows the panel between its resting places (the middle, or above the screen).
  static bool slid(const std::vector<Frame>& frames) {
    return std::any_of(frames.begin(), frames.end(), [](const Frame& f) { return f.y != 960 && f.y != 3960; });
  }
};

TEST_F(MenuPaceTest, WithReducedMotionAPanelFadesWhereItRestsAndSlidesOtherwise) {
  freshInstall();
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
    PlayerStats::setReducedMotion(reduced);
    show(MainMenuScene::createScene());
    engine::Node* tutorial = find("popupTutorialLayer");
    ASSERT_NE(tutorial, nullptr);
    const auto in = watch(tutorial, 24);
    EXPECT_FLOAT_EQ(tutorial->getPositionY(), 960) << "in the middle either way";
    EXPECT_EQ(tutorial->getOpacity(), 255);
    engine::Node* ok = find("buttonTutorialOK");
    ASSERT_NE(ok, nullptr);
    tap(ok);
    const auto out = watch(tutorial, 24);
    EXPECT_FLOAT_EQ(tutorial->getPositionY(), 3960) << "gone above the screen either way";
    EXPECT_EQ(tutorial->getOpacity(), 255) << "and ready to show again";
    if (!reduced) {
      EXPECT_TRUE(slid(in));
      EXPECT_TRUE(slid(out));
      continue;
    }
    EXPECT_FALSE(slid(in)) << "no slide in";
    EXPECT_FALSE(slid(out)) << "no slide out";
    EXPECT_LT(in[2].opacity, in[10].opacity) << "it fades in";
    EXPECT_FLOAT_EQ(out[5].y, 960) << "it fades out where it is";
    EXPECT_LT(out[10].opacity, out[2].opacity);
  }
}
