// The behaviour-tree fuzz targets' level: the console (so that `ai_think` holds its default), one
// entity world of base entities, and a run of a loaded tree: an instance on a fresh entity ticked a
// few frames, then removed.
#pragma once
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "FuzzSupport.h"
#include "Game/AI/BehaviorTree.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace fuzz {

inline EntityWorld* BehaviorWorld() {
  static EntityWorld* world = [] {
    CmdStringList::Clear();
    CmdSystem::Init();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    auto* w = new EntityWorld();
    w->Init(nullptr, nullptr);
    return w;
  }();
  return world;
}

// Runs the tree on a new entity for a few frames; the instance and the entity go afterwards.
inline void RunTree(const BehaviorTree& tree) {
  EntityWorld* world = BehaviorWorld();
  static EntityDef* def = [] {
    auto* d = new EntityDef();
    d->classRecord = &BaseEntity::s_class;
    d->nameId = NameTable::Intern(StringView("fuzz_bot"));
    return d;
  }();
  EngineEntity* e = world->Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                    Transform::Identity(), 0, nullptr, false);
  static_cast<BaseEntity*>(e)->EnableAiThink(true);
  BehaviorTreeInstance* instance = tree.CreateInstance(*e, nullptr);
  if (instance) {
    for (int frame = 0; frame < 4; ++frame) {
      g_FrameTimer.gameTime += 0.25;
      instance->Tick();
    }
    delete instance;
  }
  if (!e->IsRemoved()) e->Remove();
  world->Container().SweepPendingDeletes();
}

}  // namespace fuzz
