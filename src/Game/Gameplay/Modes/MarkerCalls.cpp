#include "Game/Gameplay/Modes/MarkerCalls.h"

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Gameplay/Objectives/CustomHudMarkerComponent.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/UI/GameUi.h"
#include "Game/WorldEntities/BombSite.h"

namespace {

class ProgramHooks final : public CustomHudMarkerHooks {
 public:
  bool IsClient() const override { return GameLogic::IsClient(); }
  bool IsReplay() const override { return GameLogic::IsReplay(); }
  i32 LocalSlot() const override { return GameLogic::LocalPlayerSlot(); }
  i32 TeamLayout() const override {
    const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    return rules ? rules->GetTeamLayout() : -1;
  }
  bool IsCar(const EngineEntity& e) const override { return e.IsA(Car::s_class); }
  bool IsSpawnedByCar(const EngineEntity& e) const override {
    return e.IsA(Car::s_class) && static_cast<const Car&>(e).IsDeployedBySkill();
  }
  // A bomb site is offered like an objective point: attack when it is not the viewer's side's.
  bool IsBombSite(const EngineEntity& e) const override { return e.IsA(BombSite::s_class); }
  void OnMarkerSet(const CustomHudMarkerNotice& n) override {
    if (GameUi* ui = GameUi::Get())
      ui->OnCustomHudMarkerSet(n.player, n.markerDefIdx, n.position, n.target.index, n.previousOwners, n.failed,
                               n.notificationWanted);
  }
};

ProgramHooks g_hooks;
void (*g_nextSpawned)(BaseEntity&, const XmlNode*) = nullptr;

// Every car, and an entity whose definition sets "custom_hud_marker", can carry marks from its spawn
// on (a mission's mark on a mob car was refused as an invalid entity without it).
void OnSpawned(BaseEntity& entity, const XmlNode* element) {
  if (g_nextSpawned) g_nextSpawned(entity, element);
  if (entity.IsRemoved()) return;
  const ScriptTable* table = entity.Def() ? entity.Def()->scriptTable : nullptr;
  bool marked = false;
  if (entity.IsA(Car::s_class) || (table && table->GetBool("custom_hud_marker", marked) && marked))
    CustomHudMarkerComponentType::GetOrAdd(&entity);
}

}  // namespace

namespace MarkerCalls {

void Install() {
  CustomHudMarkers::SetProgramHooks(&g_hooks);
  CustomHudMarkerWire::InstallHandlers();
}

void InstallSpawnRule() {
  if (BaseEntity::s_levelHooks.spawned == &OnSpawned) return;
  g_nextSpawned = BaseEntity::s_levelHooks.spawned;
  BaseEntity::s_levelHooks.spawned = &OnSpawned;
}

void Uninstall() { CustomHudMarkers::SetProgramHooks(nullptr); }

}  // namespace MarkerCalls
