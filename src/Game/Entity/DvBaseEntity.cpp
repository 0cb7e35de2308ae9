/*
 * Runs the life of a placed game object: it reads its switches from the definition's script table
 * at spawn, then handles death, revival, hiding, visuals, stealth and speed limits. Death arrives
 * through a health listener and either hides a revivable object or removes it, while kills of its
 * children go through a shared queue worked off a few per frame. Think brings the hidden state,
 * HUD entry and effects in line with the local player and then switches itself off if nothing
 * needs it. File-wide lists hold handles for the reset and player change callbacks, and an object
 * must leave them when it is removed.
 */
#include "Game/Entity/DvBaseEntity.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/ActionEvents.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/Entity/EntityActions.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/UsableObjects.h"
#include "Engine/Entity/EntityMeshItem.h"

DURN_RTTI_CLASS(DvBaseEntity, BaseEntity);

namespace {
// Holds a handle rather than a pointer, so an entity that has gone is found missing when the list
// runs. The reset list and the player change list share this form.
struct ResetEntry {
  EntityHandle handle;
  void (*callback)(EngineEntity*);
};
// Raw pointers, entered by the constructor and taken out by the destructor. Removal swaps in the
// last element, so the order means nothing.
Vector<DvBaseEntity*> s_instances;
Vector<EntityHandle> s_deferredKills;
Vector<ResetEntry> s_resetList;
Vector<ResetEntry> s_playerChangeList;
// Also the size of the local array in ProcessDeferredKills, which is why the count there is capped
// by it.
constexpr u32 kKillsPerFrame = 16;

DvBaseEntity* AsDv(EngineEntity* e) {
  return e && e->IsA(DvBaseEntity::s_class) ? static_cast<DvBaseEntity*>(e) : nullptr;
}
// A hook that is not set counts as no, here and in RulesExist.
bool DedicatedServer() { return Gameplay().dedicatedServer && Gameplay().dedicatedServer(); }
bool RulesExist() { return Gameplay().rulesExist && Gameplay().rulesExist(); }
// The cast turns a slot of -1 into a huge number, so a missing player fails the range test before
// the shift, which would be undefined for 32 or more.
bool Bit(u32 mask, i32 slot) { return static_cast<u32>(slot) < 32 && ((mask >> slot) & 1u); }

StringView DefName(const EngineEntity* e) { return e->Def() ? e->Def()->Name() : StringView(); }

bool DefBool(const ScriptTable* t, const char* key, bool fallback) {
  bool v = fallback;
  if (t && t->GetBool(key, v)) return v;
  return fallback;
}
// A number that is not finite counts as absent, so later distance and speed arithmetic does not
// see it.
f32 DefFloat(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t && t->GetFloat(key, v) && std::isfinite(v)) return v;
  return fallback;
}
bool DefText(const ScriptTable* t, const char* key) {
  const char* v = nullptr;
  return t && t->GetString(key, v) && v && v[0];
}
// The name id of the key's text, 0 when absent or empty.
u32 DefNameId(const ScriptTable* t, const char* key) {
  const char* v = nullptr;
  return t && t->GetString(key, v) && v && v[0] ? NameTable::Intern(StringView(v)) : 0u;
}
// Tells whether the key holds a value of one of the four kinds, tried in turn. A table obtained by
// the last try has to be released again, as only its presence matters.
bool DefHas(const ScriptTable* t, const char* key) {
  const char* v = nullptr;
  ScriptTable sub;
  bool b;
  f32 f;
  if (!t) return false;
  if (t->GetString(key, v) || t->GetBool(key, b) || t->GetFloat(key, f)) return true;
  if (t->GetTable(key, sub)) {
    sub.Release();
    return true;
  }
  return false;
}

void OnDiedListener(EngineEntity* listener, EngineEntity*, const DamageInfo& request, f32) {
  if (DvBaseEntity* e = AsDv(listener)) e->OnDied(request);
}
void ReviveCallback(EngineEntity* e) {
  DvBaseEntity* dv = AsDv(e);
  if (!dv) return;
  CORE_CHECK(!dv->IsReplica());
  dv->Revive();
}
void ThinkEnableCallback(EngineEntity* e) {
  if (e && !e->IsRemoved()) e->SetThinkEnabled(true);
}
// Removes each entry of the handle. The index stays put after a removal because the next entry has
// moved into that place.
void Drop(Vector<ResetEntry>& list, EntityHandle h) {
  for (u32 i = 0; i < list.Size();) {
    if (list[i].handle == h) {
      for (u32 j = i + 1; j < list.Size(); ++j) list[j - 1] = list[j];  // the order is the running order
      list.PopBack();
    } else {
      ++i;
    }
  }
}

}  // namespace

namespace {
void ActionFullActivateRow(EngineEntity* self, const ActionCallContext&) {
  ++DvBaseEntity::LevelActions().activations;
  static_cast<DvBaseEntity*>(self)->PlayFullActivateEffect();
}
// A level's parameter is text ("0.5"): read as the number it spells.
f32 NumberArgument(const ActionCallContext& c) { return ActionParamFloat(c); }
// The casts in these rows rely on the table being used for DvBaseEntity objects only. s_properties
// gives the row count as a plain 9, so adding or removing a row means changing that number too.
const PropertyRow kDvRows[] = {
    {"FullActivate", PropertyRow::kActionRow, &ActionFullActivateRow, "ActionFullActivate"},
    {"FullDeactivate", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) {
       ++DvBaseEntity::LevelActions().deactivations;
       static_cast<DvBaseEntity*>(self)->FullActivate(false);
     },
     "ActionFullDeactivate"},
    {"Suicide", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) {
       ++DvBaseEntity::LevelActions().suicides;
       static_cast<DvBaseEntity*>(self)->Suicide();
     },
     "ActionSuicide"},
    {"SetHealthPercent", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext& c) {
       ++DvBaseEntity::LevelActions().healthSets;
       static_cast<DvBaseEntity*>(self)->SetHealthPercent(NumberArgument(c));
     },
     "ActionSetHealthPercent"},
    {"OnDeath", PropertyRow::kEventList, nullptr, "m_deadEvent",
     [](EngineEntity* self) -> void* { return &static_cast<DvBaseEntity*>(self)->m_deadEvent; }, PropertyKind::None,
     "OnDeath"},
    {"scriptParam0", PropertyRow::kLevelAttribute, nullptr, "m_scriptParam[0]",
     [](EngineEntity* self) -> void* { return &static_cast<DvBaseEntity*>(self)->m_scriptParam[0]; },
     PropertyKind::String},
    {"scriptParam1", PropertyRow::kLevelAttribute, nullptr, "m_scriptParam[1]",
     [](EngineEntity* self) -> void* { return &static_cast<DvBaseEntity*>(self)->m_scriptParam[1]; },
     PropertyKind::String},
    {"scriptParam2", PropertyRow::kLevelAttribute, nullptr, "m_scriptParam[2]",
     [](EngineEntity* self) -> void* { return &static_cast<DvBaseEntity*>(self)->m_scriptParam[2]; },
     PropertyKind::String},
    {"scriptParam3", PropertyRow::kLevelAttribute, nullptr, "m_scriptParam[3]",
     [](EngineEntity* self) -> void* { return &static_cast<DvBaseEntity*>(self)->m_scriptParam[3]; },
     PropertyKind::String},
};
}  // namespace

// The parent is the animated entity's table, which has no rows of its own yet.
const PropertyTable DvBaseEntity::s_properties = {kDvRows, 9, &kBaseEntityActions};

// Gives -1 without a hook; callers test the slot as unsigned, so -1 falls outside the 32 mask
// bits.
i32 LocalPlayerSlotOf() { return Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1; }

// ---- construction ----

DvBaseEntity::DvBaseEntity() {
  SetClass(&s_class);
  s_instances.PushBack(this);
  m_stateFlags |= ENTITY_THINK;  // the container adds it to the thinking set once it has a handle
}

DvBaseEntity::~DvBaseEntity() {
  for (u32 i = 0; i < s_instances.Size(); ++i) {
    if (s_instances[i] != this) continue;
    s_instances[i] = s_instances.Back();
    s_instances.PopBack();
    break;
  }
  // The entity owns its list of death events, so it ends with the entity.
  ActionEventSpawner::FreeList(m_deadEvent);
}

const Vector<DvBaseEntity*>& DvBaseEntity::Instances() { return s_instances; }

void DvBaseEntity::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The base handler is looked up in the table, and the comparison with this function keeps it
  // from calling itself without end.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  const ScriptTable* t = def.scriptTable;
  if (!t) return;
  BlowEffects::Precache(set, *t);
  HealthEffectComponent::Precache(set, def);
  // Skins belong to a model, so they are gathered only when the definition has one. Absent or
  // empty keys give id 0 and are passed over.
  if (def.model)
    for (const char* key : {"switching_skin", "ally_skin", "hostile_skin"})
      if (const u32 skin = DefNameId(t, key)) set.AddModelSkin(def.model, skin);
  for (const char* key : {"ally_fx", "full_activate_effect", "hostile_fx", "work_effect"})
    if (const u32 effect = DefNameId(t, key)) set.AddEffect(effect);
}

// While this is null, the is_magnetic_target switch has no effect.
void (*DvBaseEntity::s_addMagneticTarget)(EngineEntity& entity) = nullptr;

// The order matters: the damageable flag comes first, then health and the targetable flag, then
// the aggro target that reads both flags. The spawn_inactive block comes after the HUD and use
// setup because it undoes parts of them.
void DvBaseEntity::Spawn(const Transform& transform, const ScriptTable* t, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, t, xmlNode);
  // The plain class's own tally; a derived class counts under its own kind, if any.
  if (!IsReplica() && GetClass() == &s_class) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::DvBaseEntity);
  // Health and its bookkeeping below depend on the definition's damageable switch.
  if (Def() && Def()->damageable) m_setupFlags |= kEntityDamageable;
  HealthComponent* health = HealthComponentType::GetOrAdd(this);
  health->InitFromDef();
  // This listener is what leads from the health component to OnDied.
  health->diedListeners.Add(Handle(), &OnDiedListener);
  health->reportToRules = !DefBool(t, "disable_damage_notify", false);
  const bool damageable = (m_setupFlags & kEntityDamageable) != 0;
  if (!IsReplica() && damageable) AssistTrackingComponentType::GetOrAdd(this);
  // The flag is written in both cases, so a bit left from earlier does not survive.
  if (DefBool(t, "no_target", false))
    m_stateFlags |= kEntityStateNotTargetable;
  else
    m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);
  m_absorbDamage = DefBool(t, "absorb_damage", false);
  m_visionType = ReadVisionType(this, Def(), VISION_DEFAULT);
  m_stealthVisibleDistance = DefFloat(t, "stealth_visible_distance", 0.0f);
  // Keeps the invisible distance at or above the visible one: 30 visible and 10 invisible become
  // 30 and 30, which leaves no band of partial stealth.
  m_stealthInvisibleDistance = std::max(DefFloat(t, "stealth_invisible_distance", 0.0f), m_stealthVisibleDistance);
  EnsureAggroTarget();
  if (t && DefHas(t, "use_type")) {
    UsableComponent* u = UsableComponentType::GetOrAdd(this);
    u->InitFromDef(*t, DefName(this));
  }
  if (DefBool(t, "aura_holder", false)) AuraHolderComponentType::GetOrAdd(this);
  if (s_addMagneticTarget && DefBool(t, "is_magnetic_target", false)) s_addMagneticTarget(*this);
  if (t && DefHas(t, "health_fx")) HealthEffectComponentType::GetOrAdd(this)->Load(*t);
  // The friendly and hostile variants work as a pair: with only one of them named, the feature
  // stays off. The same goes for the skins.
  m_hasFactionFx = DefText(t, "ally_fx") && DefText(t, "hostile_fx");
  m_factionSkinPending = DefText(t, "ally_skin") && DefText(t, "hostile_skin");
  m_hasWorkEffect = DefText(t, "work_effect");
  m_allyLight = DefNameId(t, "ally_light");
  m_hostileLight = DefNameId(t, "hostile_light");
  m_hasWorkSound = DefText(t, "work_sound");
  m_hasTickSound = DefHas(t, "tick_sound");
  m_hasUseLoopSound = DefHas(t, "use_loop_sound");
  const bool hud = DefText(t, "hud_type");
  m_hudMask = hud ? kAllPlayers : 0;
  m_shownInHud = hud;
  m_useEnableGlow = DefBool(t, "use_enable_glow", false);
  if (DefBool(t, "spawn_inactive", false)) {
    // A dedicated server skips the hiding but still clears the HUD state below.
    if (!DedicatedServer()) {
      m_hiddenForAll = true;
      m_hiddenMask = kAllPlayers;
      SetHidden(true);
    }
    m_shownInHud = false;
    m_hudMask = 0;
    HudComponentType::Remove(this);
    if (!IsReplica() && HasComponent(UsableComponent::s_typeId)) EnableUsing(false);
  }
  m_notifyContact = DefBool(t, "notify_contact", false);
  m_revivable = DefBool(t, "revivable", false);
  // Only the side that owns the state revives, so replicas stay off the list. Remove applies the
  // same condition when it drops the entry.
  if (m_revivable && !IsReplica()) s_resetList.PushBack(ResetEntry{Handle(), &ReviveCallback});
  m_needActivitySync = DefBool(t, "need_activity_sync", false);
  m_needsAnimUpdate = m_needActivitySync;
  m_keepThinkingForEffects = m_hasWorkSound || m_hasWorkEffect || m_hasFactionFx || m_needsAnimUpdate;
  m_hasUseSounds = m_hasTickSound || m_hasUseLoopSound;
  m_suicideChildren = DefBool(t, "suicide_children_when_destroyed", false);
  if (m_needsAnimUpdate) m_alwaysUpdateAnimation = DefBool(t, "always_update_animation", false);
  // The default of -1 means no limit, since OnPhysicsStep applies the limit only above 0.
  m_maxLinearSpeed = DefFloat(t, "max_linear_speed", -1.0f);
  // The first Think then settles the visuals and HUD from the fields set above, and turns thinking
  // off again if nothing needs it.
  EnableThinking();
}

// Depends on the damageable and targetable flags, so it has to run after both are set.
void DvBaseEntity::EnsureAggroTarget() {
  if ((m_setupFlags & kEntityDamageable) && !(m_stateFlags & kEntityStateNotTargetable))
    AggroTargetComponentType::GetOrAdd(this);
}

bool DvBaseEntity::HasBody() const { return m_rigidObject && m_rigidObject->HasBodies(); }

// ---- life and death ----

void DvBaseEntity::OnDied(const DamageInfo& request) {
  CORE_CHECK(!IsReplica());
  if (GetClass() == &s_class) WorldEntityTally::CountActed(WorldEntityTally::Kind::DvBaseEntity, 1.0);
  BlowEffectParams params;
  // The velocity is read before the object is deactivated or removed below, since deactivating
  // releases its physics.
  params.velocity = GetLinearVelocity();
  BlowEffects::PlayAndBroadcast(this, params, nullptr);
  if (RulesExist() && Gameplay().rulesEntityDied) Gameplay().rulesEntityDied(this, request);
  // Children: turrets only, unless the definition kills them all.
  for (EngineEntity* c = FirstChild(); c;) {
    // The sibling is fetched first because detaching the child changes the links the loop walks
    // on.
    EngineEntity* next = c->NextSibling();
    const bool handled = m_suicideChildren || (Gameplay().isTurret && Gameplay().isTurret(c));
    if (handled && !(c->m_stateFlags & ENTITY_DEAD)) {
      DetachChild(c);
      if (c->IsA(BaseEntity::s_class)) KillOrRemove(c);
    }
    c = next;
  }
  // A revivable object is only switched off, so it keeps its health component and its reset list
  // entry for Revive.
  if (m_revivable)
    FullActivate(false);
  else
    Remove();
  if (m_deadEvent && World()) {
    // The attacker may have gone since the hit, so its handle is resolved now and a removed
    // attacker is passed as null.
    EngineEntity* activator = EntityIdTable::Get(request.attackerHandle);
    ActionEventSpawner::FireList(m_deadEvent, *World(), activator && !activator->IsRemoved() ? activator : nullptr,
                                 this);
  }
}

// Entities with health are queued rather than killed here, so the death of a parent does not run
// its children's deaths inside its own. Those without health have no death to play and go at once.
void DvBaseEntity::KillOrRemove(EngineEntity* entity) {
  if (!entity) return;
  if (entity->HasComponent(HealthComponent::s_typeId)) {
    if (s_deferredKills.Capacity() == 0) s_deferredKills.Reserve(32);
    s_deferredKills.PushBack(entity->Handle());
  } else {
    entity->Remove();
  }
}

void DvBaseEntity::ProcessDeferredKills() {
  const u32 n = std::min<u32>(kKillsPerFrame, s_deferredKills.Size());
  if (n == 0) return;
  EntityHandle taken[kKillsPerFrame];
  // The batch is copied out and the queue shortened before the first kill, because a kill may
  // append to the queue. With 20 queued, 16 are taken, and the other 4 move to the front and wait.
  for (u32 i = 0; i < n; ++i) taken[i] = s_deferredKills[i];
  for (u32 i = n; i < s_deferredKills.Size(); ++i) s_deferredKills[i - n] = s_deferredKills[i];
  s_deferredKills.Resize(s_deferredKills.Size() - n);
  // Kills may queue more kills: those wait for the next frame.
  for (u32 i = 0; i < n; ++i) {
    // Time may have passed since the entry was queued, so the entity may be gone or removed by
    // now.
    EngineEntity* e = EntityIdTable::Get(taken[i]);
    if (e && !e->IsRemoved() && e->IsA(BaseEntity::s_class)) HealthComponent::Kill(e);
  }
}

u32 DvBaseEntity::DeferredKillCount() { return s_deferredKills.Size(); }

// Callbacks run in the order in which entities joined, and the entries stay listed, so the same
// objects can be reset again.
void DvBaseEntity::RunEntityResetList() {
  // A callback may change the list: walk a copy.
  Vector<ResetEntry> copy;
  copy.Reserve(s_resetList.Size());
  for (const ResetEntry& r : s_resetList) copy.PushBack(r);
  for (const ResetEntry& r : copy)
    if (EngineEntity* e = EntityIdTable::Get(r.handle)) r.callback(e);
}
u32 DvBaseEntity::EntityResetListSize() { return s_resetList.Size(); }
// One set of counts is shared by all objects and lasts as long as the program; the action rows add
// to it.
DvBaseEntity::LevelActionCounts& DvBaseEntity::LevelActions() {
  static LevelActionCounts counts;
  return counts;
}

// Unlike the reset list, this one is walked directly, so a callback must not add or drop entries.
// Entries stay after the run.
void DvBaseEntity::RunPlayerChangeList() {
  for (const ResetEntry& r : s_playerChangeList)
    if (EngineEntity* e = EntityIdTable::Get(r.handle)) r.callback(e);
}
u32 DvBaseEntity::PlayerChangeListSize() { return s_playerChangeList.Size(); }

// Keeps one entry per handle; a second call with another callback leaves the first one in place.
void DvBaseEntity::WatchPlayerChangeOf(EntityHandle handle, void (*callback)(EngineEntity*)) {
  if (handle == kNoEntityHandle || !callback) return;
  for (const ResetEntry& r : s_playerChangeList)
    if (r.handle == handle) return;
  s_playerChangeList.PushBack(ResetEntry{handle, callback});
}
void DvBaseEntity::StopWatchingPlayerChangeOf(EntityHandle handle) { Drop(s_playerChangeList, handle); }

// There is no test for an existing entry here, so a caller should look at m_inPlayerChangeList
// first. The flag also tells Remove that there is something to drop.
void DvBaseEntity::EnterPlayerChangeList() {
  s_playerChangeList.PushBack(ResetEntry{Handle(), &ThinkEnableCallback});
  m_inPlayerChangeList = true;
}

// Switches thinking, visibility, physics and the sync request together. A removed object is
// refused with an error before anything changes.
void DvBaseEntity::FullActivate(bool activate) {
  if (IsRemoved()) {
    const StringView name = GetName(), def = DefName(this);
    CORE_LOG(LOG_ERROR, "DvBaseEntity::FullActivate: '%.*s' ('%.*s') is removed.", static_cast<int>(name.len), name.ptr,
             static_cast<int>(def.len), def.ptr);
    return;
  }
  CORE_CHECK(!IsReplica());
  EnableAiThink(activate);
  if (activate) {
    if (IsHiddenFlag()) {
      ApplyHiddenRecursive(false);
      if (m_hasWorkSound || m_keepThinkingForEffects) EnableThinking();
    }
    // The mask must follow the flag: Think compares the local player's bit with the hidden flag
    // and would otherwise undo the change.
    m_hiddenForAll = false;
    m_hiddenMask = 0;
    // An object that already has bodies keeps them, so activating it twice does not build them
    // again.
    if (!HasBody()) InitPhysics();
  } else {
    if (!IsHiddenFlag()) {
      ApplyHiddenRecursive(true);
      if (m_hasWorkSound) EnableThinking();
    }
    m_hiddenForAll = true;
    m_hiddenMask = kAllPlayers;
    ReleasePhysics();
  }
  // The branches above normally leave the hidden flag opposite to activate. If it still equals
  // activate, the state is applied once more.
  if (IsHiddenFlag() == activate) {
    ApplyHiddenRecursive(!activate);
    if (m_hasWorkSound || (activate && m_keepThinkingForEffects)) EnableThinking();
  }
  RequestNetSync(0xFFFFFFFFu);
}

// Puts back what death changed: activity first, then the dead flag, the targetable switch from the
// definition, full health and an empty attacker record.
void DvBaseEntity::Revive() {
  FullActivate(true);
  m_stateFlags &= static_cast<u8>(~ENTITY_DEAD);
  bool noTarget = false;
  if (Def() && Def()->scriptTable) Def()->scriptTable->GetBool("no_target", noTarget);
  if (noTarget)
    m_stateFlags |= kEntityStateNotTargetable;
  else
    m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);
  if (HealthComponent* h = HealthComponentType::Get(this)) h->resists.health = h->resists.maxHealth;
  if (AssistTrackingComponent* a = AssistTrackingComponentType::Get(this)) {
    // Without this, attackers of the former life would still be on record at the next death.
    a->attackers.Clear();
    a->killerHandle = kNoEntityHandle;
    a->singleInstant = true;
    a->killedInOneInstant = false;
  }
  RequestNetSync(0xFFFFFFFFu);
}

void DvBaseEntity::Suicide() {
  if (IsReplica() || IsDead()) return;
  if (HealthComponent* h = HealthComponentType::Get(this)) {
    // The object is named as both parties of a hit worth its whole current health, so it dies
    // through the usual damage path with the kill flags set.
    DamageInfo request(this, this, h->Health(), kDamageKillFlags);
    h->ApplyDamage(request);
  }
}

// x is a fraction, not a number up to 100: with a maximum of 200, 0.5 sets 100, while 50 is
// clamped to 1 and sets 200. NaN and infinity set 0. The health is written directly, without going
// through ApplyDamage.
void DvBaseEntity::SetHealthPercent(f32 x) {
  if (IsReplica()) return;
  HealthComponent* h = HealthComponentType::Get(this);
  if (!h) return;
  if (!std::isfinite(x)) x = 0.0f;
  h->resists.health = std::min(h->MaxHealth() * std::clamp(x, 0.0f, 1.0f), h->MaxHealth());
  RequestNetSync(0xFFFFFFFFu);
}

void DvBaseEntity::Remove() {
  if (IsRemoved()) return;
  // The list entries go before the base class removes the object, and the early return above keeps
  // a second call from repeating the work.
  if (!IsReplica() && m_revivable) Drop(s_resetList, Handle());
  if (m_inPlayerChangeList) {
    Drop(s_playerChangeList, Handle());
    m_inPlayerChangeList = false;
  }
  BaseEntity::Remove();
}

// ---- per frame ----

void DvBaseEntity::ApplyHiddenRecursive(bool hidden) { SetHidden(hidden); }

// Each call corrects differences rather than reacting to events, so masks can be changed elsewhere
// and take effect at the next Think.
void DvBaseEntity::Think() {
  const i32 local = LocalPlayerSlotOf();
  const bool locallyHidden = Bit(m_hiddenMask, local);
  if (locallyHidden != IsHiddenFlag()) ApplyHiddenRecursive(locallyHidden);
  const UsableComponent* u = UsableComponentType::Get(this);
  // The HUD follows the local slot; without one (a server) the shared default decides.
  const bool inHud = static_cast<u32>(local) < 32 ? Bit(m_hudMask, local) : m_shownInHud;
  if (inHud)
    HudComponentType::GetOrAdd(this);
  else
    HudComponentType::Remove(this);
  UpdateVisuals();
  UpdateUseVisuals(false);
  // Thinking goes on for stealth, for sounds of an object the player can use, and for effects
  // while it is visible. Testing the invisible distance is enough for stealth because Spawn keeps
  // it no smaller than the visible one.
  bool keep = m_stealthInvisibleDistance != 0.0f;
  if (m_hasUseSounds && u && (IsReplica() || u->IsUsableBy(local))) keep = true;
  if (m_keepThinkingForEffects && !locallyHidden) keep = true;
  if (!keep) {
    // Before going to sleep the object asks to be told of player changes, since what it shows
    // depends on the local player.
    WatchPlayerChange();
    SetThinkEnabled(false);
  }
}

namespace {
// Serves effects and lights alike. The handle is cleared in either case, so a later Keep call
// starts afresh.
void ReleaseEffectHandle(EntityHandle& handle) {
  if (EngineEntity* e = EntityIdTable::Get(handle))
    if (!e->IsRemoved()) e->Remove();
  handle = kNoEntityHandle;
}
// The effect of the definition's `key` runs on the entity: restarted when it stopped, made when gone.
void KeepEffect(DvBaseEntity& owner, EntityHandle& handle, const char* key) {
  if (EffectEntity* fx = EffectEntity::FromHandle(handle)) {
    if (!fx->IsPlaying()) {
      fx->Play();
      fx->SetEmitting(false, 0.0f);  // a kept effect stays when it has played
    }
    return;
  }
  handle = kNoEntityHandle;
  const ScriptTable* t = owner.Def() ? owner.Def()->scriptTable : nullptr;
  const char* name = nullptr;
  // With no name or no world the handle stays empty, and the next update tries again.
  if (!t || !t->GetString(key, name) || !name || !*name || !owner.World()) return;
  if (EffectEntity* fx =
          EffectEntity::Spawn(NameTable::Intern(StringView(name)), *owner.World(), owner.m_layerMask, false, &owner, 0))
    handle = fx->Handle();
}
}  // namespace

EngineEntity* DvBaseEntity::SpawnLightChild(u32 defName) {
  const EntityDefTable* table = EntityDefTable::Get();
  // A name of 0 stands for no light and gives null, like an unknown definition.
  const EntityDef* def = table && defName ? table->Find(defName) : nullptr;
  if (!def || !World()) return nullptr;
  EngineEntity* light = World()->Container().CreateEntity(def, EngineEntity::s_class, Guid(), 0, m_layerMask, nullptr,
                                                          Transform::Identity(), 0, nullptr, false);
  if (!light) return nullptr;
  // A light that already has a parent is taken off it first, so that it can hang on this object.
  if (EngineEntity* former = light->Parent()) former->DetachChild(light);
  if (!AttachChild(light, 0)) {
    // A light that could not be attached is removed, as nobody else would hold it.
    light->Remove();
    return nullptr;
  }
  return light;
}

namespace {
// The light of `defName` as a live child kept in `handle`.
void KeepLight(DvBaseEntity& owner, EntityHandle& handle, u32 defName) {
  // A living light is kept as it is. After a failed spawn the handle is empty, so the next update
  // tries again.
  if (EngineEntity* e = EntityIdTable::Get(handle))
    if (!e->IsRemoved()) return;
  EngineEntity* light = owner.SpawnLightChild(defName);
  handle = light ? light->Handle() : kNoEntityHandle;
}
}  // namespace

// Falls back to group 1 on a dedicated server, without a valid local slot, for an unused slot, or
// when a needed hook is missing.
i32 DvBaseEntity::ViewerGroup() {
  if (DedicatedServer()) return 1;
  const GameplayHooks& hooks = Gameplay();
  const i32 local = LocalPlayerSlotOf();
  if (static_cast<u32>(local) >= 32 || !hooks.playerInUse || !hooks.playerInUse(local) || !hooks.playerGroup) return 1;
  return hooks.playerGroup(local);
}

void DvBaseEntity::UpdateVisuals() {
  if (m_hasWorkEffect) {
    const i32 local = LocalPlayerSlotOf();
    // Without a local slot the effect shows only if the mask covers all players.
    const bool shown = static_cast<u32>(local) < 32 ? Bit(m_workEffectMask, local) : m_workEffectMask == kAllPlayers;
    if (shown)
      KeepEffect(*this, m_workEffectHandle, "work_effect");
    else
      ReleaseEffectHandle(m_workEffectHandle);
  }
  if (m_hasFactionFx) {
    // Friend and enemy each keep their own effect and release the other; with other relationships
    // both are released. The lights below follow the same pattern.
    const auto r = static_cast<Game::ERelationshipKind>(GetEntityRelationshipToGroup(this, ViewerGroup()));
    if (r == Game::ERelationshipKind::Friend) {
      KeepEffect(*this, m_allyFxHandle, "ally_fx");
      ReleaseEffectHandle(m_hostileFxHandle);
    } else if (r == Game::ERelationshipKind::Enemy) {
      KeepEffect(*this, m_hostileFxHandle, "hostile_fx");
      ReleaseEffectHandle(m_allyFxHandle);
    } else {
      ReleaseEffectHandle(m_allyFxHandle);
      ReleaseEffectHandle(m_hostileFxHandle);
    }
  }
  if (m_allyLight && m_hostileLight) {
    const auto r = static_cast<Game::ERelationshipKind>(GetEntityRelationshipToGroup(this, ViewerGroup()));
    if (r == Game::ERelationshipKind::Friend) {
      KeepLight(*this, m_allyLightHandle, m_allyLight);
      ReleaseEffectHandle(m_hostileLightHandle);
    } else if (r == Game::ERelationshipKind::Enemy) {
      KeepLight(*this, m_hostileLightHandle, m_hostileLight);
      ReleaseEffectHandle(m_allyLightHandle);
    } else {
      ReleaseEffectHandle(m_allyLightHandle);
      ReleaseEffectHandle(m_hostileLightHandle);
    }
  }
  if (m_factionSkinPending) {
    // The skin is chosen once, at the first update. The flag is cleared even when the relationship
    // is neither friend nor enemy, so a later change does not bring a skin.
    m_factionSkinPending = false;
    const auto r = static_cast<Game::ERelationshipKind>(GetEntityRelationshipToGroup(this, ViewerGroup()));
    if (r == Game::ERelationshipKind::Friend)
      ApplySkinFromDefKey("ally_skin");
    else if (r == Game::ERelationshipKind::Enemy)
      ApplySkinFromDefKey("hostile_skin");
  }
}

// Returns false and leaves the skin alone when the key is empty, there is no model or drawable
// item, or the model lacks that skin.
bool DvBaseEntity::ApplySkinFromDefKey(const char* key) {
  const u32 skin = DefNameId(Def() ? Def()->scriptTable : nullptr, key);
  if (!skin || !m_renderModel || !(HasMeshItem() || HasTreeItem())) return false;
  const i32 index = m_renderModel->FindSkin(skin);
  if (index < 0) return false;
  SetSkinIndex(static_cast<u32>(index));
  return true;
}

void DvBaseEntity::UpdateUseVisuals(bool force) {
  if (IsHiddenFlag() || DedicatedServer()) return;
  const UsableComponent* u = UsableComponentType::Get(this);
  const bool usable = u && (IsReplica() || u->IsUsableBy(LocalPlayerSlotOf()));
  // Lights and glow are touched only when usability changes; force skips this test so that the
  // state can be applied anew.
  if (!force && usable == m_lastUsableState) return;
  for (EntityHandle h : m_useLightIds)
    if (EngineEntity* light = EntityIdTable::Get(h))
      if (!light->IsRemoved()) light->SetHidden(!usable);
  // The glow is driven by one instance parameter of the mesh: 1 while usable, 0 otherwise.
  if (MeshItem* item = m_useEnableGlow && m_renderModel ? MeshItemOf(*this) : nullptr)
    item->instanceParams[1][0] = usable ? 1.0f : 0.0f;
  m_lastUsableState = usable;
}

void DvBaseEntity::UpdateStealth(f64 gameTime, f32 dt, const Vec3& viewer) {
  // An object without stealth leaves at once. If the distances are 0 but the factor is not, the
  // code goes on so that the object can fade back in.
  if (m_stealthInvisibleDistance == 0.0f && m_stealthVisibleDistance == 0.0f && m_stealthFactor == 0.0f) return;
  if (gameTime >= m_nextStealthEval) {
    // Squared distances avoid the root. With 10 visible and 20 invisible, a viewer at 15 gives
    // 225, between 100 and 400, and so state 1; below 10 is state 0 and from 20 on state 2.
    const Vec3 d = viewer - GetTransform().position;
    const f32 d2 = Dot(d, d);
    i32 state;
    if (d2 < m_stealthVisibleDistance * m_stealthVisibleDistance ||
        (m_stealthVisibleDistance == 0.0f && m_stealthInvisibleDistance == 0.0f))
      state = 0;
    else if (d2 >= m_stealthInvisibleDistance * m_stealthInvisibleDistance)
      state = 2;
    else
      state = 1;
    if (state != m_stealthState) {
      m_stealthState = state;
      // After a change the state is held for kStealthHold, so a viewer moving along a border does
      // not make it flip each frame.
      m_nextStealthEval = gameTime + kStealthHold;
    }
  }
  const f32 old = m_stealthFactor;
  f32 f = old;
  // The factor moves by dt towards 0, kPartialStealth or 1, and min and max stop it exactly there.
  // A full fade from 0 to 1 takes a summed dt of 1.
  if (m_stealthState == 0)
    f = std::max(f - dt, 0.0f);
  else if (m_stealthState == 1)
    f = f >= kPartialStealth ? std::max(f - dt, kPartialStealth) : std::min(f + dt, kPartialStealth);
  else
    f = std::min(f + dt, 1.0f);
  if (f == old) return;
  m_stealthFactor = f;
  if (f == 1.0f)
    SetHidden(true);
  else if (old == 0.0f)
    SetHidden(false);
}

void DvBaseEntity::InitPhysics() {
  BaseEntity::InitPhysics();
  const RigidObject* body = m_rigidObject ? m_rigidObject->mainBody : nullptr;
  if (!body) return;
  // Only a body that moves and is not kinematic gets the speed limit; for others the switch is not
  // even read.
  const bool dynamic = (body->flags & kObjectMoving) && !(body->flags & kObjectKinematic);
  if (!dynamic) return;
  m_limitAngularSpeed = DefBool(Def() ? Def()->scriptTable : nullptr, "limit_angular_speed", false);
  if (m_limitAngularSpeed) EntityPhysicsPrePostUpdateComponent::Add(this);
}

void DvBaseEntity::ReleasePhysics() {
  // This must come before the base call, because it tests the body that the base call releases.
  if (m_rigidObject && m_rigidObject->mainBody && m_limitAngularSpeed) EntityPhysicsPrePostUpdateComponent::Remove(this);
  BaseEntity::ReleasePhysics();
}

void DvBaseEntity::OnPrePhysicsUpdate(f32, u32, u32) {
  if (m_limitAngularSpeed) OnPhysicsStep();
}

void DvBaseEntity::OnPhysicsStep() {
  Vec3 w = GetAngularVelocity();
  const f32 m = car_maxAngularSpeed.value.f;
  const f32 w2 = Dot(w, w);
  // Lengths are compared squared, so the root is taken only when the limit is passed. With a limit
  // of 5, a spin of (0, 6, 8) has length 10 and becomes (0, 3, 4).
  if (w2 > m * m) {
    const Vec3 limited = w2 <= 1e-12f ? Vec3(0, 0, 0) : w * (m / std::sqrt(w2));
    SetAngularVelocity(limited);
    // Direct children get the same spin as the object, so that they do not keep turning faster
    // than it.
    for (EngineEntity* c = FirstChild(); c; c = c->NextSibling()) c->SetAngularVelocity(limited);
  }
  if (m_maxLinearSpeed > 0.0f) {
    const Vec3 v = GetLinearVelocity();
    const f32 v2 = Dot(v, v);
    if (v2 > m_maxLinearSpeed * m_maxLinearSpeed) SetLinearVelocity(v * (m_maxLinearSpeed / std::sqrt(v2)));
  }
}

// ---- script parameters ----

bool DvBaseEntity::SetScriptParam(i32 index, StringView text) {
  // The cast also catches negative indices, so one comparison covers both ends.
  if (static_cast<u32>(index) >= 4) {
    CORE_LOG(LOG_ERROR, "DvBaseEntity: Script params possible indexes: from 0 to 3.");
    return false;
  }
  m_scriptParam[index] = text;
  return true;
}

// The pointer leads into this object and must not be kept beyond its life. An index outside 0 to 3
// gives null.
const String* DvBaseEntity::GetScriptParam(i32 index) const {
  if (static_cast<u32>(index) >= 4) {
    CORE_LOG(LOG_ERROR, "DvBaseEntity: Script params possible indexes: from 0 to 3.");
    return nullptr;
  }
  return &m_scriptParam[index];
}

void DvBaseEntity::SetAnimatedMockSpeed(f32 speed) {
  // Clamps to the range 0 to 5, so 7 becomes 5. NaN and infinity give 0.
  m_animatedMockSpeed = std::isfinite(speed) ? std::clamp(speed, 0.0f, 5.0f) : 0.0f;
}
