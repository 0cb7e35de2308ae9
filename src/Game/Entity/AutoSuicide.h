// Temporary entities (drones, turrets) that die by themselves when their time is over: the creator
// starts an `AutoSuicideComponent` with a delay and an optional callback; the world's
// `AutoSuicideSystem` kills each due owner through its health, as a suicide, then runs the callback.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Types/Function.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/ComponentStorages.h"

struct AutoSuicideComponent {
  EngineEntity* entity = nullptr;
  f64 suicideTime = 0.0;
  f32 delay = 0.0f;
  InplaceFunction<void()> callback;

  // The owner must be authoritative; the callback replaces the one held.
  void Start(f32 delaySeconds, InplaceFunction<void()> onDone);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using AutoSuicideComponentType = ComponentType<AutoSuicideComponent, ComponentStorageKind::Inline, 64>;

class AutoSuicideSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  AutoSuicideSystem();
  void Update(const WorldSystemContext& context) override;
  // The same step for one world (the world passes itself through Initialize).
  void Run(EntityWorld& world);
  void Initialize(EntityWorld& world) override { m_world = &world; }

 private:
  EntityWorld* m_world = nullptr;
};
