/*
 * Turns the JSON text of a scene into a tree of nodes, or lists the image files such a text names
 * without building anything. load reads the file and passes it to loadFromText, which checks the
 * header fields and hands the root to a Builder that recurses through the children. The Builder's
 * field readers leave a default alone when a field is absent and record a fault when it is
 * malformed. One fault discards the whole tree: the caller gets null and the log gets the place
 * and the reason. The image listing is lenient instead and skips whatever it cannot use.
 */
#include "engine/SceneReader.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/Button.h"
#include "engine/Json.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/ScrollView.h"
#include "engine/Sprite.h"

namespace engine {

namespace {

using Value = rapidjson::Value;

// A fault found while building: where and what. Building stops at the first one.
struct Fault {
  // A slash path of names, with the index for a node that has none: "/Canvas/[2]" is the third
  // child of Canvas. It is empty for an unnamed root.
  std::string path;
  std::string what;
};

// Builds one tree and remembers the first fault met on the way. The fault is never cleared, so
// each load makes its own Builder.
class Builder {
 public:
  // Judged by the reason and not by the path, because a fault at an unnamed root has an empty
  // path.
  bool failed() const { return !fault.what.empty(); }
  Fault fault;

  Node::Ptr build(const Value& v, const std::string& parentPath, std::size_t index, bool isRoot);

 private:
  // The false result lets a reader report and leave in one statement. Later calls keep the first
  // fault, so callers further up cannot cover the original cause.
  bool fail(const std::string& path, const std::string& what) {
    if (!failed()) fault = {path, what};
    return false;
  }
  // The contract of the readers from here to colour: an absent key returns true and leaves out
  // untouched, so the caller's initial value is the default. A wrong type or range returns false
  // with the fault recorded, and out is not changed then either.
  bool number(const Value& o, const char* key, const std::string& path, float& out, float min = -1e9f, float max = 1e9f);
  bool integer(const Value& o, const char* key, const std::string& path, int& out, int min, int max);
  bool boolean(const Value& o, const char* key, const std::string& path, bool& out);
  bool string(const Value& o, const char* key, const std::string& path, std::string& out);
  bool pair(const Value& o, const char* key, const std::string& path, Vec2& out, bool allowThird = false, float* third = nullptr);
  bool colour(const Value& o, const char* key, const std::string& path, Color4B& out, bool allowAlpha);
  // Applies the fields shared by every kind; the node must already exist.
  bool common(Node& node, const Value& v, const std::string& path);
  bool fields(const Value& v, const std::string& path, const std::string& kind);
};

// "kind", "name" and "children" are accepted here but read by build itself; common handles the
// others.
const std::set<std::string> kCommonFields = {"kind", "name", "position", "anchor", "size", "scale", "rotation",
                                             "opacity", "color", "visible", "zOrder", "tag", "children"};
// The keys double as the list of known kinds. A new kind needs both an entry here and a branch in
// build: with the entry alone it would fall through to the last branch and become a scroll view.
const std::map<std::string, std::set<std::string>> kKindFields = {
    {"scene", {}},
    {"node", {}},
    {"layer", {}},
    {"sprite", {"image", "frame"}},
    {"label", {"text", "font", "fontSize", "textColor", "outline", "outlineColor", "width", "height", "lineHeight", "align", "verticalAlign"}},
    {"button", {"normal", "pressed", "disabled", "imageSource", "title", "titleFont", "titleFontSize", "titleColor",
                "enabled", "swallowTouches"}},
    {"scrollView", {"direction", "innerSize", "clipping"}},
};

bool Builder::number(const Value& o, const char* key, const std::string& path, float& out, float min, float max) {
  auto it = o.FindMember(key);
  if (it == o.MemberEnd()) return true;
  // Whole numbers pass as well as fractions: both 32 and 32.5 are good font sizes.
  if (!it->value.IsNumber()) return fail(path, std::string("field \"") + key + "\" must be a number");
  const double d = it->value.GetDouble();
  // Both bounds are inclusive and are tested on the double, before narrowing to float can round
  // the value.
  if (d < min || d > max) return fail(path, std::string("field \"") + key + "\" is out of range");
  out = float(d);
  return true;
}

bool Builder::integer(const Value& o, const char* key, const std::string& path, int& out, int min, int max) {
  auto it = o.FindMember(key);
  if (it == o.MemberEnd()) return true;
  // IsInt refuses a number written with a fraction, so 255.0 is a fault where 255 is not. It is
  // tested first because GetInt needs a value that holds an int.
  if (!it->value.IsInt() || it->value.GetInt() < min || it->value.GetInt() > max)
    return fail(path, std::string("field \"") + key + "\" must be an integer from " + std::to_string(min) + " to " +
                          std::to_string(max));
  out = it->value.GetInt();
  return true;
}

bool Builder::boolean(const Value& o, const char* key, const std::string& path, bool& out) {
  auto it = o.FindMember(key);
  if (it == o.MemberEnd()) return true;
  if (!it->value.IsBool()) return fail(path, std::string("field \"") + key + "\" must be true or false");
  out = it->value.GetBool();
  return true;
}

bool Builder::string(const Value& o, const char* key, const std::string& path, std::string& out) {
  auto it = o.FindMember(key);
  if (it == o.MemberEnd()) return true;
  if (!it->value.IsString()) return fail(path, std::string("field \"") + key + "\" must be a string");
  out.assign(it->value.GetString(), it->value.GetStringLength());
  return true;
}

// Reads two numbers into out. With allowThird a third is accepted too and goes to *third, which
// keeps its value when the array has only two.
bool Builder::pair(const Value& o, const char* key, const std::string& path, Vec2& out, bool allowThird, float* third) {
  auto it = o.FindMember(key);
  if (it == o.MemberEnd()) return true;
  const Value& a = it->value;
  const unsigned most = allowThird ? 3 : 2;
  const std::string shape = allowThird ? "[x, y] or [x, y, z]" : "a pair of numbers";
  if (!a.IsArray() || a.Size() < 2 || a.Size() > most) return fail(path, std::string("field \"") + key + "\" must be " + shape);
  // Every element is checked before out is written, so a bad second number does not leave a
  // half-read pair.
  for (auto& e : a.GetArray())
    if (!e.IsNumber()) return fail(path, std::string("field \"") + key + "\" must hold numbers");
  out = Vec2(float(a[0].GetDouble()), float(a[1].GetDouble()));
  if (third && a.Size() == 3) *third = float(a[2].GetDouble());
  return true;
}

// Channels are whole numbers from 0 to 255. With allowAlpha false a fourth entry is a fault, not
// something dropped in silence.
bool Builder::colour(const Value& o, const char* key, const std::string& path, Color4B& out, bool allowAlpha) {
  auto it = o.FindMember(key);
  if (it == o.MemberEnd()) return true;
  const Value& a = it->value;
  if (!a.IsArray() || a.Size() < 3 || a.Size() > (allowAlpha ? 4u : 3u))
    return fail(path, std::string("field \"") + key + "\" must be [r, g, b]" + (allowAlpha ? " or [r, g, b, a]" : ""));
  // Alpha starts opaque, so [255, 0, 0] becomes (255, 0, 0, 255). The size check above keeps the
  // loop within these four slots.
  int c[4] = {0, 0, 0, 255};
  for (unsigned i = 0; i < a.Size(); ++i) {
    if (!a[i].IsInt() || a[i].GetInt() < 0 || a[i].GetInt() > 255)
      return fail(path, std::string("field \"") + key + "\" must hold integers from 0 to 255");
    c[i] = a[i].GetInt();
  }
  out = Color4B(std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), std::uint8_t(c[3]));
  return true;
}

bool Builder::fields(const Value& v, const std::string& path, const std::string& kind) {
  // at() throws for a kind that is not in the table, so build must check the kind before it calls
  // this.
  const auto& own = kKindFields.at(kind);
  for (auto& m : v.GetObject()) {
    const std::string key(m.name.GetString(), m.name.GetStringLength());
    // An unknown field is a fault rather than ignored: a misspelt "postion" stops the load instead
    // of leaving the node quietly in its default place.
    if (!kCommonFields.count(key) && !own.count(key))
      return fail(path, "field \"" + key + "\" is not known for a " + kind);
  }
  return true;
}

// Reads the shared fields into locals first and then applies them. Apart from the size, the
// setters run whether or not the field was present, so the defaults below are what a node ends up
// with.
bool Builder::common(Node& node, const Value& v, const std::string& path) {
  // Position, depth, anchor and size default to what the fresh node already has, which can differ
  // by kind. The other fields start from fixed values, whatever the node's constructor chose.
  Vec2 p = node.getPosition(), a = node.getAnchorPoint(), size(node.getContentSize().width, node.getContentSize().height);
  float z = node.getPositionZ(), rotation = 0;
  int opacity = 255, zOrder = 0, tag = -1;
  bool visible = true;
  Color4B c(255, 255, 255, 255);
  // The chain stops at the first bad field, before any setter has run.
  if (!pair(v, "position", path, p, true, &z) || !pair(v, "anchor", path, a) || !pair(v, "size", path, size) ||
      !number(v, "rotation", path, rotation) || !integer(v, "opacity", path, opacity, 0, 255) ||
      !integer(v, "zOrder", path, zOrder, -100000, 100000) || !integer(v, "tag", path, tag, -1, 1 << 30) ||
      !boolean(v, "visible", path, visible) || !colour(v, "color", path, c, false))
    return false;
  if (auto it = v.FindMember("scale"); it != v.MemberEnd()) {
    // One number is a single scale for the node; an array gives x and y apart.
    if (it->value.IsNumber()) {
      node.setScale(float(it->value.GetDouble()));
    } else {
      Vec2 s;
      if (!pair(v, "scale", path, s)) return fail(path, "field \"scale\" must be a number or [sx, sy]");
      node.setScale(s.x, s.y);
    }
  }
  node.setPosition(p);
  node.setPositionZ(z);
  node.setAnchorPoint(a);
  // Without the field the node's content size is left alone, instead of being set again to the
  // same numbers.
  if (v.HasMember("size")) node.setContentSize({size.x, size.y});
  node.setRotation(rotation);
  node.setOpacity(std::uint8_t(opacity));
  node.setLocalZOrder(zOrder);
  node.setTag(tag);
  node.setVisible(visible);
  // Only three channels are passed on; transparency comes from "opacity", which is why "color" is
  // read without alpha.
  node.setColor({c.r, c.g, c.b});
  return true;
}

// Checks one node's JSON, creates it, applies its fields and then builds its children. A null
// result means that fault holds the place and the reason; parentPath and index serve only to name
// that place.
Node::Ptr Builder::build(const Value& v, const std::string& parentPath, std::size_t index, bool isRoot) {
  // The index stands in until the name is known, so that a fault in the value itself or in its
  // "name" can still be located.
  std::string path = parentPath + "/[" + std::to_string(index) + "]";
  if (!v.IsObject()) {
    fail(path, "a node must be an object");
    return nullptr;
  }
  // Only the root may leave out "kind". It may also state another kind, which passes here and is
  // turned down by loadFromText once the tree is built.
  std::string name, kind = isRoot ? "scene" : "";
  if (!string(v, "name", path, name)) return nullptr;
  // Read before the other fields, so their faults and the children's paths carry the name. A child
  // called Title below /Canvas changes from "/Canvas/[0]" to "/Canvas/Title".
  if (!name.empty()) path = parentPath + "/" + name;
  else if (isRoot) path = "";  // an unnamed root: its children read /Canvas/...
  if (!string(v, "kind", path, kind)) return nullptr;
  // An empty string is treated like an absent field.
  if (kind.empty()) {
    fail(path, "field \"kind\" is missing");
    return nullptr;
  }
  // A scene is accepted as the root only; nested in another node it counts as an unknown kind.
  if (!kKindFields.count(kind) || (kind == "scene" && !isRoot)) {
    fail(path, "unknown kind \"" + kind + "\"");
    return nullptr;
  }
  if (!fields(v, path, kind)) return nullptr;

  Node::Ptr node;
  if (kind == "scene") {
    node = Scene::create();
  } else if (kind == "node") {
    node = Node::create();
  } else if (kind == "layer") {
    node = Layer::create();
  } else if (kind == "sprite") {
    std::string image, frame;
    if (!string(v, "image", path, image) || !string(v, "frame", path, frame)) return nullptr;
    // Giving neither is allowed: the sprite is then created without a picture.
    if (!image.empty() && !frame.empty()) {
      fail(path, "a sprite takes \"image\" or \"frame\", not both");
      return nullptr;
    }
    auto sprite = Sprite::create();
    if (!image.empty()) sprite->setTexture(image);  // a missing image is logged and drawn as nothing
    if (!frame.empty()) sprite->setSpriteFrame(frame);
    node = sprite;
  } else if (kind == "label") {
    std::string text, font, align = "left", valign = "top";
    float fontSize = 32, width = 0, height = 0, lineHeight = 0, outline = 0;
    // White text and a black outline by default; the outline colour has no effect while the
    // outline width stays 0.
    Color4B textColour(255, 255, 255, 255), outlineColour(0, 0, 0, 255);
    if (!string(v, "text", path, text) || !string(v, "font", path, font) ||
        !number(v, "fontSize", path, fontSize, 1, 1000) || !number(v, "width", path, width, 0) ||
        !number(v, "height", path, height, 0) || !number(v, "lineHeight", path, lineHeight, 0) ||
        !string(v, "align", path, align) || !string(v, "verticalAlign", path, valign) ||
        !colour(v, "textColor", path, textColour, true) || !number(v, "outline", path, outline, 0, 100) ||
        !colour(v, "outlineColor", path, outlineColour, true))
      return nullptr;
    const std::map<std::string, TextHAlign> hs = {{"left", TextHAlign::Left}, {"center", TextHAlign::Center}, {"right", TextHAlign::Right}};
    const std::map<std::string, TextVAlign> vs = {{"top", TextVAlign::Top}, {"center", TextVAlign::Center}, {"bottom", TextVAlign::Bottom}};
    // Checked here because at() below would throw for a word outside the table. The match is
    // exact, so "Left" is refused.
    if (!hs.count(align)) {
      fail(path, "field \"align\" must be \"left\", \"center\" or \"right\"");
      return nullptr;
    }
    if (!vs.count(valign)) {
      fail(path, "field \"verticalAlign\" must be \"top\", \"center\" or \"bottom\"");
      return nullptr;
    }
    auto label = Label::create(text, font, fontSize);
    label->setTextColor(textColour);
    if (outline > 0) label->setOutline(outline, outlineColour);
    label->setLineHeight(lineHeight);
    label->setAlignment(hs.at(align), vs.at(valign));
    label->setDimensions(width, height);
    node = label;
  } else if (kind == "button") {
    std::string normal, pressed, disabled, source = "file", title, titleFont;
    float titleSize = 40;
    bool enabled = true, swallow = true;
    Color4B titleColour(255, 255, 255, 255);
    // Every button field is checked before the button is created, including the title fields that
    // may go unused below.
    if (!string(v, "normal", path, normal) || !string(v, "pressed", path, pressed) ||
        !string(v, "disabled", path, disabled) || !string(v, "imageSource", path, source) ||
        !string(v, "title", path, title) || !string(v, "titleFont", path, titleFont) ||
        !number(v, "titleFontSize", path, titleSize, 1, 1000) || !colour(v, "titleColor", path, titleColour, false) ||
        !boolean(v, "enabled", path, enabled) || !boolean(v, "swallowTouches", path, swallow))
      return nullptr;
    if (source != "file" && source != "atlas") {
      fail(path, "field \"imageSource\" must be \"file\" or \"atlas\"");
      return nullptr;
    }
    auto button = Button::create(normal, pressed, disabled, source == "atlas" ? ImageSource::Atlas : ImageSource::File);
    // The title label is touched only when the file names a title or a font. "titleFontSize" and
    // "titleColor" take effect together with one of these.
    if (v.HasMember("title") || v.HasMember("titleFont")) {
      button->getTitleLabel()->setFont(titleFont, titleSize);
      button->setTitleText(title);
      button->setTitleColor({titleColour.r, titleColour.g, titleColour.b});
    }
    button->setEnabled(enabled);
    button->setSwallowTouches(swallow);
    node = button;
  } else {  // scrollView
    std::string direction = "vertical";
    // Read here only to find faults before the view is created; the value is applied further down,
    // after common.
    Vec2 innerSize;
    bool clipping = true;
    if (!string(v, "direction", path, direction) || !pair(v, "innerSize", path, innerSize) ||
        !boolean(v, "clipping", path, clipping))
      return nullptr;
    const std::map<std::string, ScrollDirection> ds = {
        {"vertical", ScrollDirection::Vertical}, {"horizontal", ScrollDirection::Horizontal}, {"both", ScrollDirection::Both}};
    if (!ds.count(direction)) {
      fail(path, "field \"direction\" must be \"vertical\", \"horizontal\" or \"both\"");
      return nullptr;
    }
    auto view = ScrollView::create();
    view->setDirection(ds.at(direction));
    view->setClippingEnabled(clipping);
    node = view;
  }
  // The name is what loadFromText later searches for when it looks for "Canvas".
  node->setName(name);
  if (!common(*node, v, path)) return nullptr;
  // Set after common, so the view already has its own size from the file. This second read cannot
  // fail, as the same field passed the check above; when it is absent a default Vec2 is used.
  if (kind == "scrollView") {
    Vec2 innerSize;
    pair(v, "innerSize", path, innerSize);
    static_cast<ScrollView&>(*node).setInnerContainerSize({innerSize.x, innerSize.y});
  }

  if (auto it = v.FindMember("children"); it != v.MemberEnd()) {
    if (!it->value.IsArray()) {
      fail(path, "field \"children\" must be an array");
      return nullptr;
    }
    std::size_t i = 0;
    for (auto& childValue : it->value.GetArray()) {
      // Children are built depth first in file order, and path is by now this node's final path.
      // The index counts every entry from 0, named or not.
      auto child = build(childValue, path, i++, false);
      // The null passes up through each level of the recursion, and the shared pointers free the
      // nodes built so far.
      if (!child) return nullptr;
      // common has already set the child's order; it is handed over again because addChild takes
      // one as an argument.
      node->addChild(child, child->getLocalZOrder());
    }
  }
  return node;
}

}  // namespace

// The size cap applies while the file is read, and again in loadFromText for text that comes from
// elsewhere. The path also serves as the name in log messages.
std::shared_ptr<Scene> SceneReader::load(const std::string& relativePath) {
  std::string text, error;
  if (!Json::readAssetText(relativePath, text, error, maximumFileBytes)) {
    log("scene reader: %s", error.c_str());
    return nullptr;
  }
  return loadFromText(text, relativePath);
}

std::shared_ptr<Scene> SceneReader::loadFromText(const std::string& text, const std::string& fileName) {
  rapidjson::Document doc;
  std::string error;
  // The depth cap also bounds the builder's recursion over children.
  if (!Json::parse(text, fileName, doc, error, {maximumFileBytes, maximumDepth})) {
    log("scene reader: %s", error.c_str());
    return nullptr;
  }
  if (!doc.IsObject()) {
    log("scene reader: %s: the file must hold one object", fileName.c_str());
    return nullptr;
  }
  auto format = doc.FindMember("format");
  if (format == doc.MemberEnd() || !format->value.IsString() || std::string(format->value.GetString()) != "nibblebox-scene") {
    log("scene reader: %s: field \"format\" must be \"nibblebox-scene\"", fileName.c_str());
    return nullptr;
  }
  auto version = doc.FindMember("version");
  // Must be the integer 1; neither "1" nor 1.0 is accepted.
  if (version == doc.MemberEnd() || !version->value.IsInt() || version->value.GetInt() != 1) {
    log("scene reader: %s: field \"version\" must be 1", fileName.c_str());
    return nullptr;
  }
  auto rootValue = doc.FindMember("root");
  if (rootValue == doc.MemberEnd()) {
    log("scene reader: %s: field \"root\" is missing", fileName.c_str());
    return nullptr;
  }
  Builder builder;
  // The empty parent path makes the root's children start at "/". A root that is not an object is
  // reported as "/[0]", since its name was never read.
  auto root = builder.build(rootValue->value, "", 0, true);
  if (!root) {
    log("scene reader: %s: %s: %s", fileName.c_str(), builder.fault.path.empty() ? "/" : builder.fault.path.c_str(),
        builder.fault.what.c_str());
    return nullptr;
  }
  // build accepts a root that states another kind, such as "node"; the failed cast catches it
  // here.
  auto scene = std::dynamic_pointer_cast<Scene>(root);
  if (!scene) {
    log("scene reader: %s: /: the root must be of kind \"scene\"", fileName.c_str());
    return nullptr;
  }
  if (!scene->getChildByName("Canvas")) {
    log("scene reader: %s: %s: no child named \"Canvas\"", fileName.c_str(),
        scene->getName().empty() ? "/" : ("/" + scene->getName()).c_str());
    return nullptr;
  }
  return scene;
}

namespace {

// Gathers the image files below a node: a sprite's "image", a button's three images unless they
// come from the texture sheet. The parser's depth cap bounds the recursion.
void gatherImages(const Value& node, std::vector<std::string>& images) {
  // Nothing is reported from here on: entries of the wrong type are passed over, so a text that
  // loadFromText refuses can still yield names.
  if (!node.IsObject()) return;
  auto add = [&](const char* key) {
    auto it = node.FindMember(key);
    if (it == node.MemberEnd() || !it->value.IsString() || it->value.GetStringLength() == 0) return;
    std::string name(it->value.GetString(), it->value.GetStringLength());
    // Each file is listed once, in the order first met: a button with the same picture for
    // "normal" and "pressed" adds one entry.
    if (std::find(images.begin(), images.end(), name) == images.end()) images.push_back(std::move(name));
  };
  auto kind = node.FindMember("kind");
  // A node without a usable kind adds no image of its own, but its children are still visited.
  const std::string kindName = kind != node.MemberEnd() && kind->value.IsString() ? kind->value.GetString() : "";
  if (kindName == "sprite") add("image");
  if (kindName == "button") {
    auto source = node.FindMember("imageSource");
    // Only the exact word "atlas" leaves the images out. An absent source counts as files, which
    // matches the default in build.
    const bool atlas = source != node.MemberEnd() && source->value.IsString() && std::string(source->value.GetString()) == "atlas";
    if (!atlas)
      for (const char* key : {"normal", "pressed", "disabled"}) add(key);
  }
  auto children = node.FindMember("children");
  if (children == node.MemberEnd() || !children->value.IsArray()) return;
  for (const auto& child : children->value.GetArray()) gatherImages(child, images);
}

}  // namespace

std::vector<std::string> SceneReader::imagesOf(const std::string& relativePath) {
  std::string text, error;
  // A file that cannot be read gives an empty list without a log line, so the caller cannot tell
  // it from a scene without images.
  if (!Json::readAssetText(relativePath, text, error, maximumFileBytes)) return {};
  return imagesInText(text);
}

std::vector<std::string> SceneReader::imagesInText(const std::string& text) {
  rapidjson::Document doc;
  std::string error;
  std::vector<std::string> images;
  // The same size and depth caps as in loadFromText. The error text is dropped, so no file name is
  // passed, and "format" and "version" are not looked at.
  if (!Json::parse(text, "", doc, error, {maximumFileBytes, maximumDepth}) || !doc.IsObject()) return images;
  auto root = doc.FindMember("root");
  if (root != doc.MemberEnd()) gatherImages(root->value, images);
  return images;
}

}  // namespace engine
