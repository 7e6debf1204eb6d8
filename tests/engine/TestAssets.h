#pragma once
// A throw-away asset root with images drawn by the test itself.

#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/FileUtils.h"

struct TestAssets {
  TestAssets() {
    char pattern[] = "/tmp/nibblebox-engine-XXXXXX";
    root = mkdtemp(pattern);
    engine::FileUtils::setAssetRoot(root);
  }
  ~TestAssets() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  // Solid rectangles: fills is a list of {x, y, w, h, r, g, b} (origin top-left).
  struct Fill {
    int x, y, w, h;
    Uint8 r, g, b;
  };
  void png(const std::string& name, int w, int h, std::initializer_list<Fill> fills) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0, 0, 0, 0));
    for (auto& f : fills) {
      SDL_Rect r{f.x, f.y, f.w, f.h};
      SDL_FillRect(s, &r, SDL_MapRGBA(s->format, f.r, f.g, f.b, 255));
    }
    IMG_SavePNG(s, (root + "/" + name).c_str());
    SDL_FreeSurface(s);
  }
  void text(const std::string& name, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
    std::ofstream(root + "/" + name) << contents;
  }
  std::string root;
};
