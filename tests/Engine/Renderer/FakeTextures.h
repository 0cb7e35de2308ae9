// A texture manager whose textures the tests load and read: counted references by name, a loaded,
// a failed and a cube-map flag per texture, and names it does not know.
#pragma once
#include <map>
#include <memory>
#include <set>

#include "Engine/Renderer/RenderTextures.h"

struct RenderTexture {
  u32 name = 0;
  bool loaded = false;
  bool failed = false;
  bool cube = true;
  int refs = 0;
};

namespace texturetest {

class FakeTextures : public TextureManager {
 public:
  FakeTextures() { TextureManager::Set(this); }
  ~FakeTextures() override { TextureManager::Set(nullptr); }
  RenderTexture* Request(u32 name) override {
    if (missing.count(name)) return nullptr;
    auto& t = textures[name];
    if (!t) {
      t = std::make_unique<RenderTexture>();
      t->name = name;
    }
    ++t->refs;
    return t.get();
  }
  bool IsLoaded(const RenderTexture* t) const override { return t->loaded; }
  bool HasFailed(const RenderTexture* t) const override { return t->failed; }
  bool IsCubeMap(const RenderTexture* t) const override { return t->cube; }
  u32 BindingIndex(const RenderTexture* t) const override { return 1000 + t->name; }
  void Release(RenderTexture* t) override { --t->refs; }
  RenderTexture& operator[](u32 name) { return *textures.at(name); }
  std::map<u32, std::unique_ptr<RenderTexture>> textures;
  std::set<u32> missing;
};

}  // namespace texturetest
