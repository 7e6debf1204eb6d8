#pragma once
// The headless engine for harnesses whose reader builds nodes or textures: opened once, on the
// built asset root, with the log quiet.

#include "FuzzSupport.h"
#include "engine/Headless.h"

namespace fuzz {

inline void openHeadlessEngine() {
  static engine::HeadlessBackend backend(108, 192);
  static const bool opened = [] {
    quietLog();
    engine::FileUtils::setAssetRoot(NIBBLEBOX_FUZZ_ASSET_ROOT);
    engine::setCurrentBackend(&backend);
    return backend.open({});
  }();
  if (!opened) std::abort();
}

}  // namespace fuzz
