// [SECTION] class and services  [SECTION] parameters and perks  [SECTION] timer queries
// [SECTION] autonomous use  [SECTION] presentation  [SECTION] notifications and network state
#include "Game/Entity/FamilyTally.h"
#include "Game/Skills/CarSkill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"

// [SECTION] class and services

DURN_RTTI_CLASS(CarSkill, CarPart);

// The table is a function-local static, built on the first call and shared by every caller
// afterwards. Its hooks are plain function pointers that start null, so test a pointer before
// calling through it and fall back to the answer given beside the hook.
CarSkillServices& GetCarSkillServices() {
  static CarSkillServices services;
  return services;
}

namespace {
constexpr u32 kDefaultModuleGroup = 5;
// The perk mechanics whose accumulated value or stack count scales the cooldown bonus.
constexpr u32 kPerkScriptValueParamBuff = 118;
constexpr u32 kPerkScriptStackParamBuff = 119;
// The controller feedback kind of a deploy.
constexpr u32 kDeployRumbleKind = 13;
constexpr f32 kNoOverrideDeactivateValue = 0.5f;

const ScriptTable* DefTable(const EngineEntity& e) { return e.Def() ? e.Def()->scriptTable : nullptr; }

// Yields an empty string, not null, when the definition, its table or the key is missing, so
// callers can test the first character directly with `*DefText(...)`.
const char* DefText(const EngineEntity& e, const char* key) {
  const ScriptTable* t = DefTable(e);
  const char* v = nullptr;
  return t && t->IsTable() && t->GetString(key, v) && v ? v : "";
}

bool DefFlag(const ScriptTable* t, const char* key) {
  bool v = false;
  return t && t->IsTable() && t->GetBool(key, v) && v;
}

// Covers the value and all ten transform numbers. Floats arriving as raw bits may be NaN or
// infinite, and one such number is enough to reject the whole detail.
bool AllFinite(const DeactivateInfo& info) {
  const Transform& t = info.transform;
  const f32 values[] = {info.value,      t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y,
                        t.rotation.z,    t.rotation.w, t.scale.x,    t.scale.y,    t.scale.z};
  for (f32 v : values)
    if (!std::isfinite(v)) return false;
  return true;
}
}  // namespace

// The class test comes before the cast, so null and entities of other classes both come back as
// null.
CarSkill* AsCarSkill(EngineEntity* entity) {
  return entity && entity->IsA(CarSkill::s_class) ? static_cast<CarSkill*>(entity) : nullptr;
}

// The timer holds pointers to this object and to its `m_bonuses`, so it belongs to this skill
// alone. End times of 0 mean that neither a work period nor a cooldown is running.
CarSkill::CarSkill() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK;
  timer.owner = this;
  timer.skill = &m_bonuses;
  timer.cooldownEnd = 0.0;
  timer.workEnd = 0.0;
  timer.lastCooldown = 1.0f;
  timer.cooldown = 1.0f;
  timer.workTime = 10.0f;
  timer.lastWork = 1.0f;
}

void CarSkill::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  // The group is set only where the component type has storage for this entity; otherwise the
  // component is not created here.
  if (WeaponGroupComponentType::StorageOf(this))
    WeaponGroupComponentType::GetOrAdd(this)->SetGroup(kDefaultModuleGroup);
  m_disablesStealth = DefFlag(defTable, "disable_stealth");
  m_explosiveWhenActive = DefFlag(defTable, "explosive_when_active");
  // This call reaches the virtual `ReadPartParams`, so a derived override runs at this point,
  // after the part's own spawn and after both flags are read.
  ReadSpawnParams();
}

// The flag is up only for the duration of this one call, which is how an override of
// `ReadPartParams` can tell the spawn's read from a later refresh through `SpawnRead()`. The bonus
// arguments are left at their defaults here.
void CarSkill::ReadSpawnParams() {
  m_spawnRead = true;
  ReadPartParams(SkillTimingArgs{});
  m_spawnRead = false;
}

void CarSkill::ReadCarParams(const Car& car) {
  SkillTimingArgs args;
  // Without the hook, `args` keeps its defaults and the read still goes ahead.
  if (const auto fill = GetCarSkillServices().carTimingArgs) fill(car, *this, &args);
  ReadPartParams(args);
}

void CarSkill::OnDestroyed(const DamageInfo& killingDamage) {
  if (!m_detachHandled) {
    // The flag is shared with `Remove`, so a part that is broken off and later removed runs
    // `OnDetached` once. It is set before the call, so an `OnDetached` that itself leads to a
    // removal does not run a second time.
    m_detachHandled = true;
    OnDetached();
  }
  CarPart::OnDestroyed(killingDamage);
}

void CarSkill::Remove() {
  if (!IsRemoved() && !m_detachHandled) {
    m_detachHandled = true;
    OnDetached();
  }
  CarPart::Remove();
}

bool CarSkill::CanEmitDeathBlow() const {
  // A module marked explosive needs a running work period on top of the part's own condition; an
  // idle one emits no death blow.
  if (m_explosiveWhenActive) return IsActive() && CarPart::CanEmitDeathBlow();
  return CarPart::CanEmitDeathBlow();
}

// [SECTION] parameters and perks

f32 CarPerkParameter(const CarPart& part, const char* key) {
  const Car* car = part.FindParentCar();
  f32 v = 0.0f;
  const auto lookup = CarItems().perkParameter;
  if (!car || !lookup || !lookup(*car, GetEntityKepItem(&part), key, &v) || !std::isfinite(v)) return 0.0f;
  return v;
}

void CarSkill::ReadPartParams(const SkillTimingArgs& args) {
  timer.owner = this;
  timer.skill = &m_bonuses;
  // The base lengths are computed before the perk lookup, so they are refreshed even when the item
  // is empty or names no known definition and the method returns early.
  timer.Compute(this, args);
  const DamageItems::ItemRef& item = GetEntityKepItem(this);
  const CarSkillServices& s = GetCarSkillServices();
  u32 itemPerk = 0;
  if (item.Empty() || !s.itemDefinitionPerk || !s.itemDefinitionPerk(item.name, &itemPerk)) return;
  // The sum restarts from zero because this method runs again after every parts refresh; otherwise
  // each refresh would add the same perks once more.
  perkCooldownMul = 0.0f;
  // Two perks can contribute: the one in the item's definition and the one in the item's
  // qualifier. Zero means no perk. With 0.1 from the first and 0.05 from the second the sum is
  // 0.15, and the same perk in both places counts twice.
  for (u32 perk : {itemPerk, item.qualifier}) {
    f32 v = 0.0f;
    if (perk != 0 && s.perkFloat && s.perkFloat(perk, "perk_cooldown_mul", &v)) perkCooldownMul += v;
  }
}

void CarSkill::UpdatePerk() {
  // Cleared on every think, so a perk that has lapsed or lost its stacks stops contributing at
  // once. For the stack kind, 3 stacks with a multiplier of 0.05 give a bonus of 0.15.
  m_bonuses.cooldownBonus = 0.0f;
  if (m_perkDefIndex < 0) return;
  if (m_perkMechanics == kPerkScriptValueParamBuff && perk.value > 0.0f)
    m_bonuses.cooldownBonus = perk.value * perkCooldownMul;
  else if (m_perkMechanics == kPerkScriptStackParamBuff && perk.stack > 0)
    m_bonuses.cooldownBonus = static_cast<f32>(perk.stack) * perkCooldownMul;
}

// [SECTION] timer queries

void CarSkill::SyncPendingIn() {
  // The car adds to `m_pending`, while the timer reads its one-shot fields from `m_bonuses`. Each
  // timer start is therefore wrapped in this copy and the one back.
  m_bonuses.oneShotCooldownBonus = m_pending.first;
  m_bonuses.oneShotCooldownFactor = m_pending.product;
  m_bonuses.oneShotWorkBonus = m_pending.second;
}

void CarSkill::SyncPendingOut() {
  // Copies back whatever the timer left, so totals it has used up are also gone from `m_pending`.
  // Without this step the next start would load the old totals and apply them again.
  m_pending.first = m_bonuses.oneShotCooldownBonus;
  m_pending.product = m_bonuses.oneShotCooldownFactor;
  m_pending.second = m_bonuses.oneShotWorkBonus;
}

void CarSkill::StartCooldown() {
  SyncPendingIn();
  timer.StartCooldown(timer.cooldown);
  SyncPendingOut();
}

void CarSkill::StartWork(f32 length, f32 minimum) {
  SyncPendingIn();
  timer.StartWork(length, minimum);
  SyncPendingOut();
}

// With a base of 20 seconds and a running cooldown shortened to 15, this gives 15 until the
// cooldown ends and 20 afterwards.
f32 CarSkill::GetCooldownTime() const { return IsCoolingDown() ? timer.lastCooldown : timer.cooldown; }

f32 CarSkill::GetCooldownLeft() const {
  // The difference is taken before narrowing to f32, so a short remainder keeps its precision late
  // in a long session. An end at 105.5 gives 5.5 at time 100 and 0 at time 110.
  return std::max(0.0f, static_cast<f32>(timer.cooldownEnd - g_FrameTimer.gameTime));
}

bool CarSkill::IsCoolingDown() const { return g_FrameTimer.gameTime < timer.cooldownEnd; }

// The test is on the end mark, not on the clock. A period that has run out but whose `workEnd` has
// not been reset to 0 still reports its own length here, while `IsActive` is already false.
f32 CarSkill::GetWorkTime() const { return timer.workEnd != 0.0 ? timer.lastWork : timer.workTime; }

f32 CarSkill::GetWorkLeft() const {
  return std::max(0.0f, static_cast<f32>(timer.workEnd - g_FrameTimer.gameTime));
}

bool CarSkill::IsActive() const { return timer.workEnd != 0.0 && g_FrameTimer.gameTime < timer.workEnd; }

bool CarSkill::RequestActivation(bool) { return false; }

// [SECTION] autonomous use

void CarSkill::Think() {
  CarPart::Think();
  // The bonus is refreshed before autonomous use, so a module that starts itself in this think
  // already has the current perk value.
  UpdatePerk();
  if (!IsReplica() && IsAutonomousGroup()) TryAutoActivate();
}

bool CarSkill::IsAutonomousGroup() const {
  const Car* car = FindParentCar();
  return car && car->IsLeviathanGroupAutonomous(static_cast<i32>(WeaponGroupComponent::GetGroup(this)));
}

// The tests run from the passive ones to those that change state: `AiHintHolds` moves the hint's
// wait and `RequestActivation` may start the module, so both come last and in that order. Only an
// accepted activation is tallied.
bool CarSkill::TryAutoActivate() {
  if (IsAiUseBlocked()) return false;
  Car* car = FindParentCar();
  if (!car || (car->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0 || car->m_wreck) return false;
  if (!AiHintHolds(*car) || !RequestActivation(false)) return false;
  FamilyTally::CountActivationOf(this);
  return true;
}

bool CarSkill::AiHintHolds(Car& car) {
  const i32 kind = GetAiActivationHint(car);
  if (kind == kAiHintNone) return false;
  const CarSkillServices& s = GetCarSkillServices();
  const bool holds = s.evaluateAiHint && s.evaluateAiHint(car, *this, kind, GetAiOptimalDistance(), GetAiHintCount());
  if (!holds) {
    // One failed test drops the wait entirely, so the full delay starts over when the hint next
    // holds.
    aiHintSince = 0.0;
    return false;
  }
  const f64 now = g_FrameTimer.gameTime;
  // Stores the moment the wait is over, not when it began. With a delay of 2, a hint first holding
  // at 100 stores 102, fails at 101, and fires at 102 if it still holds. A delay of 0 fires in the
  // same call.
  if (aiHintSince == 0.0) aiHintSince = now + GetAiHintDelay();
  if (now < aiHintSince) return false;
  aiHintSince = 0.0;
  return true;
}

i32 CarSkill::ParseAiActivationHint(const char* name) {
  if (!name) return kAiHintNone;
  static const char* const kNames[] = {"enemy_visible", "enemy_close", "damage",       "defend",
                                       "buff_ally",     "heal_ally",   "reload_weapon"};
  // The names stand in the order of `CarSkillAiHint`, whose values start at 1, so the index plus
  // one is the kind: "damage" at index 2 gives 3. A new kind must go at the matching place, and
  // the bound of 7 must grow with the list.
  for (i32 i = 0; i < 7; ++i)
    if (std::strcmp(name, kNames[i]) == 0) return i + 1;
  return kAiHintNone;
}

// [SECTION] presentation

EffectEntity* CarSkill::PlayEventPresentation(Car& car, const char* soundKey, bool soundFlag, const char* effectKey,
                                              i32 bone) {
  car.PlayPartSound(this, soundKey, DefTable(*this), soundFlag);
  // The effect is created only when the definition names one; otherwise the result is null, so
  // callers must check it before setting parameters.
  EffectEntity* effect = *DefText(*this, effectKey) ? CreateEffectFromDefKey(effectKey, false, bone) : nullptr;
  return effect;
}

// Off a car nothing happens, and no notification goes out either. The number sent must match the
// case in `OnEntityNotification` that calls this same method.
void CarSkill::PlayActivateEffects() {
  Car* car = FindParentCar();
  if (!car) return;
  PlayEventPresentation(*car, "activate_sound", true, "activate_effect", 0);
  SendNotification(0);
}

void CarSkill::PlayReactivateEffects() {
  Car* car = FindParentCar();
  if (!car) return;
  PlayEventPresentation(*car, "reactivate_sound", false, "reactivate_effect", 0);
  SendNotification(2);
}

// Unlike the other Play methods, this one sends no entity notification.
void CarSkill::PlayStartDelayEffects() {
  Car* car = FindParentCar();
  if (!car) return;
  PlayEventPresentation(*car, "start_delay_sound", true, "start_delay_effect", 0);
}

void SetShieldDeactivateParams(EffectEntity& effect, const CarSkill& shield, const EngineEntity& owner,
                               const f32* impactTime, const Transform* impactTransform) {
  const CarSkillServices& s = GetCarSkillServices();
  // Without an impact, parameter 0 and the effect's own transform are left as they were created.
  if (impactTime) effect.SetUserParam(0, *impactTime);
  if (impactTransform) effect.SetLocalTransform(*impactTransform);
  effect.SetUserParam(1, s.shieldEffectFactor ? s.shieldEffectFactor(shield) : 1.0f);
  // Enemies of the local player's group (group 1 without a local player) see the hostile variant.
  const GameplayHooks& g = Gameplay();
  const i32 slot = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  EngineEntity* player = slot >= 0 && g.playerEntity ? g.playerEntity(slot) : nullptr;
  const BaseEntity* playerBase = player && player->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(player) : nullptr;
  const i32 localGroup = playerBase ? playerBase->RelationshipGroup() : 1;
  const bool enemies = GetEntityRelationshipToGroup(&owner, localGroup) == static_cast<u8>(Game::ERelationshipKind::Enemy);
  effect.SetUserParam(2, enemies ? 1.0f : 0.0f);
  f32 overrideValue = kNoOverrideDeactivateValue;
  // The default is assigned again because a hook that answers false may already have written to
  // the output.
  if (!s.overrideEffectValue || !s.overrideEffectValue(&overrideValue)) overrideValue = kNoOverrideDeactivateValue;
  effect.SetUserParam(3, overrideValue);
}

void CarSkill::PlayDeactivateEffects(const DeactivateInfo* info) {
  Car* car = FindParentCar();
  if (!car) return;
  const CarSkillServices& s = GetCarSkillServices();
  i32 bone = 0;
  const bool shield = s.shieldBone && s.shieldBone(*this, &bone);
  // Resets whatever the hook may have written before answering false, so a skill without a shield
  // attaches its effect at bone 0.
  if (!shield) bone = 0;
  EffectEntity* effect = PlayEventPresentation(*car, "deactivate_sound", false, "deactivate_effect", bone);
  if (effect && shield)
    SetShieldDeactivateParams(*effect, *this, *this, info ? &info->value : nullptr, info ? &info->transform : nullptr);
  // A replica plays this method in answer to the notification, so the check keeps it from sending
  // the event again. A skill without a network id does not send either.
  if (!IsReplica() && NetworkId() != kNoNetworkId) {
    BitStream payload;
    WriteDeactivateInfo(payload, info);
    SendNotification(1, &payload);
  }
}

void CarSkill::PlayDeployEffects(const Vec3& position) {
  // Sent before the car lookup, so a deploy is forwarded even when the skill is off a car. The
  // sound below also plays then, with -1 as its entity.
  if (!IsReplica() && NetworkId() != kNoNetworkId) {
    BitStream payload;
    payload.Write64(ShortVec3::Pack(position));
    SendNotification(3, &payload);
  }
  Car* car = FindParentCar();
  const char* sound = DefText(*this, "deploy_sound");
  SoundSystem* sounds = SoundSystem::Get();
  if (*sound && sounds && sounds->Enabled()) {
    CuePlayParams params;
    params.volume = 1.0f;
    params.position = position;
    params.entityId = car ? static_cast<i32>(car->Handle()) : -1;
    sounds->InitInstance(NameTable::Intern(StringView(sound)), params);
  }
  // Controller feedback is only for the local player's car. The rumble key merely has to hold some
  // text; its content is not used here. The feedback is placed at the module, not at the deploy
  // position.
  if (!car || !car->IsLocalCarOrChild()) return;
  RumbleSystem* rumble = RumbleSystem::Get();
  if (!rumble || !*DefText(*this, "activate_sound_rumble_p")) return;
  RumbleSystem::Request request;
  request.strength = 1.0f;
  request.position = GetTransform().position;
  request.entity = Handle();
  rumble->PostFeedback(kDeployRumbleKind, request);
}

void CarSkill::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&CarPart::s_class)) base(set, def, element);
  const ScriptTable* t = def.scriptTable;
  if (!t || !t->IsTable()) return;
  // These are the effect keys that the Play methods hand to `PlayEventPresentation`. An effect
  // under a new key must be added here too, or it will not be preloaded by this method.
  for (const char* key : {"activate_effect", "deactivate_effect", "reactivate_effect", "start_delay_effect"}) {
    const char* v = nullptr;
    if (t->GetString(key, v) && v && *v) set.AddEffect(NameTable::Intern(StringView(v)));
  }
}

// [SECTION] notifications and network state

void CarSkill::WriteDeactivateInfo(BitStream& out, const DeactivateInfo* info) {
  // The fields must keep the order in which `ReadDeactivateInfo` takes them. Without detail the
  // payload is this single bit; with it, 1 + 32 + 64 + 32 + 96 = 225 bits.
  out.WriteBool(info != nullptr);
  if (!info) return;
  out.WriteFloat(info->value);
  out.Write64(ShortVec3::Pack(info->transform.position));
  out.WriteUInt32(PackQuaternion32(info->transform.rotation));
  out.WriteFloat(info->transform.scale.x);
  out.WriteFloat(info->transform.scale.y);
  out.WriteFloat(info->transform.scale.z);
}

// Returning true with `*hasDetail` false is a valid payload without detail. `*hasDetail` turns
// true only after the last field has been read, so on a false return `*info` may be partly filled
// and must not be used.
bool CarSkill::ReadDeactivateInfo(BitStream& in, bool* hasDetail, DeactivateInfo* info) {
  *hasDetail = false;
  const bool detail = in.ReadBool();
  if (!in.m_lastReadOK) return false;
  if (!detail) return true;
  u64 position = 0;
  u32 rotation = 0;
  info->value = in.ReadFloat();
  if (!in.m_lastReadOK || !in.Read64(position) || !in.ReadUInt32(rotation)) return false;
  info->transform.position = ShortVec3::Unpack(position);
  info->transform.rotation = UnpackQuaternion32(rotation);
  info->transform.scale.x = in.ReadFloat();
  info->transform.scale.y = in.ReadFloat();
  info->transform.scale.z = in.ReadFloat();
  if (!in.m_lastReadOK) return false;
  *hasDetail = true;
  return true;
}

void CarSkill::OnEntityNotification(u32 number, BitStream& payload) {
  switch (number) {
    case 0:
      PlayActivateEffects();
      return;
    case 1: {
      bool hasDetail = false;
      DeactivateInfo info;
      const bool ok = ReadDeactivateInfo(payload, &hasDetail, &info);
      // A detail that is cut short or carries non-finite numbers is dropped; the event still plays.
      if (!ok || (hasDetail && !AllFinite(info))) {
        const StringView name = Def() ? Def()->Name() : StringView("?");
        CORE_LOG(LOG_ERROR, "CarSkill '%.*s': deactivation detail %s, played without it", int(name.len), name.ptr,
                 ok ? "not finite" : "cut short");
        hasDetail = false;
      }
      PlayDeactivateEffects(hasDetail ? &info : nullptr);
      return;
    }
    case 2:
      PlayReactivateEffects();
      return;
    case 3: {
      u64 position = 0;
      // Without a position there is nowhere to place the deploy, so a short payload drops the
      // whole event, whereas a deactivation still plays without its detail.
      if (!payload.Read64(position)) {
        const StringView name = Def() ? Def()->Name() : StringView("?");
        CORE_LOG(LOG_ERROR, "CarSkill '%.*s': deploy notification cut short", int(name.len), name.ptr);
        return;
      }
      PlayDeployEffects(ShortVec3::Unpack(position));
      return;
    }
    default: {
      const StringView name = Def() ? Def()->Name() : StringView("?");
      CORE_LOG(LOG_ERROR, "Unknown entity notification %d for '%.*s'.", static_cast<int>(number), int(name.len),
               name.ptr);
    }
  }
}

void CarSkill::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  CarPart::WriteNetState(context, stream);
  // Only channel 0 carries the skill's own state. `ReadNetState` has the same test and must keep
  // it, along with the order of timer first and group second, or the two sides would read
  // different fields.
  if (context.channel != 0) return;
  timer.WriteNetState(stream);
  stream.WriteU8(static_cast<u8>(WeaponGroupComponent::GetGroup(this)));
}

bool CarSkill::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!CarPart::ReadNetState(context, stream)) return false;
  if (context.channel != 0) return true;
  // Takes both clocks because the end times arrive on the server's clock, while the queries above
  // compare them with the local game time.
  if (!timer.ReadNetState(stream, context.serverTime, g_FrameTimer.gameTime)) return false;
  const u8 group = stream.ReadU8();
  // Checked before the group is stored, so a failed read does not change it. A part without the
  // component still consumes the byte, which keeps the stream in step.
  if (stream.failed) return false;
  if (WeaponGroupComponent* wg = WeaponGroupComponentType::Get(this)) wg->SetGroup(group);
  return true;
}
