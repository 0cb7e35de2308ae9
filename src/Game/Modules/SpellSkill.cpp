// [SECTION] spawn  [SECTION] activation and casting  [SECTION] maintaining  [SECTION] think
// [SECTION] network state and the remote call
#include "Game/Modules/SpellSkill.h"
#include "Game/Skills/ModuleEffects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/Car.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Modules/CarStealthLogic.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Skills/SquibSkill.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Projectile/ProjectileComponents.h"

// Runs a module that casts its configured spells and can keep the resulting auras alive. Spawn
// turns the definition table into spell slots and a parallel list of maintained aura handles.
// RequestActivation either calls DoCast at once or leaves a pending cast for Think, and DoCast
// spends ammunition and runs CastAll. Auras report their end through a destroy callback, and the
// cooldown of a maintained cast waits for that end or for StopMaintaining. Replicas take
// ammunition, handles and the maintaining flag from ReadNetState, while their Think handles just
// glow and sound.
DURN_RTTI_CLASS(SpellSkill, CarSkill);

SpellSkill* AsSpellSkill(EngineEntity* entity) {
  return entity && entity->IsA(SpellSkill::s_class) ? static_cast<SpellSkill*>(entity) : nullptr;
}

SpellSkill::SpellSkill() {
  SetClass(&s_class);
  m_ammo.owner = this;
}

// [SECTION] spawn

namespace {
bool Flag(const ScriptTable* t, const char* key) {
  bool v = false;
  return t && t->IsTable() && t->GetBool(key, v) && v;
}
// The fallback is loaded before the read, so it is what the caller gets when there is no usable
// table.
f32 Number(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t && t->IsTable()) t->GetFloat(key, v);
  return v;
}
// Never returns null: a missing table or key gives an empty string, so callers test the first
// character instead of the pointer.
const char* Text(const ScriptTable* t, const char* key) {
  const char* v = nullptr;
  return t && t->IsTable() && t->GetString(key, v) && v ? v : "";
}
const char* DefNameOf(const EngineEntity& e) { return e.Def() ? e.Def()->Name().ptr : "?"; }

void SetupAmmo(SpellSkill& skill, AmmoStore& ammo, bool initial) {
  const ScriptTable* t = skill.Def() ? skill.Def()->scriptTable : nullptr;
  AmmoSetupSource source{t, DefNameOf(skill), GetEntityKepItem(&skill)};
  // A later read (the car's parts refresh) keeps the share left: an empty store stays empty.
  ammo.Setup(source, "ammo", initial, nullptr, nullptr, initial ? 1.0f : 0.0f, 1.0f, nullptr);
}
}  // namespace

void SpellSkill::RefillAmmo(f32 fraction, CarPart* source) {
  Car* car = FindParentCar();
  const ScriptTable* t = Def() ? Def()->scriptTable : nullptr;
  // A NaN or infinite fraction is dropped here, before it can reach the ammunition count; replicas
  // get their count from the network state instead.
  if (!car || !t || IsReplica() || !std::isfinite(fraction)) return;
  AmmoSetupSource from{t, DefNameOf(*this), GetEntityKepItem(this)};
  m_ammo.Setup(from, "ammo", false, car, nullptr, fraction, 1.0f, source);
}

void SpellSkill::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarSkill::Spawn(transform, defTable, xmlNode);
  const ScriptTable* t = defTable;
  m_spells.Clear();
  m_hasPeriodicCast = false;
  const SpellDefTable& table = SpellDefTable::Get();
  // Slots are packed: when "spell" is missing or unknown, "spell2" lands in slot 0. Later code
  // must therefore go by the slot's own periodic flag and not by its index.
  for (const auto& [key, periodicKey] : {std::pair{"spell", "periodicCast"}, std::pair{"spell2", "periodicCast2"}}) {
    const bool periodic = Flag(t, periodicKey);
    m_hasPeriodicCast |= periodic;
    const char* name = Text(t, key);
    const SpellDef* spell = *name && table.IsLoaded() ? table.FindByName(StringView(name)) : nullptr;
    if (spell) m_spells.PushBack(SpellSlot{spell, periodic});
  }
  m_maintainAura = Flag(t, "maintaine_aura");
  SetupAmmo(*this, m_ammo, true);
  m_holdToCast = Flag(t, "hold_to_cast");
  // Holding has a meaning only for something that can be ended early, so the flag forces
  // maintaining on. This has to precede the aura check below, which may still switch maintaining
  // off.
  if (m_holdToCast && !m_maintainAura) {
    CORE_LOG(LOG_ERROR, "SpellSkill: 'hold_to_cast' can be used only with 'maintaine_aura' ('maintaine_aura' was set to true)");
    m_maintainAura = true;
  }
  m_parkingBrakeWhileCasting = Flag(t, "parking_brake_while_casting");
  m_hasGlowEffect = Flag(t, "has_glow_effect");
  m_periodDuration = Number(t, "period_duration", timer.workTime);
  m_castDelay = Number(t, "skill_cast_delay", 0.0f);
  if (m_ammo.clipCapacity > 0) CORE_LOG(LOG_ERROR, "SpellSkill: %s has clip_capacity > 0", DefNameOf(*this));
  if (const char* hint = Text(t, "ai_activation_hint"); *hint) m_aiHint = ParseAiActivationHint(hint);
  i32 required = -1;
  if (t && t->IsTable()) t->GetInt("ai_required_number_of_targets", required);
  m_aiRequiredTargets = required;
  m_aiOptimalDist = std::max(Number(t, "ai_optimal_dist", 0.0f), 0.0f);
  m_aiActivationDelay = std::max(Number(t, "ai_activation_delay", 0.0f), 0.0f);
  // Maintaining needs at least one aura spell, and each aura spell must be single-target. Spells
  // of another influence type are not tested: a single-target aura plus a plain effect passes,
  // while two auras of which one hits an area fail.
  if (m_maintainAura) {
    bool anyAura = false, allSingle = true;
    for (const SpellSlot& s : m_spells)
      if (s.spell->influenceType == SpellInfluence::APPLY_AURA) {
        anyAura = true;
        allSingle = allSingle && IsSingleTargetRule(s.spell->target);
      }
    if (!anyAura || !allSingle) {
      CORE_LOG(LOG_ERROR, "'%s' only single target aura can be maintained (flag 'maintaine_aura' ignored)",
               DefNameOf(*this));
      m_maintainAura = false;
    }
  }
  // Built after the flag is final, because this list's size is also the number of handles in the
  // network state. Entry i belongs to spell slot i, and the list stays empty when nothing is
  // maintained.
  m_maintained.Clear();
  if (m_maintainAura)
    for (u32 i = 0; i < m_spells.Size(); ++i) m_maintained.PushBack(kNoEntityHandle);
}

void SpellSkill::ReadPartParams(const SkillTimingArgs& args) {
  CarSkill::ReadPartParams(args);
  if (Def()) SetupAmmo(*this, m_ammo, false);
}

void SpellSkill::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  CarSkill::Precache(set, def, element);
  for (const char* key : {"spell", "spell2"})
    if (const char* name = Text(def.scriptTable, key); *name) PrecacheSpell(set, name);
}

// [SECTION] activation and casting

bool SpellSkill::CanActivate() {
  // While its auras live, a maintaining module refuses another activation; a second press does not
  // end them.
  if (m_spells.Empty() || (m_maintainAura && m_maintaining)) return false;
  return g_FrameTimer.gameTime >= timer.cooldownEnd && !m_disabled && m_ammo.HasAnyAmmo();
}

// Must run on the authoritative copy. True means the request was accepted, not that the spells are
// out: with a cast delay they follow in a later Think.
bool SpellSkill::RequestActivation(bool) {
  CORE_CHECK(!IsReplica());
  if (!CanActivate()) return false;
  Car* car = FindParentCar();
  if (!car || m_spells.Empty()) return false;
  // A "disable_stealth" module's use ends the car's stealth.
  if (m_disablesStealth)
    if (CarStealthLogic* stealth = CarStealthLogic::Find(*car); stealth && stealth->IsBound() && stealth->IsActive())
      stealth->RequestDeactivate(CarStealthLogic::kAttack, this);
  // With a delay of 0.5 s at game time 20, the cast falls due at 20.5 and goes out in the first
  // Think at or after that. Ammunition and cooldown are untouched until DoCast runs.
  if (m_castDelay <= 0.0f) {
    DoCast(FindParentCar()->Handle());
  } else {
    SendStartDelay();
    m_castPending = true;
    m_castAt = g_FrameTimer.gameTime + m_castDelay;
  }
  return true;
}

void SpellSkill::DoCast(EntityHandle car) {
  m_ammo.Consume();
  if (!m_maintainAura) StartCooldown();
  CastAll(car, false);
  // If no aura came out of the cast, nothing will later report its end, so the cooldown starts
  // here. Otherwise it starts when maintaining ends.
  if (m_maintainAura && !m_maintaining) StartCooldown();
  // Sets up the work period that Think checks through workEnd before it repeats periodic spells.
  StartWork(timer.workTime, 0.0f);
  // "detach_after_activation" (read at each cast): the part breaks off its car after the cast.
  if (Flag(Def() ? Def()->scriptTable : nullptr, "detach_after_activation")) CarPartSuicide(*this);
}

namespace {
void MaintainedAuraGone(EngineEntity* listener) {
  if (SpellSkill* skill = AsSpellSkill(listener)) skill->OnMaintainedAuraRemoved();
}
}  // namespace

// Serves both the first cast, which takes every slot, and the repeats from Think, which pass
// periodicOnly so that a one-off spell is not cast again.
void SpellSkill::CastAll(EntityHandle car, bool periodicOnly) {
  const Vec3 position = GetCenter();
  const f64 now = g_FrameTimer.gameTime;
  for (u32 i = 0; i < m_spells.Size(); ++i) {
    const SpellSlot& slot = m_spells[i];
    if (periodicOnly && !slot.periodic) continue;
    SpellCastRequest request;
    request.spell = slot.spell;
    request.castingEntity = this;
    request.caster = car;
    request.position = position;
    request.damageScale = 1.0f;
    AuraEntity* created = nullptr;
    CastSpell(request, &created);
    SpellAuraEntity* aura = AsSpellAura(created);
    // A spell that yields no aura entity has nothing to time or maintain, and it also skips the
    // activate effects below.
    if (!aura) continue;
    if (!slot.periodic) {
      f32 d = timer.workTime;
      // A bonus factor of 1.2 stretches a work time of 10 s to an aura of 12 s, unless the timer
      // excludes work bonuses.
      if (!timer.noWorkBonus) d *= BonusFactor(m_pending.second);
      aura->m_duration = d;
    } else {
      // The aura is capped at one period so that it does not outlast the next cast. At time 100
      // with a period of 5 s, an aura of 8 s is cut to 5 s and ends at 105, when the repeat is
      // due.
      m_nextPeriodicCast = now + m_periodDuration;
      aura->m_duration = std::min(aura->m_duration, m_periodDuration);
    }
    aura->m_endTime = now + aura->m_duration;
    if (m_maintainAura && i < m_maintained.Size()) {
      m_maintaining = true;
      // The aura may already be removed by the time the cast returns, in which case no handle is
      // kept. A repeat overwrites the handle of the aura it replaces.
      m_maintained[i] = aura->IsRemoved() ? kNoEntityHandle : aura->Handle();
      aura->m_destroyCallbacks.Add(Handle(), &MaintainedAuraGone);
    }
    PlayActivateEffects();
  }
}

// [SECTION] maintaining

void SpellSkill::OnMaintainedAuraRemoved() {
  const f64 now = g_FrameTimer.gameTime;
  // With periodic casts, an aura ending inside the work period is expected, since the next repeat
  // replaces it; maintaining goes on.
  if (m_hasPeriodicCast && now < timer.workEnd) return;
  // One live aura is enough to keep the module active, so with two spells the first aura to end
  // changes nothing.
  for (EntityHandle h : m_maintained) {
    const EngineEntity* e = EntityIdTable::Get(h);
    if (e && (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) == 0) return;
  }
  // Several auras can report their end; this lets the first complete pass finish the job and keeps
  // later ones from restarting the cooldown.
  if (!m_maintaining) return;
  m_maintaining = false;
  m_nextPeriodicCast = 0.0;
  StartCooldown();
  PlayDeactivateEffects(nullptr);
  if (!IsReplica()) ModuleEffects::Count(ModuleEffects::Effect::MaintainedAurasEnded);
}

void SpellSkill::StopMaintaining(bool playDeactivation) {
  CORE_CHECK(!IsReplica());
  for (EntityHandle& h : m_maintained) {
    if (SpellAuraEntity* aura = AsSpellAura(EntityIdTable::Get(h))) {
      // The callback comes off before the aura is removed. Otherwise the removal could re-enter
      // OnMaintainedAuraRemoved, which plays the deactivation effects even when playDeactivation
      // is false.
      aura->m_destroyCallbacks.Remove(Handle());
      aura->Remove();
    }
    h = kNoEntityHandle;
  }
  m_maintaining = false;
  m_nextPeriodicCast = 0.0;
  StartCooldown();
  if (playDeactivation) PlayDeactivateEffects(nullptr);
}

// Ending the auras is left to the authoritative copy, but the sounds are stopped on replicas too.
void SpellSkill::OnDetached() {
  if (!IsReplica() && m_maintainAura) StopMaintaining(false);
  if (Car* car = FindParentCar()) {
    car->StopPartSound(this, "work_sound");
    car->StopPartSound(this, "deactivate_sound");
  }
}

// With workEnd 8 s away and an aura ending in 3 s, the result is 8. An aura whose duration is zero
// or less counts as unlimited and wins over any other value.
f32 SpellSkill::GetWorkLeft() const {
  const f64 now = g_FrameTimer.gameTime;
  f32 left = 0.0f;
  for (const SpellSlot& s : m_spells)
    if (s.periodic) left = std::max(left, static_cast<f32>(std::max(timer.workEnd - now, 0.0)));
  for (EntityHandle h : m_maintained)
    if (const SpellAuraEntity* aura = AsSpellAura(EntityIdTable::Get(h)))
      left = std::max(left, aura->m_duration <= 0.0f ? FLT_MAX : static_cast<f32>(std::max(aura->m_endTime - now, 0.0)));
  return left;
}

// [SECTION] think

void SpellSkill::Think() {
  CarSkill::Think();
  UpdateGlow();
  Car* car = FindParentCar();
  if (!car) return;
  if (m_maintaining && !IsRemoved() && !car->m_parkingBrakeForced)
    car->PlayPartSound(this, "work_sound", Def() ? Def()->scriptTable : nullptr, true);
  else
    car->StopPartSound(this, "work_sound");
  // Glow and sound above run on each copy; casting and ending below are authoritative.
  if (IsReplica()) return;
  const f64 now = g_FrameTimer.gameTime;
  if (m_maintaining) {
    if (now < timer.workEnd && now >= m_nextPeriodicCast) CastAll(car->Handle(), true);
    const u32 group = WeaponGroupComponent::GetGroup(this);
    // The mask test covers groups 0 to 7, group 2 being bit value 4. A higher group number counts
    // as not held, and the range check also keeps the shift valid.
    const bool held = group < 8 && (car->m_controlState.fireMask & (1u << group)) != 0;
    // Releasing the input ends a hold-to-cast module, except on an AI-driven car or in an
    // autonomous group, where no player holds the input.
    if (m_holdToCast && !held && !car->m_aiActive && !IsAutonomousGroup()) StopMaintaining(true);
  }
  if (m_castPending && now >= m_castAt) {
    // Cleared before the cast so that one request gives one cast.
    m_castPending = false;
    DoCast(car->Handle());
  }
}

void SpellSkill::UpdateGlow() {
  if (!m_hasGlowEffect) return;
  MeshContainer* items = MeshesOf(*this);
  // A stale render item is passed over (no write).
  if (!items || !items->IsValidHandle(m_sceneItem)) return;
  const f32 glow = IsActive() ? 1.0f : 0.0f;
  const MeshItem& item = items->Record(m_sceneItem);
  f32 current = 0.0f;
  std::memcpy(&current, &item.customData[4 * kSceneItemGlowValue.row + kSceneItemGlowValue.column], sizeof(current));
  // Exact comparison is enough because this method writes nothing but 0 or 1.
  if (current == glow) return;
  u32 word = 0;
  std::memcpy(&word, &glow, sizeof(word));
  items->SetItemCustomData(m_sceneItem, kSceneItemGlowValue, &word);
}

// [SECTION] network state and the remote call

void SpellSkill::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  CarSkill::WriteNetState(context, s);
  if (context.channel != 0) return;
  // The number of handles is not sent. The reader loops over its own list, so both sides must have
  // built it from the same definition.
  for (EntityHandle h : m_maintained) {
    const EngineEntity* e = EntityIdTable::Get(h);
    // The shift by one frees 0 to mean no aura: network id 6 travels as 7, and id 0 as 1.
    s.WriteVarUInt32(e && e->NetworkId() != kNoNetworkId ? e->NetworkId() + 1 : 0u);
  }
  if (m_ammo.kind == kCarAmmoOwn) {
    s.WriteUInt32(static_cast<u32>(m_ammo.count));
    if (m_ammo.clipCapacity > 0) s.WriteUInt32(m_ammo.clip);
  }
  s.WriteBool(m_ammo.refilling);
  s.WriteFloat(m_ammo.refillProgress);
  s.WriteFloat(m_ammo.currentRefillDuration);
  s.WriteBool(m_maintaining);
}

bool SpellSkill::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!CarSkill::ReadNetState(context, s)) return false;
  if (context.channel != 0) return true;
  InlineVector<u32, 2> ids;
  for (u32 i = 0; i < m_maintained.Size(); ++i) ids.PushBack(s.ReadVarUInt32());
  // Starting from the current values leaves count and clip unchanged when the stream does not
  // carry them.
  i32 count = m_ammo.count;
  u32 clip = m_ammo.clip;
  if (m_ammo.kind == kCarAmmoOwn) {
    count = static_cast<i32>(s.ReadUInt32());
    if (m_ammo.clipCapacity > 0) clip = s.ReadUInt32();
  }
  const bool refilling = s.ReadBool();
  const f32 progress = s.ReadFloat();
  const f32 duration = s.ReadFloat();
  const bool maintaining = s.ReadBool();
  // Values are gathered in locals and stored only past this check, so a failed read leaves this
  // class's fields as they were; the base has already applied its part.
  if (s.failed) return false;
  for (u32 i = 0; i < ids.Size(); ++i) {
    EngineEntity* e = nullptr;
    if (ids[i] != 0)
      e = context.lookup.find ? context.lookup.find(context.lookup.context, ids[i] - 1) : EntityList::GetByNetworkId(ids[i] - 1);
    m_maintained[i] = e ? e->Handle() : kNoEntityHandle;
  }
  m_ammo.count = count;
  m_ammo.clip = clip;
  m_ammo.refilling = refilling;
  m_ammo.refillProgress = progress;
  m_ammo.currentRefillDuration = duration;
  m_maintaining = maintaining;
  return true;
}

void WriteEmitStartDelayEffect(BitStream& message, u32 networkId) {
  message.WriteU8(NamedCallSend::kMessageId);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView("EmitStartDelayEffect")));
  message.WriteUInt32(networkId);
}

void SpellSkill::SendStartDelay() {
  PlayStartDelayEffects();
  // The local effects play regardless. The message needs a network id, since that is how it names
  // the module to clients.
  if (NetworkId() != kNoNetworkId && NamedCallSend::ServerSends()) {
    BitStream message;
    WriteEmitStartDelayEffect(message, NetworkId());
    NamedCallSend::ToClients(message, 32, true);
  }
}
