#pragma once
// The director: the design area, the scene stack with replace, push and pop (cut or fade),
// and one frame of the game: scheduled callbacks, actions, HTTP completions, scene changes.
// Back ends feed it touches and draw what it holds.

#include <memory>
#include <vector>

#include "engine/Focus.h"
#include "engine/Geometry.h"
#include "engine/Keys.h"
#include "engine/Scene.h"
#include "engine/Touch.h"

namespace engine {

class RenderContext;

class Director {
 public:
  static Director& shared();
  Director();
  ~Director();
  Director(const Director&) = delete;
  Director& operator=(const Director&) = delete;

  // Design resolution: stretched over an output of about its shape, else fitted undistorted
  // between bars (the back end's drawing and input share one fit).
  // Also tells the image decoder the scale the running back end's output will want images at,
  // so the first screen's images are decoded at that size.
  void setDesignResolution(Size size);
  // Before a back end runs: the size in pixels its output will have, so that the images asked
  // for from now on are decoded at the size that output wants (a window whose size was given,
  // starting). Needs the design resolution; the back end's own output decides from then on.
  void expectOutputSize(Size pixels);
  Size getDesignSize() const { return design; }
  Size getVisibleSize() const { return design; }
  Vec2 getVisibleOrigin() const { return {}; }

  // Scenes. Changes asked for during a frame happen at the end of that frame's update; the
  // scene left stays alive until the frame is over. fadeSeconds 0 = cut.
  void runWithScene(std::shared_ptr<Scene> scene);
  void replaceScene(std::shared_ptr<Scene> scene, float fadeSeconds = 0);
  void pushScene(std::shared_ptr<Scene> scene, float fadeSeconds = 0);
  void popScene(float fadeSeconds = 0);
  Scene* getRunningScene() const;
  std::size_t getSceneCount() const { return stack.size(); }
  bool isInTransition() const { return fade.active; }

  // The frame loop: stopped, it runs no update and draws nothing (application background).
  void stopAnimation();
  void startAnimation();
  bool isAnimating() const { return animating; }
  void setAnimationInterval(double seconds) { interval = seconds > 0 ? seconds : 1.0 / 60; }
  double getAnimationInterval() const { return interval; }

  // One frame of dt seconds.
  void update(double dt);
  // Draws the running scene (or the fade) and the dialog where they changed since the last
  // frame: the whole frame after a scene change, during a fade, on an output that does not
  // keep its last frame or changed size, or when most of it changed; otherwise only the parts
  // of the output where nodes moved, changed, came or went, over what it still shows. False
  // when nothing changed on the output: nothing was drawn, and there is nothing new to show.
  bool render(RenderContext& context);
  // Something changed since the last frame (it may lie outside what is shown).
  bool needsRedraw() const;
  // Nothing runs: no actions, no scheduled callbacks, no fade, no transfers, no pending change.
  bool isIdle() const;
  // Seconds until the next frame has work: 0 while anything animates, fades, or waits to be
  // delivered; else until the next scheduled callback falls due (or, when others fall due a
  // few milliseconds after it, the last of those); a large value when none is.
  double secondsUntilWork() const;

  // What the frames drew, for tests and benchmarks.
  struct RedrawCounts {
    std::uint64_t frames = 0;     // frames that drew anything
    std::uint64_t whole = 0;      // of them, frames drawn whole
    std::uint64_t drawCalls = 0;  // images and fills handed to the renderer
    std::uint64_t nodeVisits = 0;  // nodes visited to measure and draw them
  };
  const RedrawCounts& getRedrawCounts() const { return counts; }
  // The parts of the output the last frame drew, in pixels from the top-left.
  const std::vector<Rect>& getLastRedrawn() const { return redrawn; }

  // Touches in design units from the back end; routed to the dialog when one is up.
  void touchBegan(int id, Vec2 at);
  void touchMoved(int id, Vec2 at);
  void touchEnded(int id, Vec2 at);
  void touchCancelled(int id, Vec2 at);
  TouchDispatcher& getTouchDispatcher() { return touches; }

  // The back key (Esc, the mouse's back button): a dialog on screen is answered with its first
  // button (the cancel of every two-button dialog, the only button of the others); otherwise
  // the running scene's back handler runs. Ignored during a fade or while stopped. True when
  // something took it.
  bool backPressed();
  // The mouse wheel over a design point: the top-most scroll view under it that takes touches
  // scrolls by `lines` notches (positive: the content moves down, as wheeling up does). True
  // when a view scrolled.
  bool wheelScrolled(Vec2 at, float lines);
  // A key from the keyboard or a pad. With a dialog up, its buttons take the focus and Back
  // answers it. Otherwise the running scene's key handler has it first; then arrows, Tab and
  // Shift+Tab move the focus over the buttons the scene's focus scope allows, Confirm presses
  // the focused one, PageUp and PageDown scroll the screen's scroll view, and Back does what
  // backPressed does. A focus not yet shown only appears on its first key. Ignored during a
  // fade or while stopped; true when something took it.
  bool keyPressed(Key key);
  // Whether the keys were used since the last touch or click.
  bool isUsingKeys() const { return usingKeys; }
  FocusRing& getFocus() { return focusRing; }
  // The button the keys point at now (in the dialog, else in the scene's focus scope); null
  // when none does.
  Button* getFocusedButton() const { return focusRing.focused(focusRoot()); }

  std::uint64_t getFrameCount() const { return frames; }
  double getTotalTime() const { return totalTime; }  // game time, seconds

  // Asks the loop to end after this frame.
  void end() { ending = true; }
  bool isEnding() const { return ending; }

  // Drops every scene, action, schedule, dialog and touch (between tests).
  void reset();

 private:
  struct Change {
    enum Kind { Replace, Push, Pop } kind;
    std::shared_ptr<Scene> scene;
    float fadeSeconds;
  };
  struct Fade {
    bool active = false;
    bool swapped = false;
    double duration = 0, elapsed = 0;
    std::shared_ptr<Scene> from;  // shown during the first half
    Change change{Change::Replace, nullptr, 0};
  };
  void applyChanges();
  void apply(const Change& change);
  void finishSwap(const Change& change);
  void stepFade(double dt);
  void setTop(std::shared_ptr<Scene> scene);
  // The parts of the output (pixels) that changed; false when so much did that the frame is
  // better drawn whole.
  bool changedParts(RenderContext& context, Node* shown, Node* dialog, std::vector<Rect>& parts) const;
  void drawScene(RenderContext& context, Node* shown, Node* dialog);
  // The first half of a fade: the scene going is drawn once into a picture and shown darker
  // each frame (again only when it changes), and the scene coming is drawn unseen beneath it
  // over the frames after the first, so the frame it first shows in costs no more than any
  // other. False when the renderer
  // cannot keep a picture: the frame is then drawn as any other. `fromOutput`: the output holds
  // the scene going as it stands, and the picture is copied from it.
  bool drawFadingOut(RenderContext& context, Node* dialog, bool goingChanged, bool fromOutput);
  void drawParts(RenderContext& context, const std::vector<Rect>& parts, Node* shown, Node* dialog);
  // One step of drawing the scene coming in under a fade's dark half: one of its pictures
  // that is not drawn yet, or, once none is left, the whole scene.
  void drawComingUnseen(RenderContext& context);
  Scene* comingScene() const;
  double fadeDarkness() const;
  // Where the focus lives now: the dialog, else the running scene's focus scope.
  Node* focusRoot() const;

  Size design{1080, 1920};
  std::vector<std::shared_ptr<Scene>> stack;
  std::vector<Change> pending;
  Fade fade;
  TouchDispatcher touches;
  FocusRing focusRing;
  bool usingKeys = false;
  bool animating = true;
  bool ending = false;
  double interval = 1.0 / 60;
  std::uint64_t frames = 0;
  double totalTime = 0;
  RedrawCounts counts;
  std::vector<Rect> redrawn;
  struct FadePicture;
  std::unique_ptr<FadePicture> fadePicture;  // while a fade's first half is drawn
  struct Output {
    std::uint64_t generation = 0;
    int width = 0, height = 0;
  } drawnOn;  // where the last frame was drawn
};

}  // namespace engine
