#include "engine/SpriteFrame.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace engine {

namespace {

using Dict = std::map<std::string, const tinyxml2::XMLElement*>;

// A plist <dict>: each <key> followed by its value element.
Dict readDict(const tinyxml2::XMLElement* dict) {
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
  if (!text) return out;
  const char* p = text;
  while (*p) {
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') {
      char* end = nullptr;
      out.push_back(std::strtof(p, &end));
      if (end == p) break;
      p = end;
    } else {
      ++p;
    }
  }
  return out;
}

const char* text(const Dict& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : it->second->GetText();
}

bool flag(const Dict& d, const char* key) {
  auto it = d.find(key);
  return it != d.end() && std::string(it->second->Name()) == "true";
}

std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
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
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) {
    log("atlas: %s: not a property list: %s", plistPath.c_str(), doc.ErrorStr());
    return 0;
  }
  const auto* plist = doc.FirstChildElement("plist");
  const auto* rootDict = plist ? plist->FirstChildElement("dict") : nullptr;
  if (!rootDict) {
    log("atlas: %s: no <plist><dict> at the top", plistPath.c_str());
    return 0;
  }
  const Dict root = readDict(rootDict);
  auto framesIt = root.find("frames");
  if (framesIt == root.end() || std::string(framesIt->second->Name()) != "dict") {
    log("atlas: %s: no \"frames\" dictionary", plistPath.c_str());
    return 0;
  }
  int format = 2;
  std::string textureName = texturePath;
  if (auto meta = root.find("metadata"); meta != root.end() && std::string(meta->second->Name()) == "dict") {
    const Dict m = readDict(meta->second);
    if (auto f = m.find("format"); f != m.end() && f->second->GetText()) format = std::atoi(f->second->GetText());
    if (textureName.empty()) {
      const char* name = text(m, "realTextureFileName");
      if (!name) name = text(m, "textureFileName");
      if (name) textureName = directoryOf(plistPath) + name;
    }
  }
  if (textureName.empty()) {
    textureName = plistPath;
    auto dot = textureName.rfind('.');
    if (dot != std::string::npos) textureName = textureName.substr(0, dot);
    textureName += ".png";
  }
  if (format != 2 && format != 3) {
    log("atlas: %s: frame format %d is not supported (2 and 3 are)", plistPath.c_str(), format);
    return 0;
  }
  auto texture = TextureCache::shared().addImage(textureName);
  if (!texture) {
    log("atlas: %s: its texture %s cannot be loaded", plistPath.c_str(), textureName.c_str());
    return 0;
  }

  std::map<std::string, std::shared_ptr<SpriteFrame>> parsed;
  const Dict frameDicts = readDict(framesIt->second);
  for (auto& [name, element] : frameDicts) {
    if (std::string(element->Name()) != "dict") {
      log("atlas: %s: frame \"%s\" is not a dictionary", plistPath.c_str(), name.c_str());
      return 0;
    }
    const Dict f = readDict(element);
    const bool v3 = format == 3;
    const auto rect = numbers(text(f, v3 ? "textureRect" : "frame"));
    const auto offset = numbers(text(f, v3 ? "spriteOffset" : "offset"));
    const auto source = numbers(text(f, v3 ? "spriteSourceSize" : "sourceSize"));
    if (rect.size() != 4 || offset.size() != 2 || source.size() != 2) {
      log("atlas: %s: frame \"%s\" lacks a rectangle, offset or source size", plistPath.c_str(), name.c_str());
      return 0;
    }
    auto frame = std::make_shared<SpriteFrame>();
    frame->texture = texture;
    frame->rect = Rect(rect[0], rect[1], rect[2], rect[3]);
    frame->rotated = flag(f, v3 ? "textureRotated" : "rotated");
    frame->offset = Vec2(offset[0], offset[1]);
    frame->originalSize = Size(source[0], source[1]);
    const float usedW = frame->rotated ? rect[3] : rect[2], usedH = frame->rotated ? rect[2] : rect[3];
    if (rect[0] < 0 || rect[1] < 0 || rect[0] + usedW > texture->getPixelsWide() ||
        rect[1] + usedH > texture->getPixelsHigh()) {
      log("atlas: %s: frame \"%s\" lies outside its %dx%d texture", plistPath.c_str(), name.c_str(),
          texture->getPixelsWide(), texture->getPixelsHigh());
      return 0;
    }
    parsed[name] = std::move(frame);
  }
  for (auto& [name, frame] : parsed) frames[name] = frame;
  log("atlas: %s: %zu frames", plistPath.c_str(), parsed.size());
  return parsed.size();
}

std::shared_ptr<SpriteFrame> SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
  auto it = frames.find(name);
  if (it == frames.end()) {
    log("atlas: no frame named \"%s\"", name.c_str());
    return nullptr;
  }
  return it->second;
}

}  // namespace engine
