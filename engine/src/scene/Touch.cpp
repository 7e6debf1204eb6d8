/*
 * Routes each touch, from start to end, to the listeners that claimed it. began gathers listeners
 * front to back, offers the touch to the one-by-one kind and then, unless it was swallowed, to the
 * all-at-once kind, and stores the claims under the touch id. Later phases go through deliver to
 * those claims alone, each rechecked because handlers may have changed the scene. Claims hold weak
 * references, so they do not keep a node alive.
 */
#include "engine/Touch.h"

#include "engine/Node.h"

namespace engine {

std::shared_ptr<TouchListenerOneByOne> TouchListenerOneByOne::create() {
  return std::make_shared<TouchListenerOneByOne>();
}
std::shared_ptr<TouchListenerAllAtOnce> TouchListenerAllAtOnce::create() {
  return std::make_shared<TouchListenerAllAtOnce>();
}

namespace {

struct Target {
  std::shared_ptr<Node> node;
  std::shared_ptr<TouchListener> listener;
};

// Front-most first: the reverse of drawing order.
void collect(Node& node, std::vector<Target>& out) {
  // A hidden node shuts out its whole subtree, while a paused one loses only its own listeners and
  // its children are still visited.
  if (!node.isVisible()) return;
  const auto& children = node.getChildren();
  auto it = children.rbegin();
  for (; it != children.rend() && (*it)->getLocalZOrder() >= 0; ++it) collect(**it, out);
  if (!node.isPaused()) {
    // The strong references keep node and listener alive while earlier handlers run, even if those
    // remove them from the tree.
    for (auto& l : node.getTouchListeners())
      if (l->isEnabled()) out.push_back({node.shared_from_this(), l});
  }
  for (; it != children.rend(); ++it) collect(**it, out);
}

bool stillLive(const std::shared_ptr<Node>& node, const std::shared_ptr<TouchListener>& listener) {
  return node && listener && listener->isEnabled() && !node->isPaused() && listener->getOwner() == node.get();
}

}  // namespace

void TouchDispatcher::began(int id, Vec2 at, Node* root) {
  if (touches.count(id)) cancelled(id, at);  // a lost end; start afresh
  if (!root) return;
  Active active;
  active.touch = std::make_shared<Touch>(id, at);
  Touch* touch = active.touch.get();
  std::vector<Target> targets;
  collect(*root, targets);

  bool swallowed = false;
  for (auto& t : targets) {
    if (t.listener->getKind() != TouchListener::Kind::OneByOne) continue;
    auto* one = static_cast<TouchListenerOneByOne*>(t.listener.get());
    // Without an onTouchBegan handler a one-by-one listener cannot claim, so it gets no later
    // phases either.
    if (!one->onTouchBegan || !stillLive(t.node, t.listener)) continue;
    if (one->onTouchBegan(touch)) {
      active.claims.push_back({t.node, t.listener});
      if (one->swallowTouches) {
        swallowed = true;
        // Swallowing ends the search for both kinds; a claim without it lets listeners further
        // back claim the same touch too.
        break;
      }
    }
  }
  if (!swallowed) {
    const std::vector<Touch*> list{touch};
    for (auto& t : targets) {
      if (t.listener->getKind() != TouchListener::Kind::AllAtOnce) continue;
      auto* all = static_cast<TouchListenerAllAtOnce*>(t.listener.get());
      if (!stillLive(t.node, t.listener)) continue;
      // This kind claims without being asked, so a listener with no began handler still gets moves
      // and the end.
      active.claims.push_back({t.node, t.listener});
      if (all->onTouchesBegan) all->onTouchesBegan(list);
    }
  }
  // With no claims nothing is stored, and deliver drops later events for this id.
  if (!active.claims.empty()) touches[id] = std::move(active);
}

void TouchDispatcher::deliver(int id, Vec2 at, Phase phase) {
  auto found = touches.find(id);
  if (found == touches.end()) return;
  // Held copies: a handler may start, end or cancel touches, this one included.
  std::shared_ptr<Touch> touch = found->second.touch;
  std::vector<Claim> claims = found->second.claims;
  // Erased before the handlers run, so a handler that starts a new touch with the same id does not
  // have it removed afterwards.
  if (phase != Phase::Moved) touches.erase(found);
  touch->moveTo(at);
  const std::vector<Touch*> list{touch.get()};
  for (auto& claim : claims) {
    auto node = claim.node.lock();
    auto listener = claim.listener.lock();
    if (!stillLive(node, listener)) continue;
    if (listener->getKind() == TouchListener::Kind::OneByOne) {
      auto* one = static_cast<TouchListenerOneByOne*>(listener.get());
      // The handler is copied, so it may reassign the listener's callbacks while it runs.
      auto handler = phase == Phase::Moved ? one->onTouchMoved : phase == Phase::Ended ? one->onTouchEnded : one->onTouchCancelled;
      if (handler) handler(touch.get());
    } else {
      auto* all = static_cast<TouchListenerAllAtOnce*>(listener.get());
      auto handler = phase == Phase::Moved ? all->onTouchesMoved : phase == Phase::Ended ? all->onTouchesEnded : all->onTouchesCancelled;
      if (handler) handler(list);
    }
  }
}

void TouchDispatcher::moved(int id, Vec2 at) { deliver(id, at, Phase::Moved); }
void TouchDispatcher::ended(int id, Vec2 at) { deliver(id, at, Phase::Ended); }
void TouchDispatcher::cancelled(int id, Vec2 at) { deliver(id, at, Phase::Cancelled); }

void TouchDispatcher::cancelAll() {
  // cancelled erases from `touches`, so ids and positions are collected before any is cancelled.
  std::vector<std::pair<int, Vec2>> ids;
  for (auto& [id, active] : touches) ids.push_back({id, active.touch->getLocation()});
  for (auto& [id, at] : ids) cancelled(id, at);
}

}  // namespace engine
