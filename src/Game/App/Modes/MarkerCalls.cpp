/*
 * Lets the custom HUD marker code ask the running game about its role, the local player, the team
 * layout and cars, without knowing those classes itself. One hooks object answers from the current
 * game state on each call and passes marker notices on to the game UI while there is one. Install
 * registers that object before the marker messages' handlers; Uninstall takes the object away
 * again.
 */
#include "Game/App/Modes/MarkerCalls.h"

#include "Engine/Entity/EngineEntity.h"
#include "Game/App/GameLogic.h"
#include "Game/App/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Gameplay/CustomHudMarkers.h"
#include "Game/UI/GameUi.h"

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
    // The class test guards the cast: IsDeployedBySkill runs only on an entity that is a Car.
    return e.IsA(Car::s_class) && static_cast<const Car&>(e).IsDeployedBySkill();
  }
  void OnMarkerSet(const CustomHudMarkerNotice& n) override {
    if (GameUi* ui = GameUi::Get())
      ui->OnCustomHudMarkerSet(n.player, n.markerDefIdx, n.position, n.target.index, n.previousOwners, n.failed,
                               n.notificationWanted);
  }
};

// Has static storage because Install hands out its address, which stays registered until
// Uninstall.
ProgramHooks g_hooks;

}  // namespace

namespace MarkerCalls {

void Install() {
  CustomHudMarkers::SetProgramHooks(&g_hooks);
  CustomHudMarkerWire::InstallHandlers();
}

void Uninstall() { CustomHudMarkers::SetProgramHooks(nullptr); }

}  // namespace MarkerCalls
