#pragma once
// A layer drawn once and then shown as one picture: its children are drawn into an image the
// size of the part of the output they cover, and every frame after only copies that image,
// until what they show changes. For what stays the same for long stretches (a board's cells
// over the screen's background, a dial's needle between two moves): many translucent images,
// or one turned image, then cost one plain copy a frame.
//
// The picture is drawn again by itself when a node in the layer moves, turns, scales, fades,
// is tinted, hidden or shown, changes its image, comes or goes, when the layer moves on the
// output, and on a new renderer or output size. What else a child draws (a label's text) is
// not watched: call invalidate() after changing it.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Node.h"

namespace engine {

class BakedLayer : public Node {
 public:
  enum class Backing {
    // The children cover the picture's area with opaque pixels (a background drawn first):
    // they are drawn over black, as on a freshly cleared output, and the picture is copied
    // without blending. Shown faded, the layer draws its children one by one instead.
    Opaque,
    // Children that do not overlap one another (one turned image): each pixel is kept as
    // the child gives it, and the picture is blended over whatever lies beneath.
    Translucent,
  };

  static std::shared_ptr<BakedLayer> create(Backing backing);
  explicit BakedLayer(Backing backing);
  ~BakedLayer() override;

  // The picture is drawn again at the next frame.
  void invalidate() {
    stale = true;
    markDirty(this);
  }
  // Off: the children are drawn one by one every frame, as by a plain node (to compare the
  // two ways, or where a picture would not pay). Turned on again, the picture kept is shown
  // if it still matches what the children show.
  void setBaking(bool on);
  bool isBaking() const { return baking; }
  // No picture yet, or one that is drawn again the next time the layer shows.
  bool isStale() const { return stale || !picture; }
  Backing getBacking() const { return backing; }
  // How many times the picture has been drawn.
  std::uint64_t getBakeCount() const { return bakes; }
  // On: once the picture is drawn, the renderer lets go of the images drawn into it that
  // nothing else on the output drew in that frame (a picture that never changes, such as a
  // background under the board); drawn again, the picture has them decoded again.
  void setLetsGoOfImages(bool on) { letsGo = on; }
  // The picture's size in output pixels (what its children cover there); zero while it has none.
  Size getPictureSize() const;

  void visit(RenderContext& context, const Affine& parentToScreen, std::uint8_t parentOpacity) override;

 private:
  struct Picture;
  // Everything the children would draw with, in drawing order, and the output pixels they
  // cover; false when nothing of them shows.
  void describe(const Node& node, const Affine& toScreen, std::uint8_t opacity, bool isRoot);
  bool bake(RenderContext& context, const Affine& toScreen, std::uint8_t shown);
  void show(RenderContext& context, const Affine& parentToScreen, std::uint8_t parentOpacity);
  void drawChildren(RenderContext& context, const Affine& toScreen, std::uint8_t shown);

  Backing backing;
  bool baking = true;
  bool stale = true;
  bool letsGo = false;
  std::uint64_t bakes = 0;
  std::unique_ptr<Picture> picture;
  std::vector<std::uint32_t> drawnWith;  // the description the picture was drawn from
  std::vector<std::uint32_t> now;        // this frame's, kept to spare an allocation
  std::vector<Node*> images;             // the children with an image, as last described
  float left = 0, top = 0, right = 0, bottom = 0;  // their bounds on the output, this frame
};

}  // namespace engine
