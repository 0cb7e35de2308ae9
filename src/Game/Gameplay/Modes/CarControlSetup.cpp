// The players' car controllers reach the rest of the game through CarControllerServices: what the car
// says of itself (camera steering, helicopter, a steered missile, suicide), the rules' idle timer and
// weapon-group list, the current camera's view and the game UI's map and quick-message wheel, the
// server's side of the one-shot commands; and the lifting jack's player setting and game constants.
#include "Game/Gameplay/Modes/CarControlSetup.h"

#include <cfloat>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarHero.h"
#include "Game/Car/CarLiftingJack.h"
#include "Game/Modules/BoosterSkill.h"
#include "Game/Control/Camera.h"
#include "Game/Control/CarController.h"
#include "Game/UI/GameUi.h"

namespace CarControlAnswers {

bool ActivateHero(Car& car) {
  if (car.IsKilled()) return false;
  CarHeroState& hero = car.m_hero;
  const CarHeroDef* def = hero.def;
  // Only a hero its driver triggers: the others switch on by themselves when their bar fills.
  if (!def || hero.active || !def->manual_trigger || hero.energy < def->activation_threshold) return false;
  hero.SetActive(true);
  car.MarkNetDirty();
  return true;
}

void SideBoost(Car& car, bool left, bool fromGamepad) {
  if (car.IsRemoved() || car.IsKilled() || car.IsControlBlocked() || !car.Vehicle()) return;
  for (u32 i = 0; i < car.PartCount(); ++i) {
    CarPart* part = car.PartAt(i);
    if (!part || part->IsRemoved() || !part->IsA(BoosterSkill::s_class)) continue;
    const BoosterSkill& booster = static_cast<const BoosterSkill&>(*part);
    if (left ? booster.strafeLeft : booster.strafeRight) car.OnPartActivated(*part, fromGamepad ? 1u : 0u, 1);
  }
}

}  // namespace CarControlAnswers

namespace {

u32 GamepadWeaponGroups(const u8** entries) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || rules->swapGamepadWeaponGroups.empty()) return 0;
  *entries = rules->swapGamepadWeaponGroups.data();
  return static_cast<u32>(rules->swapGamepadWeaponGroups.size());
}

void ClearIdleTimer(u32 slot) {
  if (GameplayRules_Kep* rules = GameplayRules_Kep::Current()) rules->ResetIdleTimer(slot);
}

bool MainViewDirection(Vec3& out) {
  const Camera* camera = CurrentCamera();
  if (!camera) return false;
  out = camera->Forward();
  return out.LengthSq() > 0.0f;
}

}  // namespace

static bool FriendlyLiftDisabled(i32 slot) {
  return slot >= 0 && static_cast<u32>(slot) < CarController::kSlots && CarController::ForSlot(static_cast<u32>(slot)).disableFriendlyLiftingJack;
}

// The jack's waits are game constants of the scripts' "KepGameData"; without one the default holds.
static f32 JackGameConstant(const char* name, f32 fallback) {
  const ScriptSystem* scripts = ScriptSystem::Get();
  ScriptTable kep;
  f32 value = fallback;
  if (scripts && scripts->Globals().GetTable("KepGameData", kep)) {
    if (!kep.GetFloat(name, value)) value = fallback;
    kep.Release();
  }
  return value;
}

// The lifter's own "liftingjack_sound", as one of its part sounds.
static void JackLiftSound(Car& lifter) {
  if (const EntityDef* def = lifter.Def()) lifter.PlayPartSound(&lifter, "liftingjack_sound", def->scriptTable, false);
}

// The remote physics optimisation measures from the camera this frame draws (none: everything is far)
// and spares the car of the player being viewed (none while no viewed player is in game).
static f32 DrawnViewDistanceSq(const Vec3& point) {
  const Camera* camera = CurrentCamera();
  return camera ? (camera->position - point).LengthSq() : FLT_MAX;
}
static i32 ObservedSlot() {
  const u32 viewed = GameLogic::GetViewedPlayerSlot();
  return GameLogic::IsPlayerInGame(viewed) ? static_cast<i32>(viewed) : -1;
}

void InstallCarControlServices() {
  CarControllerServices& s = CarControlServices();
  // Cars with movers steer toward the camera's heading; running rotors make a helicopter.
  s.steersByCamera = [](const Car& car) { return car.HasMovers(); };
  s.isHelicopter = [](const Car& car) { return car.m_carClass == 2 || car.CountActivePropellers() > 0; };
  s.missileControlState = [](const Car& car) { return static_cast<i32>(car.m_controlledEntityMode); };
  s.reverseVisionBlocked = [](const Car& car) { return car.m_reverseVisionBlocked; };
  s.acceptsSuicide = [](const Car& car) { return car.AcceptsSuicide(); };
  // The despawn kills the car at once and takes it away, with no wreck and no death blow.
  s.despawn = [](Car& car) { car.Suicide(false, false, true); };
  s.activateHero = [](Car& car) { CarControlAnswers::ActivateHero(car); };
  s.sideBoost = &CarControlAnswers::SideBoost;
  s.groupDoubleTap = [](Car& car, u8 group) { car.DoubleTapGroupParts(group); };
  s.clearIdleTimer = &ClearIdleTimer;
  s.gamepadWeaponGroups = &GamepadWeaponGroups;
  s.mainViewDirection = &MainViewDirection;
  s.refreshMap = [] {
    if (GameUi* ui = GameUi::Get()) ui->RefreshMap();
  };
  s.quickMsgWheel = [](bool open) {
    if (GameUi* ui = GameUi::Get()) ui->ShowQuickMsgWheel(open);
  };
  s.quickMsgWheelOpen = [] {
    const GameUi* ui = GameUi::Get();
    return ui && ui->IsQuickMsgWheelOpen();
  };
  // A player who turned friendly lifting off never has its car ask team mates for the jack.
  CarLiftingJackHooks().friendlyLiftDisabled = &FriendlyLiftDisabled;
  CarLiftingJackHooks().gameConstant = &JackGameConstant;
  CarLiftingJackHooks().liftSound = &JackLiftSound;
  CarPhysOptimization().drawnViewDistanceSq = &DrawnViewDistanceSq;
  CarPhysOptimization().observedSlot = &ObservedSlot;
}

void RemoveCarControlServices() {
  CarControllerServices& s = CarControlServices();
  s.steersByCamera = nullptr;
  s.isHelicopter = nullptr;
  s.missileControlState = nullptr;
  s.reverseVisionBlocked = nullptr;
  s.acceptsSuicide = nullptr;
  s.despawn = nullptr;
  s.activateHero = nullptr;
  s.sideBoost = nullptr;
  s.groupDoubleTap = nullptr;
  s.clearIdleTimer = nullptr;
  s.gamepadWeaponGroups = nullptr;
  s.mainViewDirection = nullptr;
  s.refreshMap = nullptr;
  s.quickMsgWheel = nullptr;
  s.quickMsgWheelOpen = nullptr;
  if (CarLiftingJackHooks().friendlyLiftDisabled == &FriendlyLiftDisabled) CarLiftingJackHooks().friendlyLiftDisabled = nullptr;
  if (CarLiftingJackHooks().gameConstant == &JackGameConstant) CarLiftingJackHooks().gameConstant = nullptr;
  if (CarLiftingJackHooks().liftSound == &JackLiftSound) CarLiftingJackHooks().liftSound = nullptr;
  if (CarPhysOptimization().drawnViewDistanceSq == &DrawnViewDistanceSq) CarPhysOptimization().drawnViewDistanceSq = nullptr;
  if (CarPhysOptimization().observedSlot == &ObservedSlot) CarPhysOptimization().observedSlot = nullptr;
}
