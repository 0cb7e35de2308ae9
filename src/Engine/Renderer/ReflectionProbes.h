// Local reflection probes as the scene keeps them: the probe settings record (its reflected fields are
// those level files store; the others are filled in by the probe entities), the item record of kind
// 14 and its container, which keeps each probe's record, box and the texture it uses.
//
// The renderer's features are registered by id; probe entities take an item only while the local
// reflection probe feature is registered. Game thread only.
#pragma once
#include "Core/Guid.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"
#include "Core/Text/FilePath.h"
#include "Engine/Renderer/SceneRecordContainers.h"

class TypeInfo;
struct ModelPose;

namespace LocalReflectionProbes {
// Field order is the record's; the reflected ones are marked.
struct Settings {
  bool use_custom_environment_texture = false;  // reflected
  u32 environmentTexture = 0;                   // the texture the renderer uses (name id)
  f32 falloff = 0.4f;                           // reflected
  f32 effectiveFalloff = 0.4f;                  // falloff as the probe's shape allows it
  f32 intensity = 1.0f;                         // reflected
  Vec3 offset{0.0f, 0.0f, 0.0f};                // reflected
  u32 shape = 0;                                // 0 sphere, 1 box
  f32 near_clip_plane = 1.0f;                   // reflected
};
constexpr const char* kSettingsTypeName = "LocalReflectionProbes::Settings";
// The registry's record of Settings (declared at start-up).
const TypeInfo* SettingsType();
}  // namespace LocalReflectionProbes

struct LocalReflectionProbeItem {
  u32 userFlags = 0;
  u32 lodClass = 0;
  Guid guid{};
  LocalReflectionProbes::Settings settings;
  ModelPose* pose = nullptr;
  // Where the probe stands: the owner's world matrix (the scene's poses keep bones, not placements).
  Matrix4 world = Matrix4::Identity();
};

class LocalReflectionProbeContainer : public RecordContainer<LocalReflectionProbeItem> {
 public:
  explicit LocalReflectionProbeContainer(const u32* lockWord = nullptr)
      : RecordContainer(SCENE_KIND_REFLECTION_PROBES, lockWord) {}

  // Stores the probe's record and refreshes its box (the unit cube in its world matrix). Not while
  // the scene renders.
  void ProbeChanged(SceneItemHandle handle, const LocalReflectionProbeItem& item);
  // Refreshes the probe's placement and box from the record.
  void ProbeMoved(SceneItemHandle handle, const LocalReflectionProbeItem& item);
  // After an environment variant is selected: every active probe that draws with a baked texture
  // (not a custom one) takes the name of its baked texture again from the current bake location.
  // The number of probes updated.
  u32 RefreshBakedTextures();
  u32 ChangeCount() const { return m_changes; }
  u32 MoveCount() const { return m_moves; }

  // The texture a probe was baked into: "<level folder>/light_probes/<guid>_<level number>".
  u32 BakedProbeTextureName(const Guid& guid) const;
  void SetBakeLocation(StringView levelFolder, i32 levelNumber);

 private:
  void Place(u32 dense, const LocalReflectionProbeItem& item);
  FilePath m_levelFolder;
  i32 m_levelNumber = 0;
  u32 m_changes = 0;
  u32 m_moves = 0;
};

// The renderer's registered features, by id.
namespace RendererFeatures {
constexpr u32 kLocalReflectionProbes = 1;
constexpr u32 kMaxFeatures = 64;
bool IsRegistered(u32 feature);
void SetRegistered(u32 feature, bool on);
}  // namespace RendererFeatures
