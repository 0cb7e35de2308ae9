#include "Engine/Renderer/LightPresets.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Containers/Vector.h"

namespace {
Vector<LightPreset>& List() {
  static Vector<LightPreset> list;
  return list;
}
}  // namespace

i32 LightPresets::Find(i32 id) {
  if (id == -1) return -1;
  const Vector<LightPreset>& list = List();
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i].id == id) return static_cast<i32>(i);
  return -1;
}

i32 LightPresets::FindIdByName(StringView name) {
  for (const LightPreset& p : List())
    if (p.name.Length() == name.len && (name.len == 0 || std::memcmp(p.name.c_str(), name.ptr, name.len) == 0))
      return p.id;
  return -1;
}

const LightPreset& LightPresets::At(i32 index) {
  CORE_CHECK(index >= 0 && static_cast<u32>(index) < List().Size());
  return List()[static_cast<u32>(index)];
}

u32 LightPresets::Count() { return List().Size(); }

bool LightPresets::Add(const LightPreset& preset) {
  if (preset.id == -1 || Find(preset.id) >= 0) return false;
  List().PushBack(preset);
  return true;
}

void LightPresets::Clear() { List().Clear(); }
