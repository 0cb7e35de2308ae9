// The perk stage machine component.
//
// [SECTION] store and services
// [SECTION] creation
// [SECTION] machine
// [SECTION] progress and stacks
// [SECTION] triggers
// [SECTION] battle events
// [SECTION] queries and modifiers
// [SECTION] net state
// [SECTION] the stack-change call and the car's visit
#include "Game/Car/PerkComponent.h"
#include "Game/Car/CarPartsTally.h"

#include <bitset>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartNetState.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Network/SnapshotManager.h"
#include "Game/Entity/SnapshotContext.h"

// [SECTION] store and services
u32 PerkComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind PerkComponent::s_kind = PerkComponentType::Describe("PerkComponent");

// The one shared set of hooks, built at the first call, so code that runs during static
// initialization may use it too. Callers in this file test a hook before they call it; without it
// they use a fallback value or do nothing.
PerkComponentServices& PerkComponentHooks() {
  static PerkComponentServices services;
  return services;
}

u32 PerkCarModifierSlot(PerkModValueType type) {
  // The car's order moves engine_power (19) to the eighth place.
  const u32 t = static_cast<u32>(type);
  if (t == static_cast<u32>(PerkModValueType::engine_power)) return 7;
  // Types 7 to 18 move up one place to make room: 7 becomes 8 and 18 becomes 19. Types 0 to 6 and
  // those above 19 keep their number, and a number at or past kCount reads as slot 0.
  if (t >= 7 && t < 19) return t + 1;
  return t < PerkCarModifierTable::kCount ? t : 0;
}

namespace perkcomp {
using S = PerkStageType;
using T = PerkTriggerType;
// The factor from km/h to m/s, 1 / 3.6. Trigger thresholds are written in km/h while car speeds
// are compared in m/s, so a threshold of 90 becomes 25.
constexpr f32 kKmh = 0.2777778f;
constexpr f32 kDefaultSpeedLimit = 36.11111f;  // 130 km/h

f64 Now() { return g_FrameTimer.gameTime; }
f32 Dt() { return g_FrameTimer.gameDelta; }

// The state machine gets this function together with the component as an untyped owner, hence the
// cast. A component without a definition, or with an unnamed one, gives an empty text.
const char* OwnerName(const void* owner) {
  const PerkComponent* c = static_cast<const PerkComponent*>(owner);
  return c->def && c->def->name ? NameTable::GetText(c->def->name) : "";
}

// Null without a definition or for a perk without stages to run. Code that already holds a current
// stage dereferences the result directly, because GetCurrentStage gives a stage only when the
// machine is there.
const PerkMachineDef* Machine(const PerkComponent& c) { return c.def ? c.def->machine : nullptr; }

CarPart* FindOwnerPart(const PerkComponent& c) { return AsCarPart(EntityIdTable::Get(c.part)); }
// While Update runs, the part it looked up at its start is used, so the triggers of one frame
// share one lookup. At other times the handle is resolved anew, and the result is null once it
// names no part.
CarPart* OwnerPart(const PerkComponent& c) { return c.updating ? c.updatePart : FindOwnerPart(c); }

// The movement coefficient of the owner part: 1 for a part that is no movement part, 0 without a part.
f32 MovementCoef(const PerkComponent& c) {
  const CarPart* p = OwnerPart(c);
  if (!p) return 0.0f;
  return p->kind == kWheelNone ? 1.0f : p->m_movementCoef;
}
// A missing part and a part that is no movement part count as moving.
bool PartMoving(const PerkComponent& c) {
  const CarPart* p = OwnerPart(c);
  return !p || p->kind == kWheelNone || p->m_movementCoef > 0.0f;
}

// The car's threshold-speed factor (the wheels' threshold perk).
f32 SpeedMultiplier(const Car& car) {
  const f32 m = car.m_thresholdSpeedModifier;
  if (!std::isfinite(m)) return 1.0f;
  // Positive and negative modifiers mirror each other: 0.25 gives 1.25 and -0.25 gives 1 / 1.25 =
  // 0.8. A modifier of -1 gives 0.5, so the factor stays above 0 however low the modifier goes.
  return m >= 0.0f ? 1.0f + m : 1.0f / (1.0f - m);
}
f32 AbsoluteSpeed(const Car& car) {
  const f32 v = PerkComponentHooks().absoluteSpeed ? PerkComponentHooks().absoluteSpeed(car) : car.m_speedForPerks;
  // The sign is dropped, so driving backwards counts as speed too. A speed that is not finite
  // reads as 0 and cannot spread into thresholds or formulas.
  return std::isfinite(v) ? std::fabs(v) : 0.0f;
}
f32 VelocityLength(const Car& car) {
  const f32 v = PerkComponentHooks().velocityLength ? PerkComponentHooks().velocityLength(car)
                                                   : const_cast<Car&>(car).GetLinearVelocity().Length();
  return std::isfinite(v) ? v : 0.0f;
}

// With either entity missing the answer is no, and IsEnemy does the same. Damage whose attacker
// can no longer be found is therefore not taken for friendly damage.
bool IsFriend(const EngineEntity* a, const EngineEntity* b) {
  return a && b && GetEntitiesRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Friend);
}
bool IsEnemy(const EngineEntity* a, const EngineEntity* b) {
  return a && b && GetEntitiesRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Enemy);
}
EngineEntity* Attacker(const DamageInfo& d) { return EntityIdTable::Get(d.attackerHandle); }

// Moves stacks and progress between the running stage and the saved values that outlive it; `op`
// is a set of bits, and several may be given at once. Nothing happens while the perk is suspended,
// which includes having no current stage.
void ApplyOperation(PerkComponent& c, u8 op) {
  if (!op || c.IsSuspended()) return;
  // Reading comes before writing and the resets, so one operation can hand a value over and empty
  // the store. With kRead and kResetStack and 4 saved stacks, the stage ends up with 4 and the
  // store with 0. The saved stage index is not read back, since it tells which stage wrote the
  // values.
  if (op & PerkSharedData::kRead) {
    c.stacks = c.savedStacks;
    c.progress = c.savedProgress;
  }
  if (op & PerkSharedData::kWrite) {
    c.savedStacks = c.stacks;
    c.savedProgress = c.progress;
    c.savedStage = c.stage;
  }
  if (op & PerkSharedData::kResetStack) c.savedStacks = 0;
  if (op & PerkSharedData::kResetValue) c.savedProgress = 0.0f;
  if (op & PerkSharedData::kReset) {
    c.savedStacks = 0;
    c.savedProgress = 0.0f;
    c.savedStage = 0;
  }
}

void ClearTriggers(PerkComponent& c) {
  for (PerkTriggerState& t : c.triggers) t = PerkTriggerState{};
}

// The stage to enter after the present one; the perk must have a machine. From below 0 it is the
// first stage, a valid request comes next, otherwise the list goes on and wraps. With three stages
// 2 is followed by 0, or by 1 when a trigger requested 1.
i32 NextStage(const PerkComponent& c) {
  const u32 n = Machine(c)->stages.Size();
  if (c.stage < 0) return 0;
  if (c.requestedStage >= 0 && static_cast<u32>(c.requestedStage) < n) return c.requestedStage;
  return static_cast<u32>(c.stage) + 1 < n ? c.stage + 1 : 0;
}

// Tells a shot counter that runs down from one that runs up. With maxStack 6, maxParam 2 and
// maxValue 0 the stage starts at 6 stacks, each shot takes 2, and the stage is done at 0 after
// three shots.
bool CountingDown(const PerkStageDef& s) { return s.maxParam > 0.0f && s.maxValue == 0.0f; }
}  // namespace perkcomp

using namespace perkcomp;

// [SECTION] creation
namespace perkcomp {
// Declared ahead of their bodies because Attach hands their addresses to the state machine.
i32 PrepareData(void* owner, i32* sub);
i32 UpdateProgress(void* owner, i32* sub);
}  // namespace perkcomp

// Gives an entity its staged perk. The result is null for a perk with its own mechanic or without
// stages, and in a world with no storage for the component. An entity that already has the
// component keeps it and gets the perk attached anew.
PerkComponent* PerkComponent::CreateForPart(const PerkDef* perk, EngineEntity& entity) {
  if (!perk || perk->mechanics != PerkMechanic::NONE || !perk->machine || perk->machine->stages.Empty()) return nullptr;
  if (!PerkComponentType::StorageOf(&entity)) return nullptr;
  PerkComponent* c = PerkComponentType::GetOrAdd(&entity);
  CORE_CHECK(c && Find(&entity) == c);
  c->Attach(perk);
  return c;
}

PerkComponent* PerkComponent::Find(const EngineEntity* entity) { return PerkComponentType::Get(entity); }

// [SECTION] presentation set-up
namespace perkcomp {
// Null, removed and differently typed entities all come back as null, so callers need one test,
// and the static_cast is reached only after the class check.
AnimatedEntity* AsAnimated(EngineEntity* e) {
  return e && !e->IsRemoved() && e->IsA(AnimatedEntity::s_class) ? static_cast<AnimatedEntity*>(e) : nullptr;
}
// The effect bones: "perk_fx" alone, else "perk_fx_01" to "perk_fx_04" up to the first one missing,
// else bone 0.
void FindEffectBones(PerkComponent& c) {
  c.effectBoneCount = 0;
  const EngineEntity* o = c.entity;
  if (o && o->m_renderModel) {
    const i32 single = o->GetBoneIndex(NameTable::Intern("perk_fx"));
    if (single >= 0) {
      c.effectBones[c.effectBoneCount++] = single;
    } else {
      for (u32 i = 1; i <= PerkComponent::kMaxEffects; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "perk_fx_0%u", i);
        const i32 bone = o->GetBoneIndex(NameTable::Intern(StringView(name)));
        if (bone < 0) break;
        c.effectBones[c.effectBoneCount++] = bone;
      }
    }
  }
  // The list therefore holds at least one bone, and effects have a place to play even on an owner
  // without a render model or without the named bones.
  if (c.effectBoneCount == 0) c.effectBones[c.effectBoneCount++] = 0;
}
// An effect on the owner at a bone: a one-shot goes once played, a work effect stays.
EffectEntity* EffectAt(PerkComponent& c, u32 effect, i32 bone, bool oneShot) {
  EngineEntity* o = c.entity;
  EntityWorld* world = o ? o->World() : nullptr;
  // Effect 0 means none. Callers must expect null here, and also when the owner is in no world or
  // the effect entity could not be made.
  if (!world || effect == 0) return nullptr;
  EffectEntity* fx = EffectEntity::Create(*world, o->m_layerMask, Transform());
  if (!fx) return nullptr;
  fx->SetEffect(effect);
  fx->Play();
  fx->SetEmitting(oneShot, 0.0f);
  o->AttachChild(fx, bone);
  return fx;
}
void PlayAtEveryBone(PerkComponent& c, u32 effect) {
  for (u32 i = 0; effect != 0 && i < c.effectBoneCount; ++i) EffectAt(c, effect, c.effectBones[i], true);
}
// Work effects are held by handle, not by pointer, so one that has gone in the meantime is skipped
// here. Setting the count to 0 keeps later frames from visiting the old handles.
void DropWorkEffects(PerkComponent& c) {
  for (u32 i = 0; i < c.workEffectCount; ++i)
    if (EffectEntity* fx = EffectEntity::FromHandle(c.workEffects[i])) fx->Remove();
  c.workEffectCount = 0;
}
void MakeWorkEffects(PerkComponent& c) {
  // The old effects go first, before the early return below, so that changing to a perk without a
  // work effect does not leave those of the former perk on the owner.
  DropWorkEffects(c);
  const PerkMachineDef* m = Machine(c);
  if (!m || m->workFx == 0) return;
  for (u32 i = 0; i < c.effectBoneCount; ++i)
    if (EffectEntity* fx = EffectAt(c, m->workFx, c.effectBones[i], false)) {
      // The effect is made in advance but starts stopped; UpdatePresentation plays it while the
      // current stage asks for a work effect and the perk is not suspended.
      fx->Stop();
      c.workEffects[c.workEffectCount++] = fx->Handle();
    }
}
f32 Zoom(const PerkComponent& c) {
  const Car* car = c.OwnerCar();
  return car ? car->GetSoundZoom() : 1.0f;
}
void SetCueParam(i32 cue, u32 name, f32 value) {
  // The instance may have ended since it was started, so its validity is asked before each write.
  // Callers can thus pass a kept handle or kNoCueInstance without testing it.
  SoundSystem* s = SoundSystem::Get();
  if (s && cue != kNoCueInstance && s->IsEventValid(cue)) s->SetParamValue(cue, name, value);
}
// A cue on the owner's channel; a valid instance gets the car's "zoom".
i32 PlayCue(PerkComponent& c, i32 channel, u32 cue) {
  if (!c.entity || cue == 0) return kNoCueInstance;
  u32 name = cue;
  // An entity that is the local player's or is held by it plays a separate cue whose name ends in
  // "_p": the cue "boost" is played as "boost_p". Other entities play the plain name.
  if (LocalPlayerIsOrHolds(*c.entity)) {
    StaticString512_t text;
    text.Format("%s_p", NameTable::GetText(cue));
    name = NameTable::Intern(StringView(text.c_str()));
  }
  const i32 h = c.entity->PlaySound(channel, name);
  static const u32 kZoom = NameTable::Intern("zoom");
  SetCueParam(h, kZoom, Zoom(c));
  return h;
}
// A perk light may be lit while its own animation is not in a transition, and, when it has an ACTIVE
// sequence, while that is what it plays.
bool LightAllowsLit(EntityHandle light) {
  const AnimatedEntity* e = AsAnimated(EntityIdTable::Get(light));
  // A light that is no animated entity, or is already gone, has no animation to wait for, so
  // nothing here holds it back.
  if (!e) return true;
  const Game::EntityAnimationComponent* a = e->Controller();
  if (a && a->InTransition()) return false;
  return !e->HasSequenceForActivity(2) || e->CurrentActivity() == 2;
}
// The owner's perk entities that the stage flags start `activity` when they have it.
void StartFlaggedEntities(PerkComponent& c, const PerkStageDef& s, EActivity activity) {
  const SubEntitiesComponent* sub = SubEntitiesComponentType::Get(c.entity);
  // Two bounds are needed: the owner's own count of perk entities, and the size of the stage's
  // flag array that is read with the same index.
  for (u32 i = 0; sub && i < sub->perkEntityCount && i < PerkStageDef::kPerkEntities; ++i) {
    AnimatedEntity* e = AsAnimated(EntityIdTable::Get(sub->perkEntities[i]));
    if (s.animEntities[i] && e && e->HasSequenceForActivity(activity)) e->StartActivity(activity, false);
  }
}
}  // namespace perkcomp

void PerkComponent::Attach(const PerkDef* perk) {
  // A perk is counted when it is new to this component, and not on replicas, so attaching the same
  // perk again does not raise the tally.
  if (perk && perk != def && !entity->IsReplica()) CarPartsTally::MarkCarried(CarPartsTally::Kind::StagedPerk);
  def = perk;
  if (CarPart* p = AsCarPart(entity)) part = p->Handle();
  // The states are added once in the life of the component. Attach may run again with another
  // perk, and an empty table is the sign that this is the first time.
  if (machine.TableSize() == 0) {
    machine.SetOwner(this, &OwnerName);
    machine.AddState(kStatePrepareData, &PrepareData, "PREPARE_DATA");
    machine.AddState(kStateUpdateProgress, &UpdateProgress, "UPDATE_PROGRESS");
  }
  // A replica's machine is left unstarted, since its stage and values come through ReadNetState.
  if (!entity->IsReplica()) machine.SetState(kStatePrepareData);
  // Replicas size their trigger states here: the net state fills them.
  if (const PerkMachineDef* m = Machine(*this)) triggers.Resize(m->maxTriggers);
  // Makes the next UpdateLights set the lights without a dissolve. Together with presentedStage 0
  // below, a perk that begins in its first stage appears without a stage-change effect or sound.
  firstUpdate = true;
  presentedStage = 0;
  FindEffectBones(*this);
  MakeWorkEffects(*this);
}

// [SECTION] machine
namespace perkcomp {
// Prepares the live values for the stage just chosen. The saved values are left alone by the
// clearing, because they are the way one stage passes stacks or progress to a later one.
void StageEntry(PerkComponent& c) {
  const PerkStageDef& s = Machine(c)->stages[static_cast<u32>(c.stage)];
  const f64 now = Now();
  c.runtimeFlag = 0;
  c.stacks = 0;
  c.progress = c.aux = 0.0f;
  c.stageTimer = 0.0;
  for (PerkTriggerState& t : c.triggers) {
    t.active = false;
    t.count = 0;
    t.time = 0.0;
  }
  switch (s.type) {
    case S::WAIT_TIME:
    case S::WAIT_ACTIVE_PERK_TIME:
    case S::WAIT_ACTIVE_PERK_TIME_DAMAGE_DEALT:
      // The timer holds the moment of the end, not the time left. Without a positive maxParam it
      // stays 0 and IsProgressDone takes it as no time limit, so a plain wait then lasts until a
      // trigger jumps away.
      if (s.maxParam > 0.0f) c.stageTimer = now + s.maxParam;
      break;
    case S::SHOT_COUNTER:
      if (CountingDown(s) && s.maxStack > 0) c.stacks = s.maxStack;
      break;
    case S::WEAPONS_LOST_HEALTH_COEF:
      // Records the coefficient at the start of the stage. OnDamageTaken adds the difference from
      // this value, so weapon health lost before the stage does not count towards it.
      if (const Car* car = c.OwnerCar(); car && PerkComponentHooks().weaponsLostHealthCoef)
        c.aux = PerkComponentHooks().weaponsLostHealthCoef(*car);
      break;
    default: break;
  }
  if (!c.IsSuspended()) {
    for (u32 i = 0; i < s.triggers.Size() && i < c.triggers.Size(); ++i) {
      const PerkTriggerDef& t = s.triggers[i];
      if (t.type == T::WAIT_TIME) c.triggers[i].time = now + t.maxValue;
      // Remembers the stacks the stage will start with, so the trigger can fire as soon as the
      // number differs. The live stacks are still cleared at this point; if the entry operation is
      // about to read the saved ones, those are the number to remember.
      if (t.type == T::CHANGING_STAGE_STACKS)
        c.triggers[i].count = (s.operationEnter & PerkSharedData::kRead) ? c.savedStacks : c.stacks;
    }
  }
  // This must come after the clearing above: run earlier, the stacks and progress that kRead
  // brings in would be wiped again.
  ApplyOperation(c, s.operationEnter);
}

void UpdateStageProgress(PerkComponent& c, const PerkStageDef& s);
void EvaluateTriggers(PerkComponent& c, const PerkStageDef& s);

// Runs in two steps: the first sizes and clears the trigger states and live values, the second
// picks the stage and hands over to UpdateProgress. The machine definition must exist, as it is
// dereferenced unchecked.
i32 PrepareData(void* owner, i32* sub) {
  PerkComponent& c = *static_cast<PerkComponent*>(owner);
  if (*sub == 0) {
    c.triggers.Resize(Machine(c)->maxTriggers);
    ClearTriggers(c);
    c.runtimeFlag = 0;
    c.stacks = 0;
    c.progress = c.aux = 0.0f;
    c.stageTimer = 0.0;
    return c.machine.SetSubState(1);
  }
  c.stage = NextStage(c);
  // The request is dropped once NextStage has used it; left set, it would send the following stage
  // change to the same place again.
  c.requestedStage = -1;
  return c.machine.SetState(PerkComponent::kStateUpdateProgress);
}

// Runs one stage in three steps: entry, the frame-by-frame work, and exit. The exit step picks the
// next stage and sets this same state again, so a perk goes round its stages without returning to
// PrepareData.
i32 UpdateProgress(void* owner, i32* sub) {
  PerkComponent& c = *static_cast<PerkComponent*>(owner);
  const PerkMachineDef& m = *Machine(c);
  if (c.stage < 0 || static_cast<u32>(c.stage) >= m.stages.Size()) return 0;  // the machine's error
  const PerkStageDef& s = m.stages[static_cast<u32>(c.stage)];
  // A trigger list longer than the states sized for the perk is a broken invariant.
  CORE_CHECK(s.triggers.Size() <= c.triggers.Size());
  switch (*sub) {
    case 0:
      StageEntry(c);
      return c.machine.SetSubState(1);
    case 1:
      // The order matters. Progress grows first, so the triggers judge this frame's values; the
      // update operation comes last and stores what both of them left behind.
      UpdateStageProgress(c, s);
      EvaluateTriggers(c, s);
      ApplyOperation(c, s.operationUpdate);
      // The stage goes on until its own goal is met or a trigger has asked for a jump. Either one
      // leads to the exit step.
      if (!c.IsProgressDone() && c.requestedStage < 0) return StateMachine::kYield;
      return c.machine.SetSubState(2);
    default: {
      // Runs while `stage` and the live values still belong to the ending stage, so a write stores
      // its stacks, progress and index.
      ApplyOperation(c, s.operationExit);
      if (m.buttonActivated && (s.type == S::WAIT_ACTIVE_PERK_TIME || s.type == S::WAIT_ACTIVE_PERK_TIME_DAMAGE_DEALT) &&
          s.maxParam2 > 0.0f) {
        // For a perk started by button, the cooldown begins when its active stage ends, not when
        // the button is pressed. An active stage with maxParam 8 and maxParam2 20 can be started
        // again 28 s after it began, if it ran its full time.
        c.cooldownLength = s.maxParam2;
        c.cooldownEnd = Now() + s.maxParam2;
      }
      c.stage = NextStage(c);
      c.requestedStage = -1;
      return c.machine.SetState(PerkComponent::kStateUpdateProgress);
    }
  }
}

// The car's health, recorded before a damage, turned into progress once it fell.
void LostHealthProgress(PerkComponent& c, const Car& car, bool percent) {
  // `aux` holds the health RecordCarHealth noted before a damage, and 0 means there is no note.
  // With 500 noted, 400 left and a maximum of 1000, the gain is 100, or 0.1 when counted as a
  // fraction.
  if (c.aux <= 0.0f) return;
  f32 lost = c.aux - HealthComponent::GetHealth(&car);
  // The note is kept when the health has not fallen yet, so a later frame can still compare
  // against it.
  if (lost <= 0.0f) return;
  if (percent) {
    const f32 max = HealthComponent::GetMaxHealth(&car);
    if (!(max > 0.0f)) return;
    lost /= max;
  }
  c.progress += lost;
  c.aux = 0.0f;
}

void UpdateStageProgress(PerkComponent& c, const PerkStageDef& s) {
  if (c.IsSuspended()) return;
  Car* car = c.OwnerCar();
  if (!car) return;
  const f32 dt = Dt();
  const PerkComponentServices& h = PerkComponentHooks();
  switch (s.type) {
    case S::PATH_TRAVELED: {
      const f32 v = h.travelSpeed ? h.travelSpeed(*car) : car->m_speedForPerks;
      // The stacks are kept on a negative speed: it can lower the progress down to 0 but takes no
      // level away.
      if (std::isfinite(v)) c.AddProgress(dt * v, true);
      break;
    }
    case S::CAR_LOST_HEALTH: LostHealthProgress(c, *car, false); break;
    case S::CAR_LOST_HEALTH_PERCENT: LostHealthProgress(c, *car, true); break;
    case S::STICKY_BOMB_CARRIED: {
      EntityHandle targets[PerkComponent::kMaxStickyTargets];
      u32 targetCount = 0;
      const u32 bombs =
          h.stickyBombs ? h.stickyBombs(*c.entity, *car, targets, PerkComponent::kMaxStickyTargets, &targetCount) : 0;
      // With the stage flag set, time counts once for each target that carries bombs: a dt of 0.05
      // and 3 targets give 0.15 instead of 0.05. Without bombs the gain is 0, but progress already
      // made stays.
      const f32 gain = bombs ? dt * (s.flag ? static_cast<f32>(targetCount) : 1.0f) : 0.0f;
      if (s.maxStack != 0) {
        const i64 sum = static_cast<i64>(c.stacks) + bombs;
        c.stacks = static_cast<i32>(sum < s.maxStack ? sum : s.maxStack);
      }
      if (s.maxValue != 0.0f) c.progress = std::fmin(c.progress + gain, s.maxValue);
      break;
    }
    case S::CONTINUOUS_AIMING: {
      PerkAimRecord aim;
      if (!h.aim || !h.aim(*car, &aim)) aim = PerkAimRecord{};
      const PerkAimRecord& was = c.aimRecord;
      // Aiming goes on in two cases: the earlier record had a kind other than 0 and the new one
      // has kind 1 with the same target, or both have kind 0 and share the target and its part.
      // Any other pairing starts the count again.
      const bool continues = (was.kind != 0 && aim.kind == 1 && aim.targetId == was.targetId) ||
                             (was.kind == 0 && aim.kind == 0 && aim.targetId == was.targetId &&
                              aim.targetPart == was.targetPart);
      if (continues && aim.locked) {
        c.progress = std::fmin(c.progress + dt, s.maxValue);
      } else {
        // Losing the lock or changing the target costs the whole progress. The new record becomes
        // the one later frames are compared with; while aiming goes on, the record from its start
        // stays in place.
        c.progress = 0.0f;
        c.aimRecord = aim;
      }
      break;
    }
    default: break;
  }
}
}  // namespace perkcomp

void PerkComponent::Update(PerkCarModifierTable* carTable) {
  // Replicas never run the machine: their state comes from the net state.
  if (!def || !Machine(*this) || entity->IsReplica()) return;
  // The car stays the same through one update: looked up once.
  updateCar = OwnerCar();
  const PowerComponent* power = FindPowerComponent(entity);
  updateDisabled = power && power->IsDisabled();
  updatePart = FindOwnerPart(*this);
  // Set after the three lookups above, because from here on IsSuspended and OwnerPart trust the
  // kept values instead of looking again.
  updating = true;
  machine.Run();
  // Comes after the machine, so the table gets the trigger states of this frame, and before the
  // kept pointers are dropped, so the formulas still profit from them.
  if (carTable) AddCarModifiers(*carTable);
  // The kept pointers must not outlive this call: OwnerCar returns updateCar unchecked whenever it
  // is set, even if the car has gone since.
  updateCar = nullptr;
  updatePart = nullptr;
  updating = false;
}

// [SECTION] progress and stacks
void PerkComponent::AddProgress(f32 amount, bool keepStacks) {
  const PerkStageDef* s = GetCurrentStage();
  Car* car = OwnerCar();
  if (!s || IsSuspended() || !car || !std::isfinite(amount)) return;
  // Cars of class 1 may have their own, separately set limit. ValueRule makes the same choice for
  // the HUD, and the two must agree for the bar to be full when the limit is reached.
  const f32 limit = car->m_carClass == 1 && s->leviathanMaxValue > 0.0f ? s->leviathanMaxValue : s->maxValue;
  if (!(limit > 0.0f) || amount == 0.0f) return;
  const PerkMachineDef& m = *Machine(*this);
  const f64 now = Now();
  // After a stack was gained, further gains are lost, not stored, until the delay is over. Losses
  // pass through during that time.
  if (m.stackDelay > 0.0f && amount > 0.0f && now < stackDelayEnd) return;
  progress += amount;
  if (s->maxStack > 0) {
    const i32 before = stacks;
    if (progress >= limit) {
      // 64-bit and clamped: a huge gain cannot overflow the level count.
      const f64 levels = std::floor(static_cast<f64>(progress) / limit);
      const i64 n = levels > 1e9 ? 1000000000 : static_cast<i64>(levels);
      const i64 sum = static_cast<i64>(stacks) + n;
      stacks = static_cast<i32>(sum < s->maxStack ? sum : s->maxStack);
      progress = static_cast<f32>(static_cast<f64>(progress) - static_cast<f64>(n) * limit);
    } else if (progress < 0.0f && stacks >= 1 && !keepStacks) {
      // A loss below 0 borrows from the stacks, rounded up. With a limit of 100, 2 stacks and a
      // progress of -30, one level is given back: 1 stack and a progress of 70.
      const f64 levels = std::ceil(-static_cast<f64>(progress) / limit);
      const i64 n = levels > 1e9 ? 1000000000 : static_cast<i64>(levels);
      const i64 rest = static_cast<i64>(stacks) - n;
      stacks = static_cast<i32>(rest > 0 ? rest : 0);
      progress = static_cast<f32>(static_cast<f64>(progress) + static_cast<f64>(n) * limit);
    }
    // Effects and the delay follow a real change of the number, so a gain at full stacks shows
    // nothing and does not restart the delay.
    if (stacks != before) {
      EmitPerkStackChangeEffect(*this, amount > 0.0f);
      if (m.stackDelay > 0.0f && amount > 0.0f) stackDelayEnd = now + m.stackDelay;
    }
  }
  // A stage with endless progress has nothing left to collect at full stacks, so its value rests
  // at 0; BarFromStage then shows a full bar for it. In all other cases the value is held between
  // 0 and the limit.
  if (s->infiniteProgress && s->maxStack > 0 && stacks >= s->maxStack)
    progress = 0.0f;
  else
    progress = progress < 0.0f ? 0.0f : progress > limit ? limit : progress;
}

void PerkComponent::ChangeStacks(bool increment) {
  const PerkStageDef* s = GetCurrentStage();
  if (!s || s->maxStack == 0 || IsSuspended()) return;
  const PerkMachineDef& m = *Machine(*this);
  const f64 now = Now();
  if (increment && m.stackDelay > 0.0f && now < stackDelayEnd) return;
  // Here maxValue and maxParam are step sizes, not limits: with 2 and 1 a success adds two stacks
  // and a failure takes one. A fraction is cut off, and a step that is not finite or too large
  // counts as 0.
  const f32 raw = increment ? s->maxValue : -s->maxParam;
  const i64 step = std::isfinite(raw) && std::fabs(raw) < 1e9f ? static_cast<i64>(raw) : 0;
  i64 next = static_cast<i64>(stacks) + step;
  if (next < 0) next = 0;
  if (next > s->maxStack) next = s->maxStack;
  // Already at 0 or at maxStack: no effect is played, nothing is sent, and the stack delay does
  // not start.
  if (next == stacks) return;
  stacks = static_cast<i32>(next);
  EmitPerkStackChangeEffect(*this, increment);
  if (increment && m.stackDelay > 0.0f) stackDelayEnd = now + m.stackDelay;
}

// [SECTION] triggers
namespace perkcomp {
// Other cars within the radius that are live, share a layer, are not marked destroyed and are enemies.
void EnemiesAround(const PerkComponent& c, const Car& car, f32 radius, u32* count, f32* nearest) {
  *count = 0;
  *nearest = radius;
  // Walks the entities that have an aggro target component instead of the whole world. If none is
  // in range the count is 0 and the nearest distance stays at the radius.
  const auto* storage = AggroTargetComponentType::StorageOf(&car);
  if (!storage) return;
  const Vec3 at = car.GetTransform().position;
  for (u32 i = 0; i < storage->Count(); ++i) {
    EngineEntity* e = storage->EntityAt(i);
    const Car* other = e && e != &car ? AsCar(e) : nullptr;
    if (!other || other->IsRemoved() || other->IsKilled() || (other->m_layerMask & car.m_layerMask) == 0) continue;
    const f32 d = (other->GetTransform().position - at).Length();
    // The negated comparison also turns away a distance that is not a number. The relationship is
    // asked last, for cars already known to be in range.
    if (!(d <= radius) || !IsEnemy(&car, other)) continue;
    ++*count;
    if (d < *nearest) *nearest = d;
  }
  (void)c;
}

bool SpeedTrigger(const PerkTriggerDef& t, const Car& car, f32 speed) {
  // A maxValue of 72 is a threshold of 20 m/s, and a car with a speed modifier of 0.25 needs 25
  // when the trigger's flag is set. A maxStack of 0 asks for at least this speed, any other for at
  // most.
  const f32 threshold = t.maxValue * kKmh * (t.flag ? SpeedMultiplier(car) : 1.0f);
  return t.maxStack == 0 ? speed >= threshold : speed <= threshold;
}

f32 SpeedLimit(const Car& car) {
  f32 limit = 0.0f;
  // A missing hook, a hook that finds no limit, and a limit that is not positive all lead to the
  // default.
  if (!PerkComponentHooks().speedLimit || !PerkComponentHooks().speedLimit(car, &limit) || !(limit > 0.0f))
    return kDefaultSpeedLimit;
  return limit;
}

// One trigger's active flag; `count` and `distance` for the kinds that measure them.
bool TriggerActive(PerkComponent& c, const PerkStageDef& s, const PerkTriggerDef& t, PerkTriggerState& state,
                   i32* count, f32* distance) {
  const f64 now = Now();
  Car* car = c.OwnerCar();
  const PerkComponentServices& h = PerkComponentHooks();
  const EngineEntity* owner = OwnerPart(c);
  switch (t.type) {
    case T::ALWAYS: return true;
    case T::PROGRESS_DONE: return c.IsProgressDone();
    case T::ACTIVATE:
    case T::ACTIVATE_CAR_SKILL:
    // These are switched on by events such as OnShot and Activate, not measured here. The stored
    // values are handed back because EvaluateTriggers writes the results over them; without that
    // the count would fall to 0 each frame.
    case T::WEAPON_SHOT: *count = state.count; return state.active;
    case T::WAIT_TIME:
    // The flag picks the side of the wait: set, the trigger is active once the time has come;
    // clear, it is active until then. A time still at 0, before a first shot, counts as passed.
    case T::WAIT_TIME_AFTER_SHOT: *count = state.count; return (now >= state.time) == t.flag;
    case T::CHANGING_STAGE_STACKS: *count = state.count; return state.count != c.stacks;
    case T::TARGET_ENEMIES_AROUND: {
      if (!(t.maxParam > 0.0f) || !car) return false;
      u32 n = 0;
      f32 nearest = t.maxParam;
      EnemiesAround(c, *car, t.maxParam, &n, &nearest);
      *distance = nearest;
      // The value is checked before the cast, because casting a float outside the integer's range
      // is undefined. A bad value reads as 0.
      const i32 whole = std::isfinite(t.maxValue) && std::fabs(t.maxValue) < 1e9f ? static_cast<i32>(t.maxValue) : 0;
      const i64 cnt = n;
      if (t.flag) {
        const i64 lower = t.maxStack > 0 ? t.maxStack : 0;
        // With the flag, the trigger holds in a window and its count falls as enemies gather. For
        // maxStack 1 and maxValue 4 the window is 1 to 3 enemies, with counts 3, 2 and 1. The
        // upper end is at least one above the lower, so the window is not empty.
        const i64 upper = whole > lower + 1 ? whole : lower + 1;
        const bool active = lower <= cnt && cnt < upper;
        *count = active ? static_cast<i32>(upper - cnt) : 0;
        return active;
      }
      const bool active = cnt >= t.maxStack;
      if (active) {
        // Without the flag the count rises from the threshold on. For maxStack 2 and maxValue 3,
        // two enemies give 1, four give 3, and more stay at 3.
        i64 v = (t.maxStack > 0 ? 1 : 0) + cnt - t.maxStack;
        if (v < 0) v = 0;
        if (v > whole) v = whole;
        *count = static_cast<i32>(v);
      }
      return active;
    }
    case T::TARGET_CAR_SPEED: return car && SpeedTrigger(t, *car, AbsoluteSpeed(*car));
    case T::TARGET_CAR_VELOCITY: return car && SpeedTrigger(t, *car, VelocityLength(*car));
    case T::TARGET_CAR_SPEED_LIMIT_PERCENT: {
      if (!car) return false;
      // Here maxValue is a share of the speed limit, not a speed in km/h: 0.5 with the default
      // limit means about 18 m/s.
      const f32 threshold = SpeedLimit(*car) * t.maxValue * (t.flag ? SpeedMultiplier(*car) : 1.0f);
      const f32 speed = AbsoluteSpeed(*car);
      return t.maxStack == 0 ? speed >= threshold : speed <= threshold;
    }
    case T::LOST_HEALTH:
    case T::LOST_HEALTH_PERCENT: {
      const HealthComponent* health = owner ? HealthComponentType::Get(owner) : nullptr;
      if (!health || !(health->MaxHealth() > 0.0f)) return false;
      // Measured on the owner part, unlike the car's own trigger below. With 300 of 400 health
      // left, the first kind compares 100 and the second 0.25.
      const f32 lost = t.type == T::LOST_HEALTH ? health->MaxHealth() - health->Health()
                                                : 1.0f - health->Health() / health->MaxHealth();
      return t.flag ? lost >= t.maxValue : lost <= t.maxValue;
    }
    case T::CAR_LOST_HEALTH_PERCENT: {
      const f32 max = car ? HealthComponent::GetMaxHealth(car) : 0.0f;
      if (!(max > 0.0f)) return false;
      const f32 fraction = 1.0f - HealthComponent::GetHealth(car) / max;
      return t.flag ? fraction >= t.maxValue : fraction <= t.maxValue;
    }
    case T::TARGET_STACK: return c.stacks >= t.maxStack;
    case T::EXACT_TARGET_STACK: return c.stacks == t.maxStack;
    case T::WEAPON_COOLDOWN: return owner && h.isCoolingDown && h.isCoolingDown(*owner) == t.flag;
    case T::WEAPON_REFILL: return owner && h.isRefilling && h.isRefilling(*owner) == t.flag;
    case T::WEAPON_MODE: {
      i32 mode = 0;
      // The hook counts weapon modes from 0 and the trigger from 1, so mode 0 matches a maxStack
      // of 1.
      return owner && h.weaponMode && h.weaponMode(*owner, &mode) && mode + 1 == t.maxStack;
    }
    case T::TARGET_WEAPON_HEAT: {
      f32 heat = 0.0f, max = 0.0f;
      if (!owner || !h.heat || !h.heat(*owner, &heat, &max) || !(max > 0.0f)) return false;
      const f32 ratio = heat / max;
      return t.flag ? ratio >= t.maxValue : ratio <= t.maxValue;
    }
    case T::TARGET_AMMO_CLIP: {
      i32 clip = 0;
      return owner && h.clip && h.clip(*owner, &clip) && clip == t.maxStack;
    }
    case T::CHECK_DETONATION: return h.hasExplode && h.hasExplode(*c.entity) && h.detonation && h.detonation(*c.entity);
    default: break;
  }
  (void)s;
  return false;
}

// Measures the triggers of the stage in list order, runs their operations and picks the stage to
// jump to. It runs after the stage's progress and decides whether UpdateProgress leaves the stage.
void EvaluateTriggers(PerkComponent& c, const PerkStageDef& s) {
  if (c.IsSuspended()) {
    // Suspension wipes counts and wait times as well as the active flags. This is also what ends
    // the modifiers of a suspended perk, since the modifier queries read just the flags.
    ClearTriggers(c);
    return;
  }
  // A request lives for one evaluation: it is made anew by the triggers that are active in this
  // frame.
  c.requestedStage = -1;
  bool requested = false;
  for (u32 i = 0; i < s.triggers.Size(); ++i) {
    const PerkTriggerDef& t = s.triggers[i];
    PerkTriggerState& state = c.triggers[i];
    i32 count = 0;
    f32 distance = 0.0f;
    const bool wasActive = state.active;
    const bool active = TriggerActive(c, s, t, state, &count, &distance);
    state.active = active;
    state.count = count;
    state.distance = distance;
    // Runs in every frame for the present side, not just when the trigger changes. It comes before
    // the next trigger is measured, so a kRead here can already change the stacks a later trigger
    // compares.
    ApplyOperation(c, active ? t.operationActive : t.operationInactive);
    if (active && !wasActive && t.resultType == PerkResultType::APPLY_MODIFIER && !c.entity->IsReplica())
      CarPartsTally::CountAct(CarPartsTally::Kind::StagedPerk);
    // FirstPerkAction marks the perk as logged when it is asked, so it must stand last in the
    // condition; asked earlier, it would use up the entry without a trigger having started.
    if (active && !wasActive && FirstPerkAction(c.def)) {
      const char* name = NameTable::GetText(c.def->name);
      CORE_LOG(LOG_INFO, "perk '%s' acted: stage %d %s, trigger %s %s", name ? name : "", c.stage + 1,
               PerkStageTypeName(s.type), PerkTriggerTypeName(t.type), PerkResultTypeName(t.resultType));
    }
    // The first active jump in the list wins. If triggers 0 and 2 both ask for a jump, the stage
    // of trigger 0 is taken, but trigger 2 is still measured and its operation still runs.
    if (active && !requested && t.resultType == PerkResultType::JUMP_TO_STAGE && t.stageIndex >= 0) {
      c.requestedStage = t.stageIndex;
      requested = true;
    }
  }
}
}  // namespace perkcomp

// [SECTION] battle events
void PerkComponent::OnDamageDealt(const DamageInfo& damage, f32 amount) {
  const PerkStageDef* s = GetCurrentStage();
  if (!s || !(amount > 0.0f) || IsSuspended()) return;
  if (s->type != S::DAMAGE_DEALT && s->type != S::WAIT_ACTIVE_PERK_TIME_DAMAGE_DEALT) return;
  // An active stage can weigh its damage: with maxParam3 at 0.5, a damage of 80 adds 40. Without a
  // positive maxParam3 the damage counts in full.
  f32 factor = s->type == S::WAIT_ACTIVE_PERK_TIME_DAMAGE_DEALT && s->maxParam3 > 0.0f ? s->maxParam3 : 1.0f;
  if (s->flag) {
    u32 itemClass = 0;
    if (PerkComponentHooks().damageItemClass && PerkComponentHooks().damageItemClass(damage, &itemClass))
      factor *= PerkClassFactor(*def, itemClass, true);
  }
  AddProgress(factor * amount, true);
}

void PerkComponent::OnDamageTaken(const DamageInfo& damage, f32 amount, const EngineEntity* damaged) {
  const PerkStageDef* s = GetCurrentStage();
  Car* car = OwnerCar();
  if (!s || !(amount > 0.0f) || !damaged || IsSuspended() || !car) return;
  switch (s->type) {
    case S::DAMAGE_TAKEN:
      // With the flag set, damage to whatever was reported counts; without it, just damage to the
      // entity that carries the perk.
      if (s->flag || damaged == entity) AddProgress(amount, true);
      break;
    case S::CAR_LOST_HEALTH:
    case S::CAR_LOST_HEALTH_PERCENT: {
      if (damaged != car || IsFriend(car, Attacker(damage))) break;
      if (s->type == S::CAR_LOST_HEALTH) {
        // Added directly, without the cap and stack handling of AddProgress, so the value may pass
        // maxValue. IsProgressDone asks for at least that much and is content with more.
        progress += amount;
      } else {
        const f32 max = HealthComponent::GetMaxHealth(car);
        if (max > 0.0f) progress += amount / max;  // no maximum: nothing (never a division by 0)
      }
      break;
    }
    case S::WEAPONS_LOST_HEALTH_COEF:
      if (s->maxValue > 0.0f && PerkComponentHooks().weaponsLostHealthCoef) {
        const f32 coef = PerkComponentHooks().weaponsLostHealthCoef(*car);
        if (!std::isfinite(coef)) break;
        // Adds just the change since the last look and then moves the mark: with 0.2 noted and 0.5
        // now, the progress grows by 0.3.
        AddProgress(coef - aux, true);
        aux = coef;
      }
      break;
    default: break;
  }
}

// Must be called before the damage is taken off, since LostHealthProgress compares the noted
// health with what is left afterwards.
void PerkComponent::RecordCarHealth(const DamageInfo& damage) {
  const PerkStageDef* s = GetCurrentStage();
  Car* car = OwnerCar();
  if (!s || (s->type != S::CAR_LOST_HEALTH && s->type != S::CAR_LOST_HEALTH_PERCENT) || IsSuspended() || !car) return;
  // Damage with flag 0x800 or from a friend writes 0, which LostHealthProgress reads as no note,
  // so such damage adds nothing there.
  aux = !damage.Has(0x800) && !IsFriend(entity, Attacker(damage)) ? HealthComponent::GetHealth(car) : 0.0f;
}

void PerkComponent::OnHitResult(bool hit, f32 value, bool perkShot) {
  const PerkStageDef* s = GetCurrentStage();
  if (!s || (perkShot && s->ignorePerkShot)) return;
  switch (s->type) {
    // There are three outcomes: a miss takes stacks, a hit of at least maxParam2 adds them, and a
    // weaker hit changes nothing.
    case S::ACCURATE_HITS:
      if (!hit)
        ChangeStacks(false);
      else if (value >= s->maxParam2)
        ChangeStacks(true);
      break;
    case S::ACCURATE_DAMAGE:
      if (!hit)
        AddProgress(-s->maxParam2, s->flag);
      else if (value >= s->maxParam3)
        AddProgress(s->maxParam, true);
      break;
    // Uses three values set by OnShot: `counter` for results still to come, `progress` for good
    // hits still needed, and `aux` for misses still allowed. For a burst of 5 that needs 3 good
    // hits they start at 5, 3 and 2.
    case S::ACCURATE_BURST:
      if (!hit)
        aux -= 1.0f;
      else if (value >= s->maxParam2)
        progress -= 1.0f;
      counter -= 1.0f;
      // The burst is judged once its last result is in. In that example three good hits bring
      // `progress` to 0 and add stacks, three misses bring `aux` to -1 and take stacks, and two
      // good hits, two misses and one weak hit change nothing.
      if (counter <= 0.0f) {
        if (progress <= 0.0f)
          ChangeStacks(true);
        else if (aux < 0.0f)
          ChangeStacks(false);
      }
      break;
    default: break;
  }
}

void PerkComponent::OnUnfiredShots(u32 count) {
  const PerkStageDef* s = GetCurrentStage();
  if (!s || s->type != S::ACCURATE_BURST || count == 0) return;
  // Shots of the burst that were not fired count as misses: they use up results and allowed misses
  // alike. The verdict below follows the same rule as in OnHitResult, for a burst that ends this
  // way.
  counter -= static_cast<f32>(count);
  aux -= static_cast<f32>(count);
  if (counter > 0.0f) return;
  if (progress <= 0.0f)
    ChangeStacks(true);
  else if (aux < 0.0f)
    ChangeStacks(false);
}

void PerkComponent::ArmShotTimers() { ArmAfterShotWaits(false); }
void PerkComponent::NotifyWork() { ArmAfterShotWaits(true); }

void PerkComponent::ArmAfterShotWaits(bool work) {
  const PerkStageDef* s = GetCurrentStage();
  if (!s || IsSuspended()) return;
  const f64 now = Now();
  for (u32 i = 0; i < s->triggers.Size() && i < triggers.Size(); ++i) {
    const PerkTriggerDef& t = s->triggers[i];
    PerkTriggerState& state = triggers[i];
    if (t.type != T::WAIT_TIME_AFTER_SHOT) continue;
    // A shot counts up to the trigger's stack; work counts only when it starts and then restarts the wait.
    if (!work || !state.active) {
      // At the full count a shot no longer moves the wait. With maxStack 3 and maxValue 2, shots
      // one to three each put the end 2 s ahead, and a fourth leaves it where it is.
      if (state.count >= t.maxStack) continue;
      state.active = true;
      ++state.count;
    }
    state.time = now + t.maxValue;
  }
}

void PerkComponent::OnShot(u32 burstLength, u32 shotIndex, u32 shotNumber) {
  const PerkStageDef* s = GetCurrentStage();
  if (!s || IsSuspended()) return;
  // Up or down is decided by the stage: ChangeStacks adds maxValue for a counter that runs up and
  // takes maxParam for one that runs down.
  if (s->type == S::SHOT_COUNTER) ChangeStacks(!CountingDown(*s));
  // The burst's counters are set with its last shot, so the results that OnHitResult counts
  // against them belong to one burst.
  if (s->type == S::ACCURATE_BURST && shotIndex + 1 == burstLength) {
    aux = 0.0f;
    // Without a maxParam3 every shot must be a good hit and no miss is allowed. With it, a burst
    // of 5 and a maxParam3 of 3 leave 2 misses.
    progress = counter = static_cast<f32>(burstLength);
    if (s->maxParam3 > 0.0f) {
      progress = s->maxParam3;
      aux = std::fmax(static_cast<f32>(burstLength) - s->maxParam3, 0.0f);
    }
  }
  // Only the flag is set here. What the trigger does follows in the next EvaluateTriggers, which
  // passes the flag on unchanged.
  for (u32 i = 0; i < s->triggers.Size() && i < triggers.Size(); ++i)
    if (s->triggers[i].type == T::WEAPON_SHOT) triggers[i].active = true;
  lastShotNumber = shotNumber;
}

void PerkComponent::OnRamImpact(f32 strength) {
  const PerkStageDef* s = GetCurrentStage();
  Car* car = OwnerCar();
  if (!s || IsSuspended() || s->type != S::RAM_EXPLOSIONS_COUNTER || !car) return;
  // The impact must be stronger than the threshold, and equal is not enough. Written this way
  // round, a strength that is not a number is turned away too.
  if (!(strength > s->maxValue * SpeedMultiplier(*car))) return;
  const PerkComponentServices& h = PerkComponentHooks();
  if (h.hasExplode && h.hasExplode(*entity) && h.detonation && h.detonation(*entity)) ChangeStacks(true);
}

bool PerkComponent::CanActivate() const {
  const PerkStageDef* s = GetCurrentStage();
  if (!s || !s->activated) return false;
  if (const PowerComponent* power = FindPowerComponent(entity); power && power->IsDisabled()) return false;
  return Now() >= cooldownEnd;
}

// Marks the button triggers of the stage; the jump or modifier they stand for follows at the next
// Update. False means that the perk could not be started or that the stage has no such trigger.
bool PerkComponent::Activate() {
  if (!OwnerCar() || !CanActivate()) return false;
  const PerkStageDef& s = *GetCurrentStage();
  bool any = false;
  for (u32 i = 0; i < s.triggers.Size() && i < triggers.Size(); ++i) {
    if (s.triggers[i].type == T::ACTIVATE) {
      triggers[i].active = true;
      any = true;
    } else if (s.triggers[i].resultType == PerkResultType::JUMP_TO_STAGE) {
      // Clears other jump triggers left active by an earlier frame, so that the button's trigger
      // is the one that stands out until the next evaluation measures them again.
      triggers[i].active = false;
    }
  }
  return any;
}

// [SECTION] queries and modifiers
Car* PerkComponent::OwnerCar() const {
  // Set just while Update runs, where the car is looked up once and then asked for many times.
  if (updateCar) return updateCar;
  if (!entity) return nullptr;
  // What the entity is cannot change, so it is found out once: 1 for a car, 2 for a part, 3 for
  // neither, and 0 for not asked yet.
  if (ownerKind == 0) ownerKind = AsCar(entity) ? 1 : AsCarPart(entity) ? 2 : 3;
  if (ownerKind == 1) return static_cast<Car*>(entity);
  if (ownerKind != 2) return nullptr;
  EngineEntity* parent = entity->Parent();
  // The pointer alone is not enough: a parent may be gone and another entity may sit at the same
  // address. The handle tells the two apart, and a mismatch leads to a fresh search.
  if (parent && parent == carParent && parent->Handle() == carParentHandle) return static_cast<Car*>(parent);
  Car* car = static_cast<const CarPart*>(entity)->FindParentCar();
  // Kept only for a car that is the direct parent (a part on a part walks every time).
  carParent = car && car == parent ? parent : nullptr;
  carParentHandle = carParent ? carParent->Handle() : kNoEntityHandle;
  return car;
}

const PerkStageDef* PerkComponent::GetCurrentStage() const {
  const PerkMachineDef* m = Machine(*this);
  return m && stage >= 0 && static_cast<u32>(stage) < m->stages.Size() ? &m->stages[static_cast<u32>(stage)] : nullptr;
}

// True when the perk must stand still: no current stage, disabled power, or a stage that needs a
// moving part whose part stands still. Progress, stacks and shared operations all ask this first.
bool PerkComponent::IsSuspended() const {
  const PerkStageDef* s = GetCurrentStage();
  if (!s) return true;
  // During Update the power state read at its start is used, so all triggers of one frame see the
  // same answer.
  if (updating) {
    if (updateDisabled) return true;
  } else if (const PowerComponent* power = FindPowerComponent(entity); power && power->IsDisabled()) {
    return true;
  }
  return s->checkSuspendedWheel && !PartMoving(*this);
}

// Tells whether the stage has reached its own goal, which makes UpdateProgress leave it. A stage
// with endless progress has no such goal and ends through a trigger's jump.
bool PerkComponent::IsProgressDone() const {
  const PerkStageDef* s = GetCurrentStage();
  if (!s || s->infiniteProgress) return false;
  const f64 now = Now();
  const bool stacked = s->maxStack > 0 && stacks >= s->maxStack;
  const bool valued = s->maxValue > 0.0f && progress >= s->maxValue;
  switch (s->type) {
    case S::DAMAGE_DEALT:
    case S::DAMAGE_TAKEN:
    case S::PATH_TRAVELED:
    case S::WEAPONS_LOST_HEALTH_COEF:
      // The sign of maxStack picks the goal: above 0 the stacks must be full, at 0 the value must
      // reach maxValue, and below 0 the stage does not end by itself.
      return s->maxStack > 0 ? stacked : s->maxStack < 0 ? false : valued;
    case S::CAR_LOST_HEALTH:
    case S::CAR_LOST_HEALTH_PERCENT:
    case S::CONTINUOUS_AIMING: return valued;
    case S::WAIT_TIME:
    case S::WAIT_ACTIVE_PERK_TIME: return s->maxParam > 0.0f && now >= stageTimer;
    case S::WAIT_ACTIVE_PERK_TIME_DAMAGE_DEALT:
      // A time limit takes the place of the damage goal: while one is set, full stacks or a full
      // value do not end the stage early.
      if (s->maxParam > 0.0f) return now >= stageTimer;
      return s->maxStack > 0 ? stacked : s->maxStack < 0 ? false : valued;
    case S::SHOT_COUNTER: return CountingDown(*s) ? stacks <= 0 : stacked;
    case S::STICKY_BOMB_CARRIED: return valued || stacked;
    // `stacked` needs a positive maxStack, so stages of the remaining types without one wait for a
    // trigger.
    default: return stacked;
  }
}

namespace perkcomp {
f32 Clamp01(f32 v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
// pow with a guarded base: never NaN (a negative base or a non-finite result reads as 0).
f32 SafePow(f32 base, f32 exponent) {
  if (!(base >= 0.0f) || !std::isfinite(exponent)) return 0.0f;
  const f32 v = std::pow(base, exponent);
  return std::isfinite(v) ? v : 0.0f;
}

// The factor a trigger's modValue is multiplied with. Without a formula it is 1, so modValue
// counts as written; without a car, or with a formula that does not fit the trigger's type, it is
// 0 and the trigger adds nothing.
f32 FormulaValue(const PerkComponent& c, const PerkStageDef& s, const PerkTriggerDef& t, const PerkTriggerState& state) {
  const Car* car = c.OwnerCar();
  if (!car) return 0.0f;
  switch (t.formula) {
    case PerkFormula::None: return 1.0f;
    case PerkFormula::per_stage_stack: return static_cast<f32>(c.stacks);
    case PerkFormula::per_trigger_stack: return static_cast<f32>(state.count);
    case PerkFormula::per_stage_value_coef: return s.maxValue > 0.0f ? c.progress / s.maxValue : 0.0f;
    case PerkFormula::per_shared_data_stack: return static_cast<f32>(c.savedStacks);
    case PerkFormula::per_shared_data_value_coef: {
      const PerkMachineDef& m = *Machine(c);
      // The saved progress is measured against the stage that wrote it, not the present one: 50
      // saved by a stage with maxValue 200 gives 0.25. The saved index is checked here because it
      // may lie outside the list.
      if (c.savedStage < 0 || static_cast<u32>(c.savedStage) >= m.stages.Size()) return 0.0f;
      const f32 max = m.stages[static_cast<u32>(c.savedStage)].maxValue;
      return max > 0.0f ? c.savedProgress / max : 0.0f;
    }
    case PerkFormula::trigger_distance_enemies_coef: {
      if (t.type != T::TARGET_ENEMIES_AROUND) return 0.0f;
      const f32 nearD = t.maxParam2, farD = t.maxParam;
      if (farD == nearD) return 0.0f;
      const f32 count = std::fmin(static_cast<f32>(state.count), t.maxValue);
      // Grows with distance and falls with the number of enemies. With near 10, far 50 and the
      // nearest enemy at 30 the base is 0.5; two enemies and a formulaParam of 0 make it 0.5
      // squared, 0.25.
      return Clamp01(SafePow(std::fmax(state.distance - nearD, 0.0f) / (farD - nearD), count + t.formulaParam));
    }
    case PerkFormula::trigger_car_movement_coef: {
      if (t.type != T::TARGET_CAR_SPEED && t.type != T::TARGET_CAR_VELOCITY) return 0.0f;
      const f32 speed = t.type == T::TARGET_CAR_SPEED ? AbsoluteSpeed(*car) : VelocityLength(*car);
      const f32 a = t.maxValue * kKmh * (t.flag ? SpeedMultiplier(*car) : 1.0f);
      const f32 b = t.maxParam * kKmh;
      // maxStack sets the direction: at 0 the ramp runs from maxValue to maxParam, otherwise from
      // maxParam to maxValue. With 36 and 108 km/h the ends are 10 and 30 m/s, so a speed of 20
      // gives 0.5, and an exponent of 2 makes it 0.25.
      const f32 start = t.maxStack == 0 ? a : b, end = t.maxStack == 0 ? b : a;
      f32 ramp;
      if (start < end)
        ramp = speed <= start ? 0.0f : speed >= end ? 1.0f : (speed - start) / (end - start);
      else if (start > end)  // a falling ramp: 1 at or below its end
        ramp = speed >= start ? 0.0f : speed <= end ? 1.0f : (start - speed) / (start - end);
      else
        ramp = speed >= end ? 1.0f : 0.0f;
      return Clamp01(SafePow(ramp, t.maxParam2));
    }
    case PerkFormula::self_heat_coef: {
      f32 heat = 0.0f, max = 0.0f;
      const EngineEntity* owner = OwnerPart(c);
      if (!owner || !PerkComponentHooks().heat || !PerkComponentHooks().heat(*owner, &heat, &max) || !(max > 0.0f))
        return 0.0f;
      const f32 ratio = heat / max;
      // maxParam is the heat share at which the full effect is reached: heat 30 of 100 with a
      // maxParam of 0.6 gives 0.5. Without it the plain ratio is used.
      return t.maxParam > 0.0f ? Clamp01(ratio / t.maxParam) : ratio;
    }
  }
  return 0.0f;
}

f32 TriggerValue(const PerkComponent& c, const PerkStageDef& s, const PerkTriggerDef& t, const PerkTriggerState& state) {
  // With 3 stacks, the per-stack formula and a modValue of 0.05 the value is 0.15. A wheel or
  // other movement part can scale it down further by how well it still moves.
  f32 v = FormulaValue(c, s, t, state) * t.modValue;
  if (t.perMovementCoef) v *= MovementCoef(c);
  return std::isfinite(v) ? v : 0.0f;
}

// Contributions of type multiply and add are summed, while coef values are multiplied together:
// 0.1 and 0.2 make 0.3, but coefs of 0.8 and 0.5 make 0.4. A negative coef counts as 0, so the
// product cannot change its sign.
void AddInto(PerkModifierTriple& out, PerkModType type, f32 v) {
  switch (type) {
    case PerkModType::multiply: out.multiply += v; break;
    case PerkModType::add: out.add += v; break;
    case PerkModType::coef: out.coef *= std::fmax(v, 0.0f); break;
  }
}
}  // namespace perkcomp

PerkModifierTriple PerkComponent::GetModifiers(PerkModValueType type) const {
  PerkModifierTriple out;
  const PerkStageDef* s = GetCurrentStage();
  if (!s || !OwnerCar()) return out;
  for (u32 i = 0; i < s->triggers.Size() && i < triggers.Size(); ++i) {
    const PerkTriggerDef& t = s->triggers[i];
    // The active flags come from the last EvaluateTriggers, or on a replica from the net state.
    // Suspension need not be asked here, because EvaluateTriggers clears the flags of a suspended
    // perk.
    if (!triggers[i].active || t.resultType != PerkResultType::APPLY_MODIFIER || t.modValueType != type ||
        t.modTarget != PerkModTarget::self)
      continue;
    AddInto(out, t.modType, TriggerValue(*this, *s, t, triggers[i]));
  }
  return out;
}

void PerkComponent::AddCarModifiers(PerkCarModifierTable& table) const {
  const PerkStageDef* s = GetCurrentStage();
  if (!s || !OwnerCar()) return;
  for (u32 i = 0; i < s->triggers.Size() && i < triggers.Size(); ++i) {
    const PerkTriggerDef& t = s->triggers[i];
    if (!triggers[i].active || t.resultType != PerkResultType::APPLY_MODIFIER || t.modTarget != PerkModTarget::car)
      continue;
    // The table is in the car's own order, so the type must go through PerkCarModifierSlot and
    // cannot be used as an index directly. Values from several components add up in the same slot.
    AddInto(table.values[PerkCarModifierSlot(t.modValueType)], t.modType, TriggerValue(*this, *s, t, triggers[i]));
  }
}

bool PerkComponent::IsPerkEffectActive() const {
  const PerkStageDef* s = GetCurrentStage();
  if (!s || !s->needPerkEffect || IsSuspended()) return false;
  if (s->type == S::SHOT_COUNTER) return s->flag;
  const u32 last = PerkStageDef::kMaxBars - 1;
  // The index comes from data, so it is forced into the range of `bars`: below 0 reads as the
  // first bar and too large as the last.
  const u32 bar = s->workEffectProgressIndex < 0 ? 0 : static_cast<u32>(s->workEffectProgressIndex) > last
                                                        ? last
                                                        : static_cast<u32>(s->workEffectProgressIndex);
  // The answer depends on the bars as UpdateHudBars last left them, so it belongs to the last
  // presented frame.
  return bars[bar].progress > 0.0f;
}

f32 PerkComponent::GetEmissionIntensity() const {
  const PerkStageDef* s = GetCurrentStage();
  // The first bar drives the glow while the stage asks for it. Otherwise the machine's resting
  // value holds, or 1 without a machine.
  if (s && s->hasEmissionIntensityProgress && !IsSuspended()) return bars[0].progress;
  const PerkMachineDef* m = Machine(*this);
  return m ? m->restingEmissionIntensity : 1.0f;
}

f32 PerkComponent::GetStageTimeLeftRatio() const {
  const PerkStageDef* s = GetCurrentStage();
  if (!s || IsSuspended() || (s->type != S::WAIT_ACTIVE_PERK_TIME && s->type != S::WAIT_ACTIVE_PERK_TIME_DAMAGE_DEALT))
    return 0.0f;
  if (!(s->maxParam > 0.0f)) return 1.0f;
  // The difference is taken in 64 bits before it is narrowed, which keeps small time steps exact
  // late in a long game. With a maxParam of 10 and 4 s left the result is 0.4.
  return static_cast<f32>((stageTimer - Now()) / s->maxParam);
}

f32 PerkComponent::GetCooldownProgress() const {
  const f64 now = Now();
  if (!(cooldownLength > 0.0f) || now >= cooldownEnd) return 0.0f;
  // Rises from 0 to 1 during the cooldown: 3 s left of 10 give 0.7. Once it is over the result is
  // 0 again, so 0 also stands for no cooldown.
  return 1.0f - static_cast<f32>((cooldownEnd - now) / cooldownLength);
}

// [SECTION] presentation: HUD bars
namespace perkcomp {
// The share of the current limit that is filled. A stage without a positive limit has nothing to
// measure and reads as full.
f32 ValueRule(const PerkComponent& c, const PerkStageDef& s) {
  const Car* car = c.OwnerCar();
  const f32 limit = car && car->m_carClass == 1 && s.leviathanMaxValue > 0.0f ? s.leviathanMaxValue : s.maxValue;
  return limit > 0.0f ? c.progress / limit : 1.0f;
}
f32 Ratio(f32 a, f32 b) { return b > 0.0f ? a / b : 0.0f; }
f32 Sign(f32 v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }

// Fills a bar from the stage; false when the stage shows nothing.
bool BarFromStage(const PerkComponent& c, const PerkStageDef& s, PerkHudBar& bar, bool* noText) {
  const f64 now = Now();
  switch (s.type) {
    case S::ACCURATE_HITS:
    case S::ACCURATE_BURST:
      bar.visible = !bar.disabled;
      if (s.maxStack > 0) bar.progress = static_cast<f32>(c.stacks) / static_cast<f32>(s.maxStack);
      return true;
    case S::WAIT_TIME:
    case S::WAIT_ACTIVE_PERK_TIME:
      bar.visible = true;
      bar.progress = s.maxParam > 0.0f ? static_cast<f32>((c.stageTimer - now) / s.maxParam) : 1.0f;
      return true;
    case S::WAIT_ACTIVE_PERK_TIME_DAMAGE_DEALT:
      bar.visible = true;
      bar.progress = s.maxStack > 0 && c.stacks >= s.maxStack ? 1.0f : ValueRule(c, s);
      return true;
    case S::CAR_LOST_HEALTH:
    case S::CAR_LOST_HEALTH_PERCENT:
      *noText = true;
      // Loss up to maxParam stays hidden, and the bar covers the span above it. With maxParam 100,
      // maxValue 500 and a progress of 300 it shows 0.5. On false the bar keeps the hidden state
      // it was reset to.
      if (!(c.progress - s.maxParam > 0.0f) || !(s.maxValue - s.maxParam > 0.0f)) return false;
      bar.visible = true;
      bar.progress = (c.progress - s.maxParam) / (s.maxValue - s.maxParam);
      return true;
    case S::SHOT_COUNTER:
    case S::RAM_EXPLOSIONS_COUNTER:
      bar.visible = true;
      bar.progress = s.maxStack < 2 ? 1.0f : static_cast<f32>(c.stacks) / static_cast<f32>(s.maxStack);
      return true;
    case S::STICKY_BOMB_CARRIED:
      bar.visible = !bar.disabled;
      if (s.maxStack != 0 && c.stacks > 0)
        bar.progress = static_cast<f32>(c.stacks) / static_cast<f32>(s.maxStack);
      else if (s.maxValue != 0.0f && c.progress > 0.0f)
        bar.progress = c.progress / s.maxValue;
      else
        *noText = true;
      return true;
    default:
      bar.visible = true;
      // At full stacks AddProgress holds an endless stage's value at 0, which would read as an
      // empty bar, so it is shown as full instead.
      bar.progress = s.infiniteProgress && s.maxStack > 0 && c.stacks >= s.maxStack ? 1.0f : ValueRule(c, s);
      return true;
  }
}

void BarFromTrigger(const PerkComponent& c, const PerkStageDef& s, const PerkTriggerDef& t, const PerkTriggerState& state,
                    const PerkHudBarDef& entry, PerkHudBar& bar, bool* noText) {
  const f64 now = Now();
  switch (t.type) {
    case T::ALWAYS: {
      f32 v = (state.active ? 1.0f : 0.0f) * (t.formula == PerkFormula::self_heat_coef ? FormulaValue(c, s, t, state) : 1.0f);
      // A discrete bar knows just on and off: any value above 0 becomes 1.
      if (entry.discrete) v = Sign(v);
      bar.progress = Clamp01(v);
      bar.visible = bar.progress > 0.0f;
      return;
    }
    case T::WAIT_TIME:
    case T::WAIT_TIME_AFTER_SHOT: {
      const f32 left = static_cast<f32>(state.time - now);
      f32 f = Ratio(left, t.maxValue);
      // A time of 0 means that no shot has started the wait yet, and the bar stands full. Without
      // this the time left would be far below 0 and the bar would vanish.
      if (t.type == T::WAIT_TIME_AFTER_SHOT && state.time == 0.0) f = 1.0f;
      f32 h = 1.0f;
      if (t.formula == PerkFormula::per_shared_data_stack) {
        const PerkMachineDef& m = *Machine(c);
        const bool inList = c.savedStage >= 0 && static_cast<u32>(c.savedStage) < m.stages.Size();
        const i32 max = inList ? m.stages[static_cast<u32>(c.savedStage)].maxStack : 0;
        // The bar joins two shares, the saved stacks and the time left. With 3 of 6 stacks saved
        // and 2 of 4 s left it shows 0.5 × 0.5 = 0.25.
        h = max > 0 ? FormulaValue(c, s, t, state) / static_cast<f32>(max) : 0.0f;
      } else if (t.formula == PerkFormula::per_shared_data_value_coef) {
        h = FormulaValue(c, s, t, state);
      }
      f32 v = h * f;
      if (entry.discrete) v = Sign(v);
      bar.progress = Clamp01(v);
      bar.visible = bar.progress > 0.0f;
      return;
    }
    case T::TARGET_ENEMIES_AROUND: {
      *noText = true;
      if (t.formula == PerkFormula::trigger_distance_enemies_coef) {
        bar.visible = true;
        bar.progress = FormulaValue(c, s, t, state);
        return;
      }
      const f32 whole = std::isfinite(t.maxValue) ? std::trunc(t.maxValue) : 0.0f;
      // The full mark must match how TriggerActive counts. With the flag that is the upper end of
      // its window: for maxStack 1 and maxValue 4, one enemy gives a count of 3 and a bar of 0.75.
      const f32 e = t.flag ? std::fmax(whole, static_cast<f32>(t.maxStack) + 1.0f) : t.maxValue;
      if (!(e > 0.0f)) return;
      bar.visible = true;
      bar.progress = static_cast<f32>(state.count) / e;
      return;
    }
    case T::TARGET_CAR_SPEED:
    case T::TARGET_CAR_VELOCITY:
      *noText = true;
      bar.progress = t.formula == PerkFormula::trigger_car_movement_coef ? FormulaValue(c, s, t, state)
                                                                         : (state.active ? 1.0f : 0.0f);
      bar.visible = bar.progress > 0.0f;
      return;
    default:
      bar.visible = true;
      bar.progress = state.active ? 1.0f : 0.0f;
      return;
  }
}

void BarText(const PerkComponent& c, const PerkStageDef& s, const PerkHudBarDef& entry, PerkHudBar& bar) {
  const f64 now = Now();
  switch (s.hudText) {
    case PerkHudText::CURRENT_PROGRESS:
      if (s.maxStack > 0 && c.stacks > 0) bar.text.Format("%d", c.stacks);
      break;
    case PerkHudText::CURRENT_STACKS:
      if (c.stacks > 0) bar.text.Format("%d", c.stacks);
      break;
    case PerkHudText::REMAINING_PROGRESS:
      if (s.maxStack > 0) bar.text.Format("%d", s.maxStack - c.stacks);
      break;
    case PerkHudText::REMAINING_TIME: {
      f64 left = 0.0;
      if (entry.triggerIndex >= 0 && static_cast<u32>(entry.triggerIndex) < c.triggers.Size())
        left = c.triggers[static_cast<u32>(entry.triggerIndex)].time - now;
      // The time of the bar's own trigger is shown first; once that has run out, or without such a
      // trigger, the stage's timer takes its place. With neither running the text stays empty.
      if (!(left > 0.0)) left = c.stageTimer - now;
      if (left > 0.0) bar.text.Format("%0.1f", left);
      break;
    }
    default: break;
  }
}
}  // namespace perkcomp

// Rebuilds the bars of the current stage each frame. The steps below override each other in order:
// trigger or stage, shared stacks, fixed or inverted value, smoothing, and last the stack delay.
void PerkComponent::UpdateHudBars() {
  const PerkStageDef* s = GetCurrentStage();
  if (!s) return;
  const f32 dt = Dt();
  const f64 now = Now();
  const PerkMachineDef& m = *Machine(*this);
  const PowerComponent* power = FindPowerComponent(entity);
  const bool disabled = power && power->IsDisabled();
  for (u32 i = 0; i < s->barCount && i < PerkStageDef::kMaxBars; ++i) {
    const PerkHudBarDef& entry = s->bars[i];
    PerkHudBar& bar = bars[i];
    // Taken before the reset, as the smoothing below limits the change from what was shown in the
    // last frame.
    const f32 previous = bar.progress;
    bar.type = bar.state = PerkHudType::DEFAULT;
    bar.visible = bar.disabled = false;
    bar.progress = 0.0f;
    bar.text.Clear();
    bar.type = s->hudType;
    bar.state = s->hudProgressType;
    bar.disabled = disabled;
    bool noText = false;
    // A movement part that cannot move leaves its bar hidden and at 0; the later steps may still
    // set the progress.
    if (PartMoving(*this)) {
      const bool fromTrigger = entry.triggerIndex >= 0 && static_cast<u32>(entry.triggerIndex) < s->triggers.Size() &&
                               static_cast<u32>(entry.triggerIndex) < triggers.Size();
      // The index has to fit both the stage's trigger list and the stored states. Any other index,
      // such as a negative one, means that the bar shows the stage itself.
      if (fromTrigger) {
        const u32 t = static_cast<u32>(entry.triggerIndex);
        BarFromTrigger(*this, *s, s->triggers[t], triggers[t], entry, bar, &noText);
      } else {
        BarFromStage(*this, *s, bar, &noText);
      }
    }
    if (entry.sharedStackProgress) {
      const bool inList = savedStage >= 0 && static_cast<u32>(savedStage) < m.stages.Size();
      const i32 max = inList ? m.stages[static_cast<u32>(savedStage)].maxStack : 0;
      bar.progress = max > 0 ? static_cast<f32>(savedStacks) / static_cast<f32>(max) : 0.0f;
    }
    if (entry.fixedValue >= 0.0f)
      bar.progress = std::fmin(entry.fixedValue, 1.0f);
    else if (entry.invert)
      bar.progress = 1.0f - bar.progress;
    if (!std::isfinite(bar.progress)) bar.progress = 0.0f;  // never a NaN on the HUD
    if (entry.smoothLimit > 0.0f && bar.progress != previous) {
      // The limit is a speed per second: with 2 and a dt of 0.05 the bar moves by at most 0.1 a
      // frame, so a jump from 0.3 to 1.0 shows 0.4 first.
      const f32 step = entry.smoothLimit * dt;
      if (bar.progress > previous + step) bar.progress = previous + step;
      if (bar.progress < previous - step) bar.progress = previous - step;
    }
    // Comes last, so the delay replaces whatever the bar showed and is not smoothed: 0.5 s left of
    // 2 s gives 0.75.
    if (m.stackDelay > 0.0f && now < stackDelayEnd) {
      bar.state = PerkHudType::COOLDOWN;
      bar.progress = 1.0f - static_cast<f32>((stackDelayEnd - now) / m.stackDelay);
    }
    if (bar.visible && !noText) BarText(*this, *s, entry, bar);
  }
}

void PerkComponent::UpdatePresentation() {
  const PerkMachineDef* m = Machine(*this);
  if (!def || !m) return;
  // The bars come first, because the work effects and the work sound below take their progress
  // from them.
  UpdateHudBars();
  const PerkStageDef* s = GetCurrentStage();
  const bool suspended = IsSuspended();
  // A stage start shows its effect once at every effect bone and plays its sound unless suspended (the
  // first stage's not on the first frame).
  if (s && stage != presentedStage) {
    PlayAtEveryBone(*this, s->fxName);
    if (!suspended) PlayCue(*this, 0, s->soundName);
  }
  if (stage >= 0 && stage != presentedStage) presentedStage = stage;
  // Work effects: parameter 0 the stage's place in the list, parameter 1 the chosen bar's progress.
  const bool work = s && s->hasWorkEffect && !suspended;
  const u32 last = PerkStageDef::kMaxBars - 1;
  const u32 bar = !s || s->workEffectProgressIndex < 0 ? 0 : std::min(static_cast<u32>(s->workEffectProgressIndex), last);
  for (u32 i = 0; i < workEffectCount; ++i) {
    EffectEntity* fx = EffectEntity::FromHandle(workEffects[i]);
    if (!fx) continue;
    if (!work) {
      // The effect is stopped, not removed, so the same entity can be played again when a later
      // stage asks for it.
      if (fx->IsPlaying()) fx->Stop();
      continue;
    }
    if (!fx->IsPlaying()) {
      fx->Play();
      fx->SetEmitting(false, 0.0f);
    }
    // The place counts from 1: in a perk of four stages, stage index 1 gives 2 / 4 = 0.5.
    fx->SetUserParam(0, static_cast<f32>(stage + 1) / static_cast<f32>(m->stages.Size()));
    fx->SetUserParam(1, bars[bar].progress);
  }
  // The work sound on channel 51: started once, its stage, progress and zoom followed every frame.
  if (entity && s && s->hasWorkSound && !suspended) {
    // A playing channel is left alone, so the sound is not restarted each frame; if it has ended
    // while the stage still wants it, it is started again and the new instance is kept for the
    // parameters below.
    if (m->workSound != 0 && !entity->IsSoundEventPlaying(kWorkSoundChannel))
      workSound = PlayCue(*this, kWorkSoundChannel, m->workSound);
    static const u32 kStage = NameTable::Intern("stage_idx"), kProgress = NameTable::Intern("perk_progress"),
                     kZoom = NameTable::Intern("zoom");
    SetCueParam(workSound, kStage, static_cast<f32>(stage + 1));
    SetCueParam(workSound, kProgress, bars[0].progress);
    SetCueParam(workSound, kZoom, Zoom(*this));
  } else if (entity && entity->IsSoundEventPlaying(kWorkSoundChannel)) {
    // Also reached when the perk is suspended or has no stage, so the sound does not outlast the
    // work it stands for.
    entity->StopChannelSounds(kWorkSoundChannel);
    workSound = kNoCueInstance;
  }
  // The perk entities: activity 2 where the stage flags them, else 1; a running stack change (7, 8) stays.
  const SubEntitiesComponent* sub = SubEntitiesComponentType::Get(entity);
  for (u32 i = 0; sub && s && i < sub->perkEntityCount && i < PerkStageDef::kPerkEntities; ++i) {
    AnimatedEntity* e = AsAnimated(EntityIdTable::Get(sub->perkEntities[i]));
    if (!e) continue;
    const EActivity now = e->CurrentActivity(), wanted = s->animEntities[i] ? 2 : 1;
    if ((now == 7 || now == 8) && !e->IsActivityFinished()) continue;
    if (now != wanted && e->HasSequenceForActivity(wanted)) e->StartActivity(wanted, true);
  }
}

// The visible and audible side of a stack change: effects at the bones, a sound, and activity 7 or
// 8 on the flagged entities. UpdatePresentation lets those activities finish before it returns to
// the resting ones.
void PerkComponent::PlayStackChangeEffect(bool increment) {
  const PerkStageDef* s = def && Machine(*this) ? GetCurrentStage() : nullptr;
  if (!s) return;
  PlayAtEveryBone(*this, increment ? s->stackIncFx : s->stackDecFx);
  PlayCue(*this, 0, increment ? s->stackIncSound : s->stackDecSound);
  StartFlaggedEntities(*this, *s, increment ? 7 : 8);
}

// Shows or hides the owner's perk lights and moves their glow. It reads the first bar, so it
// belongs after UpdatePresentation in the frame.
void PerkComponent::UpdateLights(f32 dt) {
  const PerkStageDef* s = def && Machine(*this) ? GetCurrentStage() : nullptr;
  SubEntitiesComponent* sub = SubEntitiesComponentType::Get(entity);
  if (!s || !sub || sub->perkLightCount == 0) return;
  const bool suspended = IsSuspended();
  for (u32 i = 0; i < sub->perkLightCount && i < PerkStageDef::kPerkEntities; ++i) {
    const bool lit = s->lightEntities[i] && LightAllowsLit(sub->perkLights[i].entity);
    // At the first update after Attach the lights take their state at once, as there is no earlier
    // look to dissolve from.
    sub->SetPerkLightHidden(i, !lit, s->useDissolveEffect && !firstUpdate);
    const f32 glow = suspended ? 0.0f : s->hasEmissionIntensityProgress ? bars[0].progress : s->lightGlowValues[i];
    sub->SetPerkLightGlow(i, glow, s->glowTransitionTime, dt);
  }
  firstUpdate = false;
}

// [SECTION] net state
namespace perkcomp {
// Counts travel unsigned, and a negative one is sent as 0 instead of turning into a huge number.
u32 ClampU32(i32 v) { return v < 0 ? 0u : static_cast<u32>(v); }
}  // namespace perkcomp

// Writes the state in the exact order ReadNetState takes it in; a field added or moved here must
// change there as well.
void PerkComponent::WriteNetState(BitStreamDelta& s) const {
  const PerkMachineDef* m = Machine(*this);
  const i32 index = PerkDefTable::Get().IndexOf(def);
  s.WriteU16(static_cast<u16>(index < 0 ? 0 : index));
  // A stage of -1 travels as 0xFFFFFFFF, which the reader accepts as "none".
  s.WriteUInt32(static_cast<u32>(stage));
  s.WriteBool(runtimeFlag != 0);
  s.WriteUInt32(ClampU32(stacks));
  s.WriteFloat(progress);
  s.WriteFloat(aux);
  s.WriteFloat(counter);
  // Times are sent as moments on the sender's clock. The reader turns them into its own time with
  // CarNet::LocalTime.
  s.WriteFloat(static_cast<f32>(stageTimer));
  const u32 n = triggers.Size() > 255 ? 255 : triggers.Size();
  s.WriteU8Sticky(static_cast<u8>(n));
  for (u32 i = 0; i < n; ++i) {
    s.WriteBool(triggers[i].active);
    s.WriteUInt32(ClampU32(triggers[i].count));
    s.WriteFloat(triggers[i].distance);
    s.WriteFloat(static_cast<f32>(triggers[i].time));
  }
  s.WriteUInt32(ClampU32(savedStacks));
  s.WriteFloat(savedProgress);
  s.WriteVarUInt32(ClampU32(savedStage));
  // These fields exist just for perks that use them. The reader learns the perk from the index at
  // the front and must ask the same conditions, or the fields after them would be read out of
  // place.
  if (m && m->buttonActivated) {
    s.WriteFloat(static_cast<f32>(cooldownEnd));
    s.WriteFloat(cooldownLength);
  }
  if (m && m->stackDelay > 0.0f) s.WriteFloat(static_cast<f32>(stackDelayEnd));
}

bool PerkComponent::ReadNetState(BitStreamDelta& s, f64 serverTime, f64 now) {
  // Everything into locals first: a refused record keeps the state as it was.
  const u16 index = s.ReadU16();
  const u32 wireStage = s.ReadUInt32();
  const bool flag = s.ReadBool();
  const u32 wireStacks = s.ReadUInt32();
  const f32 p = s.ReadFloat(), a = s.ReadFloat(), k = s.ReadFloat(), timer = s.ReadFloat();
  const u32 n = s.ReadU8Sticky();
  // One byte gives at most 255 states, so the loop stays inside the array even though the count
  // has not been checked against the perk yet.
  PerkTriggerState states[255];
  for (u32 i = 0; i < n; ++i) {
    states[i].active = s.ReadBool();
    // The top bit is removed, so a received count cannot turn negative in the signed field.
    states[i].count = static_cast<i32>(s.ReadUInt32() & 0x7FFFFFFFu);
    states[i].distance = s.ReadFloat();
    states[i].time = CarNet::LocalTime(s.ReadFloat(), serverTime, now);
  }
  const u32 wireSavedStacks = s.ReadUInt32();
  const f32 wireSavedProgress = s.ReadFloat();
  const u32 wireSavedStage = s.ReadVarUInt32();
  // The perk has to be known before the next reads, because it decides whether the cooldown and
  // delay fields are in the stream at all.
  const PerkDef* received = PerkDefTable::Get().At(index);
  const PerkMachineDef* m = received ? received->machine : nullptr;
  f32 cdEnd = 0.0f, cdLength = 0.0f, delayEnd = 0.0f;
  if (m && m->buttonActivated) {
    cdEnd = s.ReadFloat();
    cdLength = s.ReadFloat();
  }
  if (m && m->stackDelay > 0.0f) delayEnd = s.ReadFloat();
  if (s.failed) return false;
  // A perk outside the table, a stage outside its list (-1 is "none") or more trigger states than the
  // perk has fail the stream.
  if (!m || m->stages.Empty() || (wireStage != 0xFFFFFFFFu && wireStage >= m->stages.Size()) || n > m->maxTriggers ||
      wireSavedStage > m->stages.Size()) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "PerkComponent '%s': perk %u, stage %u or %u trigger states outside the perk; refused",
             entity ? entity->Describe(text) : "", static_cast<u32>(index), wireStage, n);
    s.failed = true;
    return false;
  }
  // Attach makes the work effects anew and resets the presentation, so it is kept for a real
  // change of perk. It runs before the fields below are set.
  if (def != received) Attach(received);
  stage = static_cast<i32>(wireStage);
  runtimeFlag = flag ? 1 : 0;
  stacks = static_cast<i32>(wireStacks & 0x7FFFFFFFu);
  progress = p;
  aux = a;
  counter = k;
  stageTimer = CarNet::LocalTime(timer, serverTime, now);
  triggers.Resize(m->maxTriggers);
  // States beyond the received number are set to their defaults, so nothing from an earlier record
  // stays behind.
  for (u32 i = 0; i < triggers.Size(); ++i) triggers[i] = i < n ? states[i] : PerkTriggerState{};
  savedStacks = static_cast<i32>(wireSavedStacks & 0x7FFFFFFFu);
  savedProgress = wireSavedProgress;
  savedStage = static_cast<i32>(wireSavedStage);
  if (m->buttonActivated) {
    cooldownEnd = CarNet::LocalTime(cdEnd, serverTime, now);
    cooldownLength = cdLength;
  }
  if (m->stackDelay > 0.0f) stackDelayEnd = CarNet::LocalTime(delayEnd, serverTime, now);
  return true;
}

// [SECTION] the stack-change call and the car's visit
namespace perkcomp {
// The name is used twice, hashed by the sender and registered for the receiver, and the call
// arrives only while both use the same text.
constexpr const char* kStackChangeCall = "EmitPerkStackChangeEffect";

// The common path for the local change and the received one. An owner that is missing, removed or
// dead shows nothing, which matters for a message that arrives after the part was lost.
void RunStackChange(EngineEntity* owner, bool increment) {
  if (!owner || owner->IsRemoved() || (owner->m_stateFlags & ENTITY_DEAD) != 0) return;
  PerkComponent* c = PerkComponent::Find(owner);
  if (c && PerkComponentHooks().playStackChange) PerkComponentHooks().playStackChange(*c, increment);
}

void ReceiveStackChange(const RpcCall& call) {
  RunStackChange(Game::ResolveEntityReference(call.entities[0]), call.bit);
}

RpcHandlerCell s_stackChangeCell{&ReceiveStackChange, 0};
GameRpcRegistration s_stackChangeRegistration{kStackChangeCall, RpcSide::ToClient, "EB", nullptr, &s_stackChangeCell};

// What the part's own net state asks of the perk components.
bool PartHasPerkComponent(const CarPart& part) { return PerkComponent::Find(&part) != nullptr; }
u32 PerkCount() { return PerkDefTable::Get().Count(); }
}  // namespace perkcomp

void EmitPerkStackChangeEffect(PerkComponent& component, bool increment) {
  EngineEntity* owner = component.entity;
  // The effect runs here first, whatever the network does. It is then sent on only by a serving
  // machine and only for an owner with a network id, as clients could not find any other owner.
  RunStackChange(owner, increment);
  if (!owner || owner->NetworkId() == kNoNetworkId || !NamedCallSend::ServerSends()) return;
  BitStream message;
  message.WriteU8(NamedCallSend::kMessageId);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView(kStackChangeCall)));
  message.WriteCompactIndex(static_cast<i32>(owner->NetworkId()));
  message.WriteBool(increment);
  NamedCallSend::ToClients(message, 32, true);
}

// Sorts an item's two perks into at most one with its own mechanic and one with stages. The innate
// perk is looked at first, so if both have stages, the innate one is taken and the clash is
// logged.
ItemPerkChoice ChooseItemPerks(const PerkDef* innate, const PerkDef* qualifier, const char* itemText) {
  ItemPerkChoice choice;
  u32 nTrivial = 0, nStaged = 0;
  for (const PerkDef* perk : {innate, qualifier}) {
    if (!perk) continue;
    if (perk->mechanics != PerkMechanic::NONE) {
      // Counts and tests in one step: the first perk finds a count of 0 and is taken, a second one
      // just raises the count, which leads to the error below.
      if (!nTrivial++) choice.mechanic = perk;
    } else if (perk->machine && !perk->machine->stages.Empty()) {
      if (!nStaged++) choice.staged = perk;
    }
  }
  const char* item = itemText ? itemText : "";
  if (nTrivial > 1) CORE_LOG(LOG_ERROR, "Item '%s' has too many non trivial perk mechanics", item);
  if (nStaged > 1) CORE_LOG(LOG_ERROR, "Item '%s' has too many non state machine perk mechanics", item);
  if (nTrivial && nStaged) CORE_LOG(LOG_ERROR, "Item '%s' has state machine perk and non trivial perk mechanics", item);
  return choice;
}

ItemPerkChoice FindItemPerks(const EngineEntity& owner, const PerkDef** innateOut) {
  const PerkDef* innate = nullptr;
  const PerkDef* qualifier = nullptr;
  StaticString512_t item;
  // Without the hook both perks stay null and the choice comes back empty.
  if (PerkComponentHooks().itemPerks) PerkComponentHooks().itemPerks(owner, &innate, &qualifier, item);
  if (innateOut) *innateOut = innate;
  return ChooseItemPerks(innate, qualifier, item.c_str());
}

void InstallPartPerks(CarPart& part, const PerkDef* innate, const PerkDef* qualifier, const char* itemText) {
  const ItemPerkChoice choice = ChooseItemPerks(innate, qualifier, itemText);
  // What the part already has is kept, for both kinds of perk, so a second call changes nothing.
  if (!part.perk.def && choice.mechanic) part.SetPerk(choice.mechanic);
  if (choice.staged && !PerkComponent::Find(&part)) PerkComponent::CreateForPart(choice.staged, part);
}

void InstallPartItemPerks(CarPart& part) {
  if (!PerkComponentHooks().itemPerks) return;
  const PerkDef* innate = nullptr;
  const PerkDef* qualifier = nullptr;
  StaticString512_t item;
  PerkComponentHooks().itemPerks(part, &innate, &qualifier, item);
  InstallPartPerks(part, innate, qualifier, item.c_str());
}

namespace perkcomp {
// The car's own component first, then those of its parts.
template <class F>
void ForEachCarComponent(Car& car, F&& f) {
  // Battle events change the state just where the car is simulated; a replica gets the result
  // through the net state.
  if (car.IsReplica()) return;
  if (PerkComponent* own = PerkComponent::Find(&car)) f(*own);
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (CarPart* part = car.PartAt(i); part && !part->IsRemoved())
      if (PerkComponent* c = PerkComponent::Find(part)) f(*c);
}
// Turns a float into a count without an undefined cast: 2.7 gives 2, a negative or non-finite
// value gives 0, and huge values stop at 4000000000, which still fits 32 bits.
u32 ShotCount(f32 v) { return std::isfinite(v) && v > 0.0f ? (v < 4.0e9f ? static_cast<u32>(v) : 4000000000u) : 0u; }
}  // namespace perkcomp

f32 PartPerkSpeedMultiplier(const Car& car, const CarPart& part) {
  const f32 m = car.GetThresholdSpeedMul(part.m_useThresholdSpeedMul);
  // A multiplier that is not positive or not finite falls back to 1, so it can be used as a factor
  // or a divisor.
  return std::isfinite(m) && m > 0.0f ? m : 1.0f;
}

void PerkComponentsRecordCarHealth(Car& car, const DamageInfo& damage) {
  ForEachCarComponent(car, [&](PerkComponent& c) { c.RecordCarHealth(damage); });
}

void PerkComponentsOnDamageTaken(Car& car, const DamageInfo& damage, f32 amount, const EngineEntity* damaged) {
  ForEachCarComponent(car, [&](PerkComponent& c) { c.OnDamageTaken(damage, amount, damaged); });
}

void PerkComponentsOnDamageDealt(Car& car, const EngineEntity* hit, const DamageInfo& damage, f32 amount) {
  // Hits on friends and damage with either flag earn no progress for the car or for the dealer.
  if (car.IsReplica() || damage.Has(0x80000) || damage.Has(0x800) || IsFriend(&car, hit)) return;
  // No dealer: the attacker deals.
  EngineEntity* dealer = EntityIdTable::Get(damage.dealerHandle != kNoEntityHandle ? damage.dealerHandle
                                                                                  : damage.attackerHandle);
  // The dealer and the car are told separately. When the car itself is the dealer this step is
  // skipped, so its own component does not count the same damage twice.
  if (dealer && dealer != &car)
    if (PerkComponent* c = PerkComponent::Find(dealer)) c->OnDamageDealt(damage, amount);
  if (PerkComponent* own = PerkComponent::Find(&car)) own->OnDamageDealt(damage, amount);
}

void PerkComponentsOnPartUsed(EngineEntity& entity, f32 burstLength, f32 shotIndex, f32 shotNumber) {
  if (entity.IsReplica()) return;
  if (PerkComponent* c = PerkComponent::Find(&entity)) {
    c->ArmShotTimers();
    c->OnShot(ShotCount(burstLength), ShotCount(shotIndex), ShotCount(shotNumber));
  }
}

// Collects the effects a perk refers to, its own and those of its stages, so a new effect field
// has to be added here as well. An unknown perk name adds nothing.
void PrecachePerkEffects(PreservedAssetSet& set, u32 perkName) {
  const PerkDef* d = perkName ? PerkDefTable::Get().Find(perkName) : nullptr;
  if (!d) return;
  auto add = [&](u32 effect) {
    if (effect != 0) set.AddEffect(effect);
  };
  for (u32 effect : {d->activateEffect, d->deactivateEffect, d->droneEffect, d->trackSmokeEffect, d->wheelSmokeEffect})
    add(effect);
  const PerkMachineDef* m = d->machine;
  if (!m) return;
  for (const PerkStageDef& stage : m->stages) {
    add(stage.fxName);
    add(stage.stackIncFx);
    add(stage.stackDecFx);
  }
  add(m->workFx);
}

void PrecacheCarPart(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // Runs the handler of the animated entity first. The comparison with this function itself
  // prevents endless recursion if the lookup gives it back.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&AnimatedEntity::s_class); base && base != &PrecacheCarPart)
    base(set, def, element);
  const char* perk = nullptr;
  if (def.scriptTable && def.scriptTable->IsTable() && def.scriptTable->GetString("perk", perk) && perk && *perk)
    PrecachePerkEffects(set, NameTable::Intern(StringView(perk)));
  if (def.scriptTable) PrecacheSubEntityModels(set, *def.scriptTable);
}

namespace perkcomp {
void WriteReplicated(BaseEntity& e, const SnapshotContext&, BitStreamDelta& d) {
  if (const PerkComponent* c = PerkComponent::Find(&e)) c->WriteNetState(d);
}
bool ReadReplicated(BaseEntity& e, const SnapshotContext& context, BitStreamDelta& d) {
  PerkComponent* c = PerkComponent::Find(&e);
  // A replica may get a perk state before it has the component, so it is made here. ReadNetState
  // then finds a different perk and attaches the received one.
  if (!c && PerkComponentType::StorageOf(&e)) c = PerkComponentType::GetOrAdd(&e);
  if (!c) return false;
  return c->ReadNetState(d, context.serverTime, g_FrameTimer.gameTime);
}
}  // namespace perkcomp

namespace perkcomp {
std::bitset<PerkDefTable::kMaxPerks + 1>& ActedPerks() {
  static std::bitset<PerkDefTable::kMaxPerks + 1> acted;
  return acted;
}
}  // namespace perkcomp

void ResetPerkActionLog() { ActedPerks().reset(); }

// True once for each perk of the table until ResetPerkActionLog. Asking sets the mark, so a caller
// should ask only when it is about to log. A perk outside the table is not logged.
bool FirstPerkAction(const PerkDef* perk) {
  const i32 index = perk ? PerkDefTable::Get().IndexOf(perk) : -1;
  if (index < 0 || ActedPerks().test(static_cast<size_t>(index))) return false;
  ActedPerks().set(static_cast<size_t>(index));
  return true;
}

void ReplicatePerkComponents(SnapshotManager& snapshots) {
  // Called at each level's start: the new battle logs each perk's first action again.
  ResetPerkActionLog();
  // Without a registered kind there is no valid type id to give to the snapshots.
  if (PerkComponent::s_typeId == ComponentKind::kUnregistered) return;
  ReplicatedComponentType type;
  type.id = PerkComponent::s_typeId;
  type.write = &WriteReplicated;
  type.read = &ReadReplicated;
  snapshots.AddComponentType(type);
}

void RegisterPerkComponents() {
  PerkComponentType::Register();
  if (CarPart::s_class.IsRegistered() && PrecacheHandlerTable::Find(&CarPart::s_class) != &PrecacheCarPart)
    PrecacheHandlerTable::Register(CarPart::s_class, &PrecacheCarPart);
  // Hooks are filled only where they are still empty, here and below, so one installed earlier
  // stays and a second call does no harm.
  if (!CarBehaviour().perkComponentUse) CarBehaviour().perkComponentUse = &PerkComponentsOnPartUsed;
  CarPartNetBlockHooks& net = CarPartNetBlocks();
  if (!net.hasPerkComponent) net.hasPerkComponent = &PartHasPerkComponent;
  if (!net.perkDefCount) net.perkDefCount = &PerkCount;
  if (!PerkComponentHooks().playStackChange)
    PerkComponentHooks().playStackChange = [](PerkComponent& c, bool increment) { c.PlayStackChangeEffect(increment); };
}

// The car's visit in a frame: first its own component, then those of its parts. On a replica
// Update returns at once, so the table gets nothing from it, but effects, bars and lights are
// still shown.
void UpdateCarPerkComponents(Car& car, PerkCarModifierTable& table) {
  // The table is built anew in each call; without the reset, the modifiers would pile up from
  // frame to frame.
  table.Reset();
  const f32 dt = g_FrameTimer.gameDelta;
  if (PerkComponent* own = PerkComponent::Find(&car)) {
    // Update must come before the presentation, which shows the new stage and values, and the
    // lights come last because they read the bars made there.
    own->Update(&table);
    own->UpdatePresentation();
    own->UpdateLights(dt);
  }
  for (u32 i = 0; i < car.PartCount(); ++i) {
    CarPart* part = car.PartAt(i);
    if (!part || part->IsRemoved()) continue;
    if (PerkComponent* c = PerkComponent::Find(part)) {
      c->Update(&table);
      c->UpdatePresentation();
      c->UpdateLights(dt);
    }
  }
}

