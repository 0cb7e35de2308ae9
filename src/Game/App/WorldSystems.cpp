#include "Game/App/WorldSystems.h"

#include <memory>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/App/GameEvents.h"
#include "Game/Entity/RelationshipTable.h"

namespace {
constexpr const char* kRelationshipGlobal = "RelationshipTable";

struct WorldSystems {
  bool created = false;
  RelationshipTable* relationships = nullptr;
  // The script state the table was published to: a state made since then never saw it.
  u32 publishedGeneration = 0;
  bool published = false;
  std::unique_ptr<EntityDefTable> defs;
  std::unique_ptr<GameEvents> events;
};

WorldSystems& W() {
  static WorldSystems s;
  return s;
}

void CreateRelationshipTable(WorldSystems& w) {
  CORE_CHECK(w.relationships == nullptr && RelationshipTable::Get() == nullptr);
  Rtti::RegisterClass(&RelationshipTable::s_class);
  RttiBase* obj = RelationshipTable::s_class.Create();
  CORE_CHECK(obj != nullptr);
  w.relationships = static_cast<RelationshipTable*>(obj);
  RelationshipTable::Install(w.relationships);
  if (ScriptSystem* scripts = ScriptSystem::Get()) {
    w.published = scripts->PublishNamedObject(StringView(kRelationshipGlobal), w.relationships);
    if (!w.published) CORE_LOG(LOG_ERROR, "GameLogic: the script name '%s' is already taken", kRelationshipGlobal);
    w.publishedGeneration = ScriptSystem::Generation();
  }
}

void DestroyRelationshipTable(WorldSystems& w) {
  CORE_CHECK(w.relationships != nullptr);
  ScriptSystem* scripts = ScriptSystem::Get();
  if (w.published && scripts && ScriptSystem::Generation() == w.publishedGeneration)
    scripts->WithdrawNamedObject(StringView(kRelationshipGlobal));
  w.published = false;
  if (RelationshipTable::Get() == w.relationships) RelationshipTable::Install(nullptr);
  Rtti::Destroy(w.relationships);
  w.relationships = nullptr;
}
}  // namespace

void GameLogic::CreateWorldSystems() {
  WorldSystems& w = W();
  CORE_CHECK(!w.created);
  // The script functions that reach the events are linked statically: every script state has them.
  w.events = std::make_unique<GameEvents>();
  GameEvents::Install(w.events.get());
  CreateRelationshipTable(w);
  if (!EntityDefTable::Get()) {
    w.defs = std::make_unique<EntityDefTable>();
    EntityDefTable::Install(w.defs.get());
  }
  w.created = true;
}

void GameLogic::DestroyWorldSystems() {
  WorldSystems& w = W();
  if (!w.created) return;
  if (w.defs) {
    if (EntityDefTable::Get() == w.defs.get()) EntityDefTable::Install(nullptr);
    w.defs.reset();
  }
  DestroyRelationshipTable(w);
  // Last: destroying the events ends their handlers.
  GameEvents::Install(nullptr);
  w.events.reset();
  w.created = false;
}

void GameLogic::ResetWorldSystems() {
  WorldSystems& w = W();
  CORE_CHECK(w.created);
  w.relationships->Reset();
}

bool GameLogic::WorldSystemsCreated() { return W().created; }
