// The models a weapon (or a saw, a spear, a deployer) shows of what it is about to deploy: up to eight
// small animated entities at the part's deploy bones ("deploy_01".."deploy_08", else "deploy"), hidden
// and shown as charges are spent and refilled, with an outline highlight that marks a charge coming
// back. Definition keys of the owner: "pre_deploy_model" (one model name for every bone, or a table
// of up to eight, one per bone), "pre_deploy_glow_value" (0..1, default 1) and "preparationEffect"
// ("duration" 0.1, "border_width" 0.01, "color" "0xFF0000FF", "intensity" 1). The storage keeps the
// records in a pool, 64 at a time. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/ComponentStorages.h"

class ScriptTable;
struct PreservedAssetSet;

struct PreDeployComponent {
  static constexpr u32 kMaxModels = 8;
  EngineEntity* entity = nullptr;  // the part
  InlineVector<EntityHandle, kMaxModels> models;  // in deploy-bone order
  Vec4 highlightColor{1.0f, 1.0f, 1.0f, 0.0f};
  f32 highlightBorderWidth = 0.0f;  // 0..0.99999
  u16 highlightIntensity = 0;
  f32 preparationDuration = 0.0f;  // s, >= 0
  bool active = false;             // a preparation effect is set (duration above 0)

  static PreDeployComponent* Add(EngineEntity* entity);
  // Spawns the models at the bones and reads the preparation effect.
  void Setup(const ScriptTable* def);
  void SetModelHidden(u32 index, bool hidden);
  // The preparation highlight of one model: mode 1 or 2 for `duration` seconds.
  void Highlight(u32 index, i32 mode, f32 duration);
  EngineEntity* ModelAt(u32 index) const;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using PreDeployComponentType = ComponentType<PreDeployComponent, ComponentStorageKind::Pooled, 64>;

// The highlight colour of a "color" text: a named colour, else three or four byte values (the fourth
// ignored) divided by 255, else white; the fourth component is 0.
Vec4 PreDeployHighlightColor(const char* text);
// Adds the names of "pre_deploy_model" to the preload set (each once).
void PreloadPreDeployModels(PreservedAssetSet& set, const ScriptTable* def);
