// The hopping wheel and the wheeling leg: their shapes, toggles, suspension records, sounds and
// network state, and the car's hooks that read them.
#include "Game/Skills/MovementToggleParts.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/RunningGearParams.h"
#include "Game/Skills/ModuleBodies.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Entity/ServerTimes.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/GameEntity/Activities.h"

// Seconds a leg takes to change shape. It is read when a switch starts, so a later change does not
// move an end time already set.
CVar car_wheelingLegSwitchTime("car_wheelingLegSwitchTime", "1.2", 0.1f, 100.0f);

DURN_RTTI_CLASS(HoppingWheel, CarPart);
DURN_RTTI_CLASS(WheelingLeg, CarPart);

namespace movementtoggle {
constexpr EActivity kActivityStandUp = 74;  // raised
constexpr EActivity kActivitySitDown = 70;  // lowered
constexpr i32 kPoseWheelSuspension = 19;

const char* NameOf(const EngineEntity& e) { return cargear::DefName(&e); }
}  // namespace movementtoggle

using namespace movementtoggle;

HoppingWheel* AsHoppingWheel(EngineEntity* e) {
  return e && e->IsA(HoppingWheel::s_class) ? static_cast<HoppingWheel*>(e) : nullptr;
}
WheelingLeg* AsWheelingLeg(EngineEntity* e) {
  return e && e->IsA(WheelingLeg::s_class) ? static_cast<WheelingLeg*>(e) : nullptr;
}

// ---- hopping wheel ----

HoppingWheel::HoppingWheel() {
  SetClass(&s_class);
  // A toggle reaches the car in Think, so the wheel has to be marked as a thinking entity.
  m_stateFlags |= ENTITY_THINK;
}

void HoppingWheel::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  WeaponGroupComponentType::GetOrAdd(this)->SetGroup(5);
  RefreshWheelSuspension();
  if (defTable && defTable->IsTable()) {
    defTable->GetFloat("activation_delay", activationDelay);
    defTable->GetBool("suspension_transition", suspensionTransition);
  }
  // Also refuses a NaN: toggles stay at least a tenth of a second apart.
  activationDelay = activationDelay >= 0.1f ? activationDelay : 0.1f;
  // A model whose activities lack the pose parameter is only logged; the shape activity is started
  // either way.
  if (suspensionTransition) {
    if (ActivityUsesPoseParameter(kActivityStandUp, kPoseWheelSuspension) &&
        ActivityUsesPoseParameter(kActivitySitDown, kPoseWheelSuspension)) {
      StartActivity(kActivityStandUp, false);
    } else {
      CORE_LOG(LOG_ERROR,
               "HoppingWheel::Spawn: %s: suspension_transition = true, expected to have '%s' pose parameter for "
               "animations '%s' and '%s' on model '%s'.",
               NameOf(*this), "WheelSuspension", "STAND_UP", "SIT_DOWN",
               m_renderModel ? NameTable::GetText(m_renderModel->name) : "");
    }
    PlayShapeActivity();
  }
  // The starting record is handed over here because Think passes one on only when the target shape
  // differs from the applied one.
  if (Car* car = ModuleBodies::CarUp(this)) car->SetSuspensionTarget(this, TargetSuspension());
}

void HoppingWheel::PlayShapeActivity() {
  // Restarted from its beginning when it already runs.
  StartActivity(raisedTarget ? kActivityStandUp : kActivitySitDown, false);
}

void HoppingWheel::RefreshWheelSuspension() {
  // Without a wheel kind both records stay as they are.
  if (kind == kWheelNone) return;
  const ScriptTable* def = cargear::DefTable(this);
  const f32 scaleY = GetTransform().scale.y;
  RunningGearParams main;
  if (def) main.Read(*def);
  // The raised record has to be ready before the search below, since it also serves as the
  // fallback for the lowered one.
  raised = GetSuspensionPreset(main, scaleY);
  ScriptTable sets, first;
  bool found = false;
  if (def && def->GetTable("special_params", sets)) {
    // The first element that is a table; others are skipped as the definitions' reader skips them.
    const i32 n = sets.Length();
    for (i32 i = 0; i < n && !found; ++i) found = sets.GetTableAt(i, first);
  }
  if (!found) {
    CORE_LOG(LOG_WARNING,
             "HoppingWheel::RefreshWheelSuspension: %s: Hopping wheel doesn't have the second set of suspension "
             "parameters defined for the lowered state.",
             NameOf(*this));
    // With equal records a toggle still flips the shape and its animation, but the suspension
    // values stay the same.
    lowered = raised;
    return;
  }
  RunningGearParams second;
  second.Read(first);
  lowered = GetSuspensionPreset(second, scaleY);
}

bool HoppingWheel::RequestActivation() {
  // Only the authoritative copy may toggle; a replica gets its target shape through ReadNetState.
  CORE_CHECK(!IsReplica());
  const f64 now = g_FrameTimer.gameTime;
  // With a delay of 0.5, a toggle at 10.0 refuses further requests until 10.5. A refused request
  // changes nothing.
  if (now < nextToggle) return false;
  raisedTarget = !raisedTarget;
  if (Car* car = ModuleBodies::CarUp(this)) car->m_partChangePending = true;
  nextToggle = now + static_cast<f64>(activationDelay);
  RequestNetSync(0xFFFFFFFFu);
  ModuleEffects::Count(ModuleEffects::Effect::WheelToggles);
  return true;
}

// Carries a flipped target shape over to the car, on the authority after RequestActivation and on
// a replica after ReadNetState. Both only change raisedTarget, and the difference from
// raisedCurrent is what marks the toggle as pending.
void HoppingWheel::Think() {
  CarPart::Think();
  if (raisedCurrent == raisedTarget) return;
  if (suspensionTransition) PlayShapeActivity();
  Car* car = ModuleBodies::CarUp(this);
  // The shape counts as applied only once the car accepts the record. With no car, or when the car
  // returns false, the difference remains and the next Think tries again.
  if (car && car->SetSuspensionTarget(this, TargetSuspension())) raisedCurrent = raisedTarget;
}

void HoppingWheel::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  CarPart::WriteNetState(context, s);
  // ReadNetState must read the same fields in the same order and widths, after the base part's
  // state.
  s.WriteU8(static_cast<u8>(WeaponGroupComponent::GetGroup(this)));
  s.WriteBool(raisedTarget);
}

bool HoppingWheel::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!CarPart::ReadNetState(context, s)) return false;
  const u8 group = s.ReadU8();
  const bool target = s.ReadBool();
  // The values are held in locals until here, so a failed read leaves the group and target shape
  // untouched.
  if (s.failed) return false;
  if (WeaponGroupComponent* wg = WeaponGroupComponentType::GetOrAdd(this)) wg->SetGroup(group);
  raisedTarget = target;
  return true;
}

// ---- wheeling leg ----

WheelingLeg::WheelingLeg() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK;
}

void WheelingLeg::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  WeaponGroupComponentType::GetOrAdd(this)->SetGroup(5);
  StartActivity(kActivityNone, false);
  StartActivity(kActivityRoll, true);
}

// Starts a switch on the authority, and Think finishes it when switchEnd is reached. In between,
// the mode is one of the two transitional values, which are refused here, so a switch can't be
// restarted or reversed halfway.
bool WheelingLeg::RequestActivation() {
  CORE_CHECK(!IsReplica());
  const f64 now = g_FrameTimer.gameTime;
  Car* car = ModuleBodies::CarUp(this);
  if (mode == kToWheel || mode == kToLeg || now < switchEnd || !car) return false;
  switchEnd = now + static_cast<f64>(car_wheelingLegSwitchTime.Float());
  // Only kLeg and kWheel get past the test above, so adding one gives 0 to 1 or 2 to 3 and needs
  // no wrap. With the default 1.2 seconds, a switch begun at 50.0 ends at 51.2.
  mode = mode + 1;
  // The mode has to be advanced first, because the choice of sound depends on the new value.
  PlaySwitchSound(mode == kToWheel);
  car->m_partChangePending = true;
  RequestNetSync(0xFFFFFFFFu);
  return true;
}

void WheelingLeg::PlaySwitchSound(bool toWheel) {
  Car* car = ModuleBodies::CarUp(this);
  if (!car) return;
  car->PlayPartSound(this, toWheel ? "switch_to_wheel_sound" : "switch_to_leg_sound", nullptr, false);
  // The authority passes the sound on as a notification. A replica plays it from
  // OnEntityNotification through this same method, and this test keeps it from sending another.
  if (!IsReplica()) SendNotification(toWheel ? 1u : 0u);
}

void WheelingLeg::OnEntityNotification(u32 number, BitStream& payload) {
  // Numbers 0 and 1 belong to the leg; higher ones go to the base part.
  if (number <= 1) PlaySwitchSound(number == 1);
  else CarPart::OnEntityNotification(number, payload);
}

void WheelingLeg::Think() {
  CarPart::Think();
  // A switchEnd of 0 means that no switch is running. Replicas do not finish a switch by their own
  // clock; they wait for the mode in the network state.
  if (IsReplica() || switchEnd == 0.0 || g_FrameTimer.gameTime < switchEnd) return;
  // Moves from the transitional mode to the settled one: 1 becomes 2 (wheel), and 3 becomes 0
  // (leg) through the wrap.
  mode = (mode + 1) % 4;
  // Clearing the end time stops the next Think from advancing the mode again.
  switchEnd = 0.0;
  ModuleEffects::Count(ModuleEffects::Effect::LegSwitches);
  // The car is marked a second time, after the start of the switch, because IsToggledOn changes
  // its answer only now.
  if (Car* car = ModuleBodies::CarUp(this)) car->m_partChangePending = true;
  RequestNetSync(0xFFFFFFFFu);
}

f32 WheelingLeg::GetCooldownTime() const { return car_wheelingLegSwitchTime.Float(); }
f32 WheelingLeg::GetCooldownLeft() const {
  // Clamped at zero, so a past or cleared end time never gives a negative rest. An end of 51.2
  // seen at 50.5 leaves 0.7 seconds.
  return static_cast<f32>(std::max(switchEnd - g_FrameTimer.gameTime, 0.0));
}
bool WheelingLeg::IsCoolingDown() const { return g_FrameTimer.gameTime < switchEnd; }

void WheelingLeg::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  CarPart::WriteNetState(context, s);
  // The end is sent in the sender's game time, and the receiver converts it to its own clock.
  s.WriteFloat(static_cast<f32>(switchEnd));
  s.WriteU8(static_cast<u8>(WeaponGroupComponent::GetGroup(this)));
  // Two bits hold exactly the four modes, 0 to 3; a fifth mode would need a wider field here and
  // in ReadNetState.
  s.WriteBits(static_cast<u32>(mode) & 3u, 2);
}

bool WheelingLeg::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!CarPart::ReadNetState(context, s)) return false;
  const f32 end = s.ReadFloat();
  const u8 group = s.ReadU8();
  const i32 received = static_cast<i32>(s.ReadBits(2));
  if (s.failed) return false;
  // A NaN or infinite end is rejected before any of the leg's own fields change, since the
  // cooldown tests compare against it.
  if (!std::isfinite(end)) {
    CORE_LOG(LOG_ERROR, "WheelingLeg::ReadNetState: %s: switch end is not finite", NameOf(*this));
    return false;
  }
  switchEnd = ServerToLocalTime(end, context.serverTime, g_FrameTimer.gameTime);
  if (WeaponGroupComponent* wg = WeaponGroupComponentType::GetOrAdd(this)) wg->SetGroup(group);
  // Only a changed mode marks the car, so snapshots that repeat the same mode cause no needless
  // part change.
  if (received != mode) {
    mode = received;
    if (Car* car = ModuleBodies::CarUp(this)) car->m_partChangePending = true;
  }
  return true;
}

// ---- start-up ----

namespace movementtoggle {
bool IsHopping(const EngineEntity& part) { return part.IsA(HoppingWheel::s_class); }
i32 LegMode(const EngineEntity& part) {
  const WheelingLeg* leg = AsWheelingLeg(const_cast<EngineEntity*>(&part));
  // The -1 sets a part that is no wheeling leg apart from kLeg, which is 0.
  return leg ? leg->mode : -1;
}
bool TargetRecord(const EngineEntity& part, SuspensionPreset* out) {
  const HoppingWheel* w = AsHoppingWheel(const_cast<EngineEntity*>(&part));
  // For any other part the caller's record is left unwritten, so the result must be checked before
  // using it.
  if (!w) return false;
  *out = w->TargetSuspension();
  return true;
}
}  // namespace movementtoggle

void RegisterMovementToggleParts() {
  Rtti::RegisterClass(&HoppingWheel::s_class);
  Rtti::RegisterClass(&WheelingLeg::s_class);
  // The hooks take a plain EngineEntity, so the car code that calls them needs to know neither
  // part class.
  CarRefresh().isHoppingWheel = &IsHopping;
  CarWheelHeights().wheelingLegMode = &LegMode;
  CarWheelHeights().wheelSuspension = &TargetRecord;
}
