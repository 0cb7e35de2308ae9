#include "Engine/Renderer/RenderModel.h"

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"

namespace {
ModelManager* s_manager = nullptr;

i32 Find(const Vector<u32>& names, u32 nameId) {
  for (u32 i = 0; i < names.Size(); ++i)
    if (names[i] == nameId) return static_cast<i32>(i);
  return -1;
}
}  // namespace

i32 RenderModel::FindBone(u32 nameId) const { return Find(boneNames, nameId); }

bool RenderModel::FindPoseRange(u32 nameId, f32& min, f32& max) const {
  for (const PoseRange& r : poseRanges) {
    if (r.name != nameId) continue;
    min = r.min;
    max = r.max;
    return true;
  }
  return false;
}
i32 RenderModel::FindSkin(u32 nameId) const { return Find(skinNames, nameId); }

ModelManager* ModelManager::Get() { return s_manager; }
void ModelManager::Set(ModelManager* manager) { s_manager = manager; }

RenderModel* ModelManager::LoadOrFallback(u32 nameId) {
  if (RenderModel* model = GetModel(nameId, false)) return model;
  CORE_LOG(LOG_ERROR, "Failed to load model '%s', using fallback model.", nameId ? NameTable::GetText(nameId) : "");
  RenderModel* fallback = Fallback();
  if (fallback) AddRef(fallback);
  return fallback;
}
