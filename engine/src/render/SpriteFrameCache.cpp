/*
 * Reads property list atlases into named frames and hands those frames out by name. Text goes
 * through readFrameIndex, which parses and checks it without touching the cache and learns the
 * texture's size through a callback; addSpriteFramesFromText supplies that callback, then ties the
 * resulting frames to the loaded texture and stores them. A fault in the index as a whole rejects
 * it, while a fault in one frame drops just that frame with a log line.
 */
#include "engine/SpriteFrame.h"

#include <tinyxml2.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace engine {

namespace {

using Dict = std::map<std::string, const tinyxml2::XMLElement*>;

// A plist <dict>: each <key> followed by its value element.
Dict readDict(const tinyxml2::XMLElement* dict) {
  // The map holds pointers into the parsed document, so it must not outlive that document. When a
  // key occurs twice, the later value wins.
  Dict out;
  for (const auto* key = dict->FirstChildElement("key"); key; key = key->NextSiblingElement("key")) {
    const auto* value = key->NextSiblingElement();
    if (value && key->GetText()) out[key->GetText()] = value;
  }
  return out;
}

// The numbers of "{{x,y},{w,h}}" or "{x,y}", in order.
std::vector<float> numbers(const char* text) {
  std::vector<float> out;
  // A missing entry arrives as null and gives an empty list, which the caller's count check then
  // rejects.
  if (!text) return out;
  const char* p = text;
  while (*p) {
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') {
      char* end = nullptr;
      out.push_back(std::strtof(p, &end));
      // strtof took nothing, as with a lone '-'; without this break p would stay put and the loop
      // would not end.
      if (end == p) break;
      p = end;
    } else {
      ++p;
    }
  }
  return out;
}

// Null both for an absent key and for an element without text. The characters belong to the XML
// document.
const char* text(const Dict& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : it->second->GetText();
}

// A property list writes a boolean as an empty <true/> or <false/> element, so the element's name
// is the value. An absent key counts as false.
bool flag(const Dict& d, const char* key) {
  auto it = d.find(key);
  return it != d.end() && std::string(it->second->Name()) == "true";
}

std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// What makes no sense in a frame's numbers, or empty. A drawn frame reads its rectangle of
// the texture, so that rectangle must lie inside it; the trimmed image must sit inside its
// source size (a pixel of slack: exporters round odd margins either way).
std::string frameFault(const SpriteFrame& f, int wide, int high) {
  const double x = f.rect.origin.x, y = f.rect.origin.y, w = f.rect.size.width, h = f.rect.size.height;
  const double ox = f.offset.x, oy = f.offset.y, sw = f.originalSize.width, sh = f.originalSize.height;
  // This must come first: comparisons with NaN are false, so a NaN would slip through the range
  // checks below.
  for (double v : {x, y, w, h, ox, oy, sw, sh})
    if (!std::isfinite(v)) return "has a number that is not finite";
  if (x < 0 || y < 0 || w < 0 || h < 0) return "has a negative rectangle";
  // The rectangle's size is that of the upright image. A rotated 60x40 frame therefore takes 40
  // pixels across and 60 down in the texture.
  const double usedW = f.rotated ? h : w, usedH = f.rotated ? w : h;
  if (x + usedW > wide || y + usedH > high)
    return "lies outside its " + std::to_string(wide) + "x" + std::to_string(high) + " texture";
  const double slack = 1;
  if (sw < 0 || sh < 0 || sw > Texture::maxSide || sh > Texture::maxSide || sw + slack < w || sh + slack < h)
    return "has a source size that cannot hold its rectangle";
  // The same placement as in Sprite::draw. A 60x40 rectangle in a 100x80 source with offset
  // (10,-5) has left = 20 + 10 = 30 and bottom = 20 - 5 = 15, and ends at 90 and 55, well inside.
  const double left = (sw - w) / 2 + ox, bottom = (sh - h) / 2 + oy;
  if (left < -slack || bottom < -slack || left + w > sw + slack || bottom + h > sh + slack)
    return "has an offset that puts it outside its source size";
  return "";
}

}  // namespace

std::size_t SpriteFrameCache::addSpriteFramesWithFile(const std::string& plistPath, const std::string& texturePath) {
  std::string contents, error;
  if (!FileUtils::readAsset(plistPath, contents, &error)) {
    log("atlas: %s: cannot read the frame index: %s", plistPath.c_str(), error.c_str());
    return 0;
  }
  return addSpriteFramesFromText(contents, plistPath, texturePath);
}

std::size_t SpriteFrameCache::addSpriteFramesFromText(const std::string& xml, const std::string& plistPath,
                                                      const std::string& texturePath) {
  std::shared_ptr<Texture> texture;
  // Loads the texture as a side effect of being asked for its size, and keeps it in `texture` for
  // the loop below. It runs before any frame is read, because frames are checked against that
  // size.
  const auto load = [&](const std::string& name, int& wide, int& high) {
    texture = TextureCache::shared().addImage(name);
    if (!texture) return false;
    wide = texture->getPixelsWide();
    high = texture->getPixelsHigh();
    return true;
  };
  FrameIndex index;
  if (!readFrameIndex(xml, plistPath, texturePath, load, index)) return 0;
  for (auto& [name, frame] : index.frames) {
    frame.texture = texture;
    // A frame already stored under this name is replaced in the cache; sprites holding the old one
    // keep it through their own shared pointer.
    frames[name] = std::make_shared<SpriteFrame>(std::move(frame));
  }
  log("atlas: %s: %zu frames", plistPath.c_str(), index.frames.size());
  return index.frames.size();
}

bool SpriteFrameCache::readFrameIndex(const std::string& xml, const std::string& plistPath,
                                      const std::string& texturePath, const TextureSize& textureSize,
                                      FrameIndex& out) {
  // Starts empty so nothing from an earlier use remains. Every failure below returns before `out`
  // is filled, so false also means an empty index.
  out = FrameIndex();
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) {
    log("atlas: %s: not a property list: %s", plistPath.c_str(), doc.ErrorStr());
    return false;
  }
  const auto* plist = doc.FirstChildElement("plist");
  const auto* rootDict = plist ? plist->FirstChildElement("dict") : nullptr;
  if (!rootDict) {
    log("atlas: %s: no <plist><dict> at the top", plistPath.c_str());
    return false;
  }
  const Dict root = readDict(rootDict);
  auto framesIt = root.find("frames");
  if (framesIt == root.end() || std::string(framesIt->second->Name()) != "dict") {
    log("atlas: %s: no \"frames\" dictionary", plistPath.c_str());
    return false;
  }
  // The format decides which key names the frames use below; an index that does not state one is
  // read as format 2.
  int format = 2;
  std::string textureName = texturePath;
  if (auto meta = root.find("metadata"); meta != root.end() && std::string(meta->second->Name()) == "dict") {
    const Dict m = readDict(meta->second);
    // atoi gives 0 for text that is not a number, and 0 is then refused as an unsupported format.
    if (auto f = m.find("format"); f != m.end() && f->second->GetText()) format = std::atoi(f->second->GetText());
    // A texture path given by the caller wins over the metadata. Names in the metadata are taken
    // relative to the index's own directory.
    if (textureName.empty()) {
      const char* name = text(m, "realTextureFileName");
      if (!name) name = text(m, "textureFileName");
      if (name) textureName = directoryOf(plistPath) + name;
    }
  }
  // Last resort, the index's own name with another extension: "ui/main.plist" gives "ui/main.png".
  if (textureName.empty()) {
    textureName = plistPath;
    auto dot = textureName.rfind('.');
    if (dot != std::string::npos) textureName = textureName.substr(0, dot);
    textureName += ".png";
  }
  if (format != 2 && format != 3) {
    log("atlas: %s: frame format %d is not supported (2 and 3 are)", plistPath.c_str(), format);
    return false;
  }
  int wide = 0, high = 0;
  // Asked only once the format is known to be supported, so a refused index does not load its
  // texture.
  if (!textureSize(textureName, wide, high)) {
    log("atlas: %s: its texture %s cannot be loaded", plistPath.c_str(), textureName.c_str());
    return false;
  }
  out.texturePath = textureName;

  const Dict frameDicts = readDict(framesIt->second);
  for (auto& [name, element] : frameDicts) {
    if (std::string(element->Name()) != "dict") {
      log("atlas: %s: frame \"%s\" is not a dictionary; left out", plistPath.c_str(), name.c_str());
      continue;
    }
    const Dict f = readDict(element);
    const bool v3 = format == 3;
    const auto rect = numbers(text(f, v3 ? "textureRect" : "frame"));
    const auto offset = numbers(text(f, v3 ? "spriteOffset" : "offset"));
    const auto source = numbers(text(f, v3 ? "spriteSourceSize" : "sourceSize"));
    // The counts must match exactly, as the elements are read by position below. This also catches
    // absent keys.
    if (rect.size() != 4 || offset.size() != 2 || source.size() != 2) {
      log("atlas: %s: frame \"%s\" lacks a rectangle, offset or source size; left out", plistPath.c_str(),
          name.c_str());
      continue;
    }
    SpriteFrame frame;
    frame.rect = Rect(rect[0], rect[1], rect[2], rect[3]);
    frame.rotated = flag(f, v3 ? "textureRotated" : "rotated");
    frame.offset = Vec2(offset[0], offset[1]);
    frame.originalSize = Size(source[0], source[1]);
    if (const std::string fault = frameFault(frame, wide, high); !fault.empty()) {
      log("atlas: %s: frame \"%s\" %s; left out", plistPath.c_str(), name.c_str(), fault.c_str());
      continue;
    }
    out.frames.emplace_back(name, std::move(frame));
  }
  return true;
}

// An unknown name is logged and gives null, which Sprite::setSpriteFrame turns into false.
std::shared_ptr<SpriteFrame> SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
  auto it = frames.find(name);
  if (it == frames.end()) {
    log("atlas: no frame named \"%s\"", name.c_str());
    return nullptr;
  }
  return it->second;
}

}  // namespace engine
