/*
 * Stores local reflection probes with a world box for each, names the textures they were baked
 * into, and declares the reflected settings fields to the type registry. ProbeChanged and
 * ProbeMoved both resolve a handle and go through Place, so a record and its box change together.
 * Baked names are built from the folder and number given to SetBakeLocation, which therefore has
 * to run before RefreshBakedTextures. A separate 64-bit mask holds the registered renderer
 * features.
 */
#include "Engine/Renderer/ReflectionProbes.h"

#include <cstddef>
#include <cstdio>

#include "Core/Base/Assert.h"
#include "Core/Containers/NameTable.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"

namespace {
using LocalReflectionProbes::Settings;

constexpr TypeKey kSettingsKey = TypeKey::Make(LocalReflectionProbes::kSettingsTypeName, u32(sizeof(Settings)));

TypeInfo* DeclareProbeSettings(TypeRegistry& registry) {
  const FieldDecl fields[] = {
      FieldDecl::Make("use_custom_environment_texture", offsetof(Settings, use_custom_environment_texture),
                      TypeKey::Make("bool", 1), kSettingsKey, kFieldEditable),
      FieldDecl::Make("falloff", offsetof(Settings, falloff), TypeKey::Make("float", 4), kSettingsKey, kFieldEditable),
      FieldDecl::Make("intensity", offsetof(Settings, intensity), TypeKey::Make("float", 4), kSettingsKey,
                      kFieldEditable),
      FieldDecl::Make("offset", offsetof(Settings, offset), TypeKey::Make("Vec3", 16), kSettingsKey, kFieldEditable),
      FieldDecl::Make("near_clip_plane", offsetof(Settings, near_clip_plane), TypeKey::Make("float", 4), kSettingsKey,
                      kFieldEditable)};
  TypeInfo* t = registry.FindOrCreate(kSettingsKey);
  // A record that already has its fields is left alone, so a second call does not declare them
  // twice. The literal 5 has to follow the length of the list above.
  if (t->FieldCount() == 0) t->SetFields(fields, 5, registry);
  return t;
}
TypeDeclaration s_probeSettingsType(&DeclareProbeSettings, kSettingsKey);

u64 s_features = 0;
}  // namespace

const TypeInfo* LocalReflectionProbes::SettingsType() {
  return TypeRegistry::Global().FindByName(StringView(kSettingsTypeName));
}

void LocalReflectionProbeContainer::Place(u32 dense, const LocalReflectionProbeItem& item) {
  RecordAt(dense) = item;
  // The cube is centred on the probe: a world matrix that scales by 4 and moves to x = 10 gives a
  // box from x = 8 to 12.
  const Aabb box = PlaceBox(item.world, Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f));
  SetBounds(dense, box.min, box.max);
}

void LocalReflectionProbeContainer::ProbeChanged(SceneItemHandle handle, const LocalReflectionProbeItem& item) {
  CheckUnlocked();
  Place(Resolve(handle), item);
  ++m_changes;
}

void LocalReflectionProbeContainer::ProbeMoved(SceneItemHandle handle, const LocalReflectionProbeItem& item) {
  Place(Resolve(handle), item);
  ++m_moves;
}

u32 LocalReflectionProbeContainer::RefreshBakedTextures() {
  u32 updated = 0;
  for (u32 dense = 0; dense < Count(); ++dense) {
    if (!IsActive(dense)) continue;
    // A copy, because ProbeChanged assigns the item back into this same record.
    LocalReflectionProbeItem item = RecordAt(dense);
    // Name id 0 means the probe has no texture, and it stays without one.
    if (item.settings.use_custom_environment_texture || item.settings.environmentTexture == 0) continue;
    item.settings.environmentTexture = BakedProbeTextureName(item.guid);
    ProbeChanged(HandleAt(dense), item);
    ++updated;
  }
  return updated;
}

u32 LocalReflectionProbeContainer::BakedProbeTextureName(const Guid& guid) const {
  char text[kMaxPath + 80];
  const GuidText g = Guid::ToString(guid);
  // The buffer's extra 80 characters are for what follows the folder; snprintf cuts a longer text
  // instead of overrunning.
  std::snprintf(text, sizeof text, "%s/%s/%s_%d", m_levelFolder.c_str(), "light_probes", g.c_str(), m_levelNumber);
  return NameTable::Intern(StringView(text));
}

void LocalReflectionProbeContainer::SetBakeLocation(StringView levelFolder, i32 levelNumber) {
  m_levelFolder.Assign(levelFolder);
  m_levelNumber = levelNumber;
}

// The range test comes first because shifting a 64-bit value by 64 or more is undefined. An id out
// of range reads as not registered, whereas SetRegistered traps on it.
bool RendererFeatures::IsRegistered(u32 feature) { return feature < kMaxFeatures && ((s_features >> feature) & 1u); }

void RendererFeatures::SetRegistered(u32 feature, bool on) {
  CORE_CHECK(feature < kMaxFeatures);
  if (on)
    s_features |= u64(1) << feature;
  else
    s_features &= ~(u64(1) << feature);
}
