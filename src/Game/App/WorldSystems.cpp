#include "Game/App/WorldSystems.h"

#include <memory>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/App/GameEvents.h"
#include "Game/App/GameLogic.h"
#include "Game/App/PlayerViews.h"
#include "Game/Entity/GameMaterialPhysicsTable.h"
#include "Game/Entity/GameMaterials.h"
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
  std::unique_ptr<GameMaterialManager> materials;
  std::unique_ptr<GameMaterialPhysicsTable> materialTable;
  // The physics module's start the physics materials were made in: a later start freed them already.
  u32 physicsStart = 0;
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
// The game's material list, read by the physics module through the table. A table registered
// beforehand is kept and left to its owner.
void CreateGameMaterials(WorldSystems& w) {
  if (Physics::GameMaterials()) return;
  w.materials = std::make_unique<GameMaterialManager>();
  const StringView path(GameMaterialManager::kScriptPath);
  if (ScriptSystem::Get() && FileSystem::Exists(path)) {
    w.materials->Load(path);
    if (Physics::IsStarted()) {
      Physics::CreateMaterial(*w.materials);
      w.physicsStart = Physics::StartCount();
    }
  } else {
    CORE_LOG(LOG_WARNING, "GameLogic: no game materials ('%s'); every shape takes the default physics material",
             GameMaterialManager::kScriptPath);
  }
  w.materialTable = std::make_unique<GameMaterialPhysicsTable>(*w.materials);
  Physics::SetGameMaterials(w.materialTable.get());
}

void DestroyGameMaterials(WorldSystems& w) {
  if (!w.materials) return;
  if (Physics::GameMaterials() == w.materialTable.get()) Physics::SetGameMaterials(nullptr);
  if (w.materials->PhysicsMaterialsCreated() && Physics::IsStarted() && Physics::StartCount() == w.physicsStart)
    Physics::DestroyMaterials(*w.materials);
  w.materialTable.reset();
  w.materials.reset();
}
}  // namespace

void GameLogic::CreateWorldSystems() {
  WorldSystems& w = W();
  CORE_CHECK(!w.created);
  // The script functions that reach the events are linked statically: every script state has them.
  w.events = std::make_unique<GameEvents>();
  GameEvents::Install(w.events.get());
  CreateGameMaterials(w);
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
  DestroyGameMaterials(w);
  // Last: destroying the events ends their handlers.
  GameEvents::Install(nullptr);
  w.events.reset();
  w.created = false;
}

void GameLogic::ResetWorldSystems() {
  WorldSystems& w = W();
  CORE_CHECK(w.created);
  w.relationships->Reset();
  GameLogic::ResetGameEntitiesActive();
  // Last: the players' view and camera records.
  ResetPlayerViews();
}

bool GameLogic::WorldSystemsCreated() { return W().created; }

const GameMaterialManager* GameLogic::GameMaterials() { return W().materials.get(); }
