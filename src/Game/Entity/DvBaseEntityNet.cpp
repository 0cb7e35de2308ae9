// DvBaseEntity: per-player state, notifications, replication and the snapshot rule.
#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/AdventureComponent.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/UsableObjects.h"

namespace {
// The cast turns a negative slot into a huge number, so -1 (no local player) reads as a clear bit
// instead of shifting by an invalid count.
bool Bit(u32 mask, i32 slot) { return static_cast<u32>(slot) < 32 && ((mask >> slot) & 1u); }
// The slot must already be checked: a shift by 32 or more, or by a negative count, is undefined.
// WithBit(0b0101, 1, true) gives 0b0111.
u32 WithBit(u32 mask, i32 slot, bool on) { return on ? mask | (1u << slot) : mask & ~(1u << slot); }
// With every bit equal the answer is the same for each slot, so a change of the local slot cannot
// alter it.
bool Uniform(u32 mask) { return mask == 0 || mask == DvBaseEntity::kAllPlayers; }
bool CheckSlot(const char* operation, i32 slot, const EngineEntity* e) {
  if (static_cast<u32>(slot) < 32) return true;
  StaticString512_t text;
  CORE_LOG(LOG_ERROR, "DvBaseEntity::%s: player slot %d outside 0..31 for %s", operation, slot, e->Describe(text));
  return false;
}
// Both names are views with a length and need not end in a zero byte, hence the '%.*s' pairs.
void NoUsable(const char* operation, const EngineEntity* e) {
  const StringView def = e->Def() ? e->Def()->Name() : StringView();
  const StringView name = e->GetName();
  CORE_LOG(LOG_ERROR, "%s: no UsableComponent found (def '%.*s', name '%.*s').", operation, static_cast<int>(def.len),
           def.ptr, static_cast<int>(name.len), name.ptr);
}
// These bits travel in the component byte of the record. ReadNetState refuses any other bit, so a
// new flag has to be added to its check as well.
constexpr u8 kFlagUsable = 1, kFlagHud = 2, kFlagAdventure = 4;
}  // namespace

// Use sounds, glow and use lights are the presentation that depends on whether the local player
// may use the entity; with none of them, a change of usability needs no watching.
bool DvBaseEntity::UseStateMatters() const { return m_hasUseSounds || m_useEnableGlow || !m_useLightIds.Empty(); }

// Clients receive only the effect: their notification handler calls PlayActivationEffect and does
// not run FullActivate.
void DvBaseEntity::PlayFullActivateEffect() {
  FullActivate(true);
  PlayActivationEffect();
  SendNotification(kNotifyFullActivateEffect, nullptr);
}

void DvBaseEntity::PlayActivationEffect() {
  const char* name = nullptr;
  const ScriptTable* t = Def() ? Def()->scriptTable : nullptr;
  if (!t || !t->GetString("full_activate_effect", name) || !name || !name[0] || !World()) return;
  // The entity's own fade group wins; 0 counts as unset and falls back to the default group.
  const i32 fadeGroup = m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup;
  // Played once and gone (SpawnWithParams lets it go after playing).
  EffectEntity::SpawnWithParams(NameTable::Intern(StringView(name)), *World(), m_layerMask,
                                GetTransform().ToMatrixWithScale(), Vec4(), Vec4(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 1.0f,
                                1.0f, 1.0f, fadeGroup);
}

bool DvBaseEntity::SetHiddenForPlayer(i32 slot, bool hidden) {
  CORE_CHECK(!IsReplica());
  if (!CheckSlot("SetHiddenForPlayer", slot, this)) return false;
  // Only the local slot changes what this process shows. The slot was checked above, so a local
  // slot of -1 never matches and the call then changes just the mask.
  if (slot == LocalPlayerSlotOf() && hidden != IsHiddenFlag()) {
    ApplyHiddenRecursive(hidden);
    if (m_hasWorkSound || (!hidden && m_keepThinkingForEffects)) EnableThinking();
  }
  m_hiddenMask = WithBit(m_hiddenMask, slot, hidden);
  // Comes after the mask is written, because the masks' current values decide whether the entity
  // has to be listed.
  WatchPlayerChange();
  RequestNetSync(0xFFFFFFFFu);
  return true;
}

void DvBaseEntity::SetHiddenAllPlayers(bool hidden) {
  CORE_CHECK(!IsReplica());
  // Compares with the flag and not with the mask, so the entity is hidden or shown here even in a
  // process without a local slot.
  if (hidden != IsHiddenFlag()) {
    ApplyHiddenRecursive(hidden);
    if (m_hasWorkSound || (!hidden && m_keepThinkingForEffects)) EnableThinking();
  }
  // Kept apart from the mask as the default that ResetPlayerSlot gives back to a single slot;
  // SetHiddenForPlayer leaves it alone.
  m_hiddenForAll = hidden;
  m_hiddenMask = hidden ? kAllPlayers : 0;
  RequestNetSync(0xFFFFFFFFu);
}

void DvBaseEntity::ShowInHud(bool show) {
  CORE_CHECK(!IsReplica());
  // Has to run before the mask is overwritten below, since it compares the wish with what the
  // local player had until now.
  if (show != Bit(m_hudMask, LocalPlayerSlotOf())) EnableThinking();
  m_shownInHud = show;
  if (show) HudComponentType::GetOrAdd(this);
  m_hudMask = show ? kAllPlayers : 0;
  RequestNetSync(0xFFFFFFFFu);
}

bool DvBaseEntity::SetShownInHudForPlayer(i32 slot, bool show) {
  CORE_CHECK(!IsReplica());
  if (!CheckSlot("SetShownInHudForPlayer", slot, this)) return false;
  if (slot == LocalPlayerSlotOf() && show != Bit(m_hudMask, slot)) EnableThinking();
  // The component is created on first showing. Hiding does not remove it, it only clears the
  // slot's bit.
  if (show) HudComponentType::GetOrAdd(this);
  m_hudMask = WithBit(m_hudMask, slot, show);
  WatchPlayerChange();
  RequestNetSync(0xFFFFFFFFu);
  return true;
}

void DvBaseEntity::EnableUsing(bool enabled) {
  CORE_CHECK(!IsReplica());
  // Stored before the component lookup, so the default is recorded even when the call then ends
  // with the error.
  m_usingEnabled = enabled;
  UsableComponent* u = UsableComponentType::Get(this);
  if (!u) {
    NoUsable("EnableUsing", this);
    return;
  }
  // Tested against the old mask, so it precedes the write. Use sounds need a think only when use
  // becomes possible, while glow and lights need one in both directions.
  if (enabled != u->IsUsableBy(LocalPlayerSlotOf()) &&
      ((enabled && m_hasUseSounds) || m_useEnableGlow || !m_useLightIds.Empty()))
    EnableThinking();
  u->enabledMask = enabled ? UsableComponent::kAllPlayers : 0;
  RequestNetSync(0xFFFFFFFFu);
}

bool DvBaseEntity::EnableUsingForPlayer(i32 slot, bool enabled) {
  CORE_CHECK(!IsReplica());
  UsableComponent* u = UsableComponentType::Get(this);
  if (!u) {
    NoUsable("EnableUsingForPlayer", this);
    return false;
  }
  if (!CheckSlot("EnableUsingForPlayer", slot, this)) return false;
  if (slot == LocalPlayerSlotOf() && enabled != u->IsUsableBy(slot) &&
      ((enabled && m_hasUseSounds) || m_useEnableGlow || !m_useLightIds.Empty()))
    EnableThinking();
  u->enabledMask = WithBit(u->enabledMask, slot, enabled);
  // A slot that loses the right to use also loses its stored use time, so nothing is carried over
  // when it is enabled again.
  if (!enabled) u->useTimes[slot] = 0.0;
  WatchPlayerChange();
  RequestNetSync(0xFFFFFFFFu);
  return true;
}

// Goes through the per-player setters with the stored defaults. An entity hidden for slot 3 alone
// has m_hiddenForAll false, so resetting slot 3 shows it to that slot again.
void DvBaseEntity::ResetPlayerSlot(i32 slot) {
  if (static_cast<u32>(slot) >= 32) return;
  for (DvBaseEntity* e : Instances()) {
    if (e->IsReplica() || e->IsRemoved()) continue;
    e->SetHiddenForPlayer(slot, e->m_hiddenForAll);
    e->SetShownInHudForPlayer(slot, e->m_shownInHud);
    if (UsableComponent* u = UsableComponentType::Get(e)) {
      // Written directly, because EnableUsingForPlayer would log an error for every entity without
      // a usable component.
      u->enabledMask = WithBit(u->enabledMask, slot, e->m_usingEnabled);
      if (!e->m_usingEnabled) u->useTimes[slot] = 0.0;
      u->progressTimes[slot] = 0.0;  // a use under way belonged to the one who left
    }
  }
}

// Enters the list at most once, and only if some mask differs between players. Setters can call it
// after each change at little cost.
void DvBaseEntity::WatchPlayerChange() {
  if (m_inPlayerChangeList || IsRemoved()) return;
  bool needed = !Uniform(m_workEffectMask) || !Uniform(m_hiddenMask) || !Uniform(m_hudMask);
  // On a replica the enabled mask is not consulted: an entity with a usable component and use
  // visuals or sounds is listed whatever that mask holds.
  if (!needed && UseStateMatters())
    if (const UsableComponent* u = UsableComponentType::Get(this)) needed = IsReplica() || !Uniform(u->enabledMask);
  if (!needed) return;
  EnterPlayerChangeList();
}

// The mask must be up to date before the call, since it is both the payload and the local
// decision. The server sends the whole mask and each client tests its own slot.
void DvBaseEntity::HideWithFade() {
  if (!IsReplica()) {
    BitStream payload;
    payload.WriteUInt32(m_hiddenMask);
    SendNotification(kNotifyHiddenMask, &payload);
  }
  // Without a local slot (a server) the shared state decides.
  const i32 local = LocalPlayerSlotOf();
  // With mask 0b0100, local slot 2 hides the entity and local slot 0 leaves it visible.
  const bool hiddenHere = static_cast<u32>(local) < 32 ? Bit(m_hiddenMask, local) : m_hiddenForAll;
  // An entity already hidden stops here, so a repeated notification does not spawn a second fading
  // copy.
  if (!hiddenHere || IsHiddenFlag()) return;
  ApplyHiddenRecursive(true);
  if (m_hasWorkSound) EnableThinking();
  // The real entity is hidden at once; a copy of its look fades out where it was seen.
  if (s_levelHooks.fadingCopy) s_levelHooks.fadingCopy(*this);
}

bool DvBaseEntity::HideWithFadeForPlayer(i32 slot) {
  CORE_CHECK(!IsReplica());
  if (static_cast<u32>(slot) >= 32) {
    CORE_LOG(LOG_ERROR, "DvBaseEntity::HideWithFade(): Invalid playerIdx %d", slot);
    return false;
  }
  m_hiddenMask |= 1u << slot;
  HideWithFade();
  RequestNetSync(0xFFFFFFFFu);
  return true;
}

void DvBaseEntity::HideWithFadeAllPlayers() {
  CORE_CHECK(!IsReplica());
  // A process without a local slot decides by this flag in HideWithFade, so it must be set before
  // that call.
  m_hiddenForAll = true;
  m_hiddenMask = kAllPlayers;
  HideWithFade();
  RequestNetSync(0xFFFFFFFFu);
}

// Runs on both sides: the server plays the sound if its local player is the picker and then
// notifies; a client arrives here from that notification and stops at the replica test, so nothing
// is sent back.
void DvBaseEntity::EmitPickUpEffect(EngineEntity* picker) {
  const GameplayHooks& hooks = Gameplay();
  EngineEntity* local = hooks.playerEntity ? hooks.playerEntity(LocalPlayerSlotOf()) : nullptr;
  if (picker && picker == local) PlayDefSound(0, "pickup_sound");
  if (IsReplica()) return;
  BitStream payload;
  // -1 stands for no picker. The reader takes 0 as none and subtracts 1 from anything else, so
  // network id 7 is read as 8.
  payload.WriteCompactIndex(picker ? static_cast<i32>(picker->NetworkId()) : -1);
  SendNotification(kNotifyPickUp, &payload);
}

void DvBaseEntity::OnEntityNotification(u32 number, BitStream& payload) {
  switch (number) {
    case kNotifyFullActivateEffect: PlayActivationEffect(); return;
    case kNotifyPickUp: {
      // The shortest form is one selector bit plus a 16-bit value, 17 bits in all. The wide form
      // needs 32 bits after the selector, which is tested separately.
      if (payload.BitsLeftToRead() < 17) break;
      u32 w = 0;
      const bool wide = payload.ReadBit();
      if (wide ? payload.BitsLeftToRead() < 32 : false) break;
      w = wide ? payload.ReadUInt32Value() : payload.ReadU16Value();
      EngineEntity* picker = w == 0 ? nullptr : EntityList::GetByNetworkId(w - 1);
      EmitPickUpEffect(picker);
      return;
    }
    case kNotifyHiddenMask: {
      if (payload.BitsLeftToRead() < 32) break;
      // Replaces the whole mask first, because HideWithFade on a replica reads its decision from
      // it.
      m_hiddenMask = payload.ReadUInt32Value();
      HideWithFade();
      return;
    }
    default: {
      const StringView def = Def() ? Def()->Name() : StringView();
      CORE_LOG(LOG_ERROR, "Unknown entity notification %d for '%.*s'", static_cast<int>(number),
               static_cast<int>(def.len), def.ptr);
      return;
    }
  }
  // Reached only through the breaks above, when a payload is too short; handled and unknown
  // notifications have returned by then.
  StaticString512_t text;
  CORE_LOG(LOG_ERROR, "DvBaseEntity::OnEntityNotification: notification %u ends early for %s; dropped", number,
           Describe(text));
}

// ---- replication ----

void DvBaseEntity::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  WorldEntityTally::CountWritten(WorldEntityTally::Kind::DvBaseEntity);
  const i32 clientSlot = context.clientSlot;
  // Order and widths from here on must mirror ReadNetState exactly, as the fields carry no tags.
  s.WriteUInt32(m_hiddenMask);
  s.WriteUInt32(m_workEffectMask);
  s.WriteUInt32(m_hudMask);
  HealthComponent* health = HealthComponentType::Get(this);
  if (health) {
    health->WriteNetState(s);
  } else {
    // The reader always expects a health record, so an entity without health writes an empty one
    // to keep the following fields in place.
    HealthComponent none;  // health 0 of maximum 0
    none.WriteNetState(s);
  }
  s.WriteU8(static_cast<u8>(RelationshipGroup()));
  s.WriteBool(HasBody());
  s.WriteBool(IsDead());
  s.WriteBool((m_setupFlags & kEntityDamageable) != 0);
  // Neither the radar record nor the work sound pair is announced in the stream. The reader goes
  // by its own component and its own m_hasWorkSound, so both sides must agree on them.
  if (const RadarVisionComponent* radar = RadarVisionComponentType::Get(this)) radar->WriteNetState(s);
  if (m_hasWorkSound) {
    s.WriteBool(m_workSoundDisabled);
    // Rounds to the nearest of 256 steps: 0.5 becomes 128 and is read back as 128 / 255, about
    // 0.502.
    s.WriteU8(static_cast<u8>(std::floor(std::clamp(m_workSoundParam, 0.0f, 1.0f) * 255.0f + 0.5f)));
  }
  // Covers 0..5 in steps of 1/51. The usual speed 1.0 becomes 51 and is read back as exactly 1.0;
  // anything above 5 arrives as 5.
  s.WriteU8(static_cast<u8>(std::floor(std::clamp(m_animatedMockSpeed, 0.0f, 5.0f) * 0.2f * 255.0f + 0.5f)));
  BaseEntity::WriteNetState(context, s);
  s.WriteUInt32(static_cast<u32>(GetSkinIndex()));
  const UsableComponent* usable = UsableComponentType::Get(this);
  const HudComponent* hud = HudComponentType::Get(this);
  const bool slotKnown = static_cast<u32>(clientSlot) < 32;
  u8 flags = 0;
  // A client that may not use the entity still gets the usable state when the use timer is not
  // individual. Without this flag the client removes its component.
  if (usable && (usable->IsUsableBy(clientSlot) || !usable->useTimerIndividual)) flags |= kFlagUsable;
  // A receiver without a valid slot gets the HUD state regardless of the mask.
  if (hud && (!slotKnown || Bit(m_hudMask, clientSlot))) flags |= kFlagHud;
  const AdventureComponent* adventure = AdventureComponentType::Get(this);
  if (adventure) flags |= kFlagAdventure;
  // Sticky: a component that comes or goes changes the record's length, so from a changed flags byte
  // on the fields travel plain instead of against a baseline that no longer lines up.
  s.WriteU8Sticky(flags);
  if (flags & kFlagUsable) usable->WriteClientState(s);
  if (adventure) adventure->WriteNetState(s);
  if (flags & kFlagHud) hud->WriteNetState(s);
}

bool DvBaseEntity::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  const i32 local = LocalPlayerSlotOf();
  // The old values are taken before anything is applied; the comparison at the end decides from
  // them whether the entity must think.
  const bool hiddenBefore = Bit(m_hiddenMask, local);
  const bool hudBefore = Bit(m_hudMask, local);
  const bool usableBefore = HasComponent(UsableComponent::s_typeId);
  const u32 hidden = s.ReadUInt32();
  const u32 workEffect = s.ReadUInt32();
  const u32 hudMask = s.ReadUInt32();
  // Health reads into a copy: a state that fails further on leaves the entity's as it was.
  HealthComponent health;
  if (const HealthComponent* held = HealthComponentType::Get(this)) health.resists = held->resists;
  if (s.failed || !health.ReadNetState(s)) return false;
  const u8 group = s.ReadU8();
  const bool hasBody = s.ReadBool();
  const bool dead = s.ReadBool();
  const bool damageable = s.ReadBool();
  RadarVisionComponent* radar = RadarVisionComponentType::Get(this);
  if (radar && !radar->ReadNetState(s)) return false;
  bool soundDisabled = m_workSoundDisabled;
  f32 soundParam = m_workSoundParam;
  if (m_hasWorkSound) {
    soundDisabled = s.ReadBool();
    soundParam = s.ReadU8() / 255.0f;
  }
  // Undoes the writer's scale: 255 steps over 5 units are 51 steps per unit.
  const f32 mock = s.ReadU8() / 51.0f;
  // The base record marks the stream failed when it is lost: the check below reports it.
  if (!s.failed) BaseEntity::ReadNetState(context, s);
  const i32 skin = static_cast<i32>(s.ReadUInt32());
  const u8 flags = s.ReadU8Sticky();
  if (s.failed) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "DvBaseEntity::ReadNetState: state ends early for %s", Describe(text));
    return false;
  }
  // A group of 64 is still accepted, 65 is not. An unknown flag would announce fields this reader
  // cannot consume, so the stream is marked failed instead of being read on out of step.
  if (group > 64 || (flags & ~(kFlagUsable | kFlagHud | kFlagAdventure))) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "DvBaseEntity::ReadNetState: bad group %u or component flags 0x%x for %s", group, flags,
             Describe(text));
    s.OnReadFailed();
    return false;
  }
  UsableComponent usable;
  if (flags & kFlagUsable) {
    // The copy starts from the held values, so whatever the record does not carry survives when
    // these three fields are copied back.
    if (const UsableComponent* held = UsableComponentType::Get(this)) {
      usable.enabledMask = held->enabledMask;
      usable.inUseMask = held->inUseMask;
      usable.exclusiveUser = held->exclusiveUser;
    }
    if (!usable.ReadClientState(s)) return false;
  }
  AdventureComponent adventure;
  if (flags & kFlagAdventure) {
    if (const AdventureComponent* held = AdventureComponentType::Get(this)) adventure.reward = held->reward;
    if (!adventure.ReadNetState(s, context.serverTime)) return false;
  }
  // The HUD state comes last: once it reads, the whole state has.
  if (flags & kFlagHud) {
    if (!HudComponentType::GetOrAdd(this)->ReadNetState(s)) return false;
  }
  if (flags & kFlagAdventure) {
    AdventureComponent* held = AdventureComponentType::GetOrAdd(this);
    // The freshly read copy has no owner yet; it is set before the move because the move
    // overwrites the held component whole.
    adventure.entity = this;
    *held = static_cast<AdventureComponent&&>(adventure);
  } else {
    AdventureComponentType::Remove(this);
  }
  HealthComponentType::GetOrAdd(this)->resists = health.resists;
  if (flags & kFlagUsable) {
    UsableComponent* u = UsableComponentType::GetOrAdd(this);
    u->enabledMask = usable.enabledMask;
    u->inUseMask = usable.inUseMask;
    u->exclusiveUser = usable.exclusiveUser;
  } else {
    UsableComponentType::Remove(this);
  }
  m_hiddenMask = hidden;
  m_workEffectMask = workEffect;
  m_hudMask = hudMask;
  m_workSoundDisabled = soundDisabled;
  m_workSoundParam = soundParam;
  SetAnimatedMockSpeed(mock);
  // The index travels as unsigned, so -1 returns here through the cast. Negative values keep the
  // current skin, and an unchanged one is not set again.
  if (skin != -1 && skin != GetSkinIndex() && skin >= 0) SetSkinIndex(static_cast<u32>(skin));
  // Physics is built or released only when the server's answer differs from the local one, so a
  // repeated state does not recreate the body.
  if (hasBody && !HasBody())
    InitPhysics();
  else if (!hasBody && HasBody())
    ReleasePhysics();
  m_setupFlags = damageable ? static_cast<u8>(m_setupFlags | kEntityDamageable)
                            : static_cast<u8>(m_setupFlags & ~kEntityDamageable);
  m_stateFlags = dead ? static_cast<u8>(m_stateFlags | ENTITY_DEAD) : static_cast<u8>(m_stateFlags & ~ENTITY_DEAD);
  EnsureAggroTarget();
  SetRelationshipGroup(group);
  const bool usableNow = HasComponent(UsableComponent::s_typeId);
  const bool hiddenNow = Bit(m_hiddenMask, local);
  // A hidden change counts for an entity with a work sound, or when it has just become visible and
  // keeps thinking for effects. Otherwise no think is requested and the entity is only considered
  // for the player-change list.
  if ((hiddenNow != hiddenBefore && (m_hasWorkSound || (hiddenBefore && m_keepThinkingForEffects))) ||
      Bit(m_hudMask, local) != hudBefore ||
      (usableNow != usableBefore && ((usableNow && m_hasUseSounds) || m_useEnableGlow || !m_useLightIds.Empty())))
    EnableThinking();
  else
    WatchPlayerChange();
  WorldEntityTally::CountReplicated(WorldEntityTally::Kind::DvBaseEntity);
  return true;
}

bool DvBaseEntity::SkipInSnapshot(u32 skipped) const {
  const GameplayHooks& hooks = Gameplay();
  // Without game rules, or with thinning off or its hook unset, the entity is never left out.
  if (!(hooks.rulesExist && hooks.rulesExist()) || !(hooks.snapshotThinning && hooks.snapshotThinning())) return false;
  const i32 mode = hooks.rulesMode ? hooks.rulesMode() : 0;
  if (mode == 5) {
    // In this mode an entity somebody is using goes into every snapshot.
    if (const UsableComponent* u = UsableComponentType::Get(this))
      if (u->inUseMask != 0) return false;
    // The lowest id bit spreads the load: an even id is left out 10 times and written the 11th, an
    // odd id is left out 11 times and written the 12th.
    return skipped < 10u + (NetworkId() & 1u);
  }
  // In other modes 30 snapshots pass without the entity and the 31st carries it, even while it is
  // in use.
  return skipped < 30u;
}
