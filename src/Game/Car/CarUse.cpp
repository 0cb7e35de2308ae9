// Control command 5: what "use" means for the car right now (lift itself or a friend with the jack,
// use an interaction target or a usable object, start, stop or hand over a repair), and doing it.
#include <algorithm>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/Car.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"

// Splits "use" into a decision and its execution. GetUseAction walks a fixed priority list and
// changes no car state itself, and Use stores its answer in m_useAction and acts on it. Most of
// the outside work goes through the CarUse hooks, which may be unset and are tested before each
// call. Repairs move through m_repairState, with the end time of the current phase in
// m_netBattle.repairEnd. ExitCharacter stands apart and uses its own pair of hooks.
CVar Car_LiftingJack_ReuseTimer("Car.LiftingJack.ReuseTimer", CVAR_FLOAT, "10");

// One shared table, created on the first call. The reference lets other code install its functions
// in it.
CarUseHooks& CarUse() {
  static CarUseHooks hooks;
  return hooks;
}

CarCharacterExitHooks& CarCharacterExit() {
  static CarCharacterExitHooks hooks;
  return hooks;
}

namespace caruse {
// Gives null once the friend is removed, is no car or has stopped asking, so a stale pick cannot
// be lifted.
Car* HelpAsker(const Car& car) {
  // The server holds the friend it picked as a reference; a client has the replicated network id.
  EngineEntity* e = !car.IsReplica() ? Game::ResolveEntityReference(car.m_jack.helpTarget)
                    : car.m_netSetup.jackHelper >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(car.m_netSetup.jackHelper))
                                                     : nullptr;
  Car* asker = e && !e->IsRemoved() ? AsCar(e) : nullptr;
  return asker && asker->m_netSetup.asksHelp ? asker : nullptr;
}
// A negative id means no entity and is tested before the cast to unsigned.
bool Resolves(CarNetId id) {
  EngineEntity* e = id >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(id)) : nullptr;
  return e && !e->IsRemoved();
}
}  // namespace caruse

using namespace caruse;

// The order of the tests is the priority: the first match wins and hides the rest. Lifting itself,
// for example, comes before lifting a friend.
CarUseAction Car::GetUseAction() const {
  if (IsKilled() || !m_vehicle) return CarUseAction::Nothing;
  if (m_repairState == 2) return CarUseAction::StopRepair;
  if (m_repairState == 4) return CarUseAction::StopRepairingOther;
  if (IsControlBlocked()) return CarUseAction::Nothing;
  const CarUseHooks& hooks = CarUse();
  if (hooks.liftingJackAvailable && hooks.liftingJackAvailable(*this)) return CarUseAction::LiftSelf;
  if (HelpAsker(*this)) return CarUseAction::LiftFriend;
  // Use has no case for this answer, so it performs nothing, yet it keeps the targets and repairs
  // below from being chosen.
  if (m_netSetup.needsJack) return CarUseAction::NeedsJack;
  // The hook, when set, replaces the component lookup instead of adding to it.
  const i32 kind = hooks.interactionKind ? hooks.interactionKind(*this) : InteractionTargetKind();
  if (kind == 1) return CarUseAction::UseTargetKind1;
  if (kind == 2 || kind == 3) return CarUseAction::UseTarget;
  // Passes false while deciding; Use calls the same hook with true to carry the action out.
  if (hooks.usableInReach && hooks.usableInReach(*this, false)) return CarUseAction::UseObject;
  if (Resolves(m_netBattle.repairBeamTarget)) return CarUseAction::ThrowRope;
  const CarBattleRecord& r = m_netBattle;
  // The progress travels as a 16-bit fraction of the maximum: a decoded 0.5 with a maximum of 200
  // gives 100, so there is still something to repair.
  const f32 progress = CarNet::DecodeRange16(r.repairProgress, 0.0f, 1.0f) * r.repairProgressMax;
  if (r.repairActive && m_repairState == 0 && !m_suicidePending && r.repairProgressMax > progress && r.repairKit > 0.0f)
    return CarUseAction::StartRepair;
  return CarUseAction::Nothing;
}

EngineEntity* Car::GetInteractionTarget() const {
  const InteractionUserComponent* user = InteractionUserComponentType::Get(this);
  return user ? FoundUsableObject(*user) : nullptr;
}

// Gives 0 when there is no target, it is not usable, or it is not usable by this player index.
// GetUseAction then moves on to its next choice.
i32 Car::InteractionTargetKind() const {
  const EngineEntity* target = GetInteractionTarget();
  const UsableComponent* usable = target ? UsableComponentType::Get(target) : nullptr;
  return usable && usable->IsUsableBy(GetEntityPlayerIndex(this)) ? usable->useMode : 0;
}

void Car::ExitCharacter() {
  CORE_CHECK(!IsRemoved());
  if (IsKilled() || m_wreck) return;
  EngineEntity* character = Driver();
  const i32 slot = GetEntityPlayerIndex(this);
  const CarCharacterExitHooks& hooks = CarCharacterExit();
  if (!character || slot < 0 || !hooks.findExit || !hooks.place) return;
  const f64 now = g_FrameTimer.gameTime;
  Transform at;
  // Nothing on the car has changed up to here, so a failed search leaves the driver seated.
  if (!hooks.findExit(*this, *character, now, at)) return;
  m_driver = Game::kNoEntityReference;
  m_occupied = false;
  // Runs after the car has let go of its driver, with the pointer and slot fetched beforehand.
  hooks.place(*character, at, now, static_cast<u32>(slot));
}

void Car::Use() {
  // A killed car or one without physics drops the command; a blocked one may still stop a repair,
  // which GetUseAction answers before the block.
  if (IsKilled() || !m_vehicle) return;
  m_controlState.use = true;
  const CarUseAction action = GetUseAction();
  // Stored even when the answer is Nothing, so it reflects the latest command that got this far.
  m_useAction = action;
  const CarUseHooks& hooks = CarUse();
  const f64 now = g_FrameTimer.gameTime;
  switch (action) {
    case CarUseAction::LiftSelf:
      // A running cooldown is not extended: with the default of 10, a use at 100 sets 110 and one
      // at 105 leaves it there.
      if (now >= m_jackCooldownEnd) m_jackCooldownEnd = now + Car_LiftingJack_ReuseTimer.Float();
      if (hooks.castJackSpell) hooks.castJackSpell(*this);
      if (hooks.liftWithJack) hooks.liftWithJack(*this, *this);
      break;
    case CarUseAction::LiftFriend:
      // Looks the friend up again, as GetUseAction returns just the action. The first argument is
      // the car to lift, the second the one doing it.
      if (Car* asker = HelpAsker(*this); asker && hooks.liftWithJack) hooks.liftWithJack(*asker, *this);
      break;
    case CarUseAction::UseObject:
      if (hooks.usableInReach) hooks.usableInReach(*this, true);
      break;
    case CarUseAction::UseTarget:
    case CarUseAction::UseTargetKind1:
      if (hooks.useInteractionTarget) hooks.useInteractionTarget(*this);
      break;
    case CarUseAction::StartRepair:
      m_repairStartRequested = true;
      m_repairState = 1;
      // A negative start time counts as 0. At game time 50 with a start time of 1.5 the phase ends
      // at 51.5.
      m_netBattle.repairEnd = static_cast<f32>(now + std::max(0.0f, m_repairStartTime));
      break;
    case CarUseAction::StopRepair:
      // GetUseAction looked at the state alone, so the active flag is tested here before the
      // repair goes into its stopping phase.
      if (m_netBattle.repairActive && m_repairState == 2) {
        m_repairState = 3;
        m_netBattle.repairTarget = -1;
        m_netBattle.repairEnd = static_cast<f32>(now + std::max(0.0f, m_repairStopTime));
        if (hooks.repairStopped) hooks.repairStopped(*this);
      }
      break;
    case CarUseAction::ThrowRope:
      if (hooks.throwRepairRope) hooks.throwRepairRope(*this);
      break;
    case CarUseAction::StopRepairingOther:
      if (hooks.stopRepairingOther) hooks.stopRepairingOther(*this);
      break;
    default: break;
  }
}
