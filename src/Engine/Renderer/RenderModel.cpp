#include "Engine/Renderer/RenderModel.h"

namespace {
ModelManager* s_manager = nullptr;

i32 Find(const Vector<u32>& names, u32 nameId) {
  for (u32 i = 0; i < names.Size(); ++i)
    if (names[i] == nameId) return static_cast<i32>(i);
  return -1;
}
}  // namespace

i32 RenderModel::FindBone(u32 nameId) const { return Find(boneNames, nameId); }
i32 RenderModel::FindSkin(u32 nameId) const { return Find(skinNames, nameId); }

ModelManager* ModelManager::Get() { return s_manager; }
void ModelManager::Set(ModelManager* manager) { s_manager = manager; }
