/*
 * Turns an entity's health into local effects, a skin, a looping sound and one-shot blow effects.
 * Load reads bands and thresholds from the definition's script table. Each Update takes one
 * HealthReading, runs the effect entries against it, then the skin, the sound and the events, and
 * stores the reading last, because PlayEvents finds a crossed threshold by comparing with the
 * previous one. Effects are held by handle, so one that vanished elsewhere is noticed and can be
 * spawned again. While `suppressed` is set, effects and sound stay off but skins and events go on.
 */
#include "Game/Entity/HealthEffectComponent.h"

#include <algorithm>
#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/HealthComponent.h"

u32 HealthEffectComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind HealthEffectComponent::s_kind = HealthEffectComponentType::Describe("HealthEffectComponent");

namespace {
HealthEffectComponent::ViewRangeTest s_viewRange = nullptr;

u32 TextName(const ScriptTable& t, const char* key) {
  const char* text = nullptr;
  if (!t.GetString(key, text) || !text || !*text) return 0;
  return NameTable::Intern(StringView(text));
}

f32 FloatOr(const ScriptTable& t, const char* key, f32 fallback) {
  f32 v = fallback;
  return t.GetFloat(key, v) ? v : fallback;
}

bool BoolOr(const ScriptTable& t, const char* key) {
  bool v = false;
  return t.GetBool(key, v) && v;
}

// A band bound: "<key>_abs" as absolute health when present, else "<key>" in percent (default 99).
void ReadBound(const ScriptTable& t, const char* absKey, const char* percentKey, f32& value, bool& absolute) {
  f32 v = 0.0f;
  if (t.GetFloat(absKey, v)) {
    value = v;
    absolute = true;
    return;
  }
  // A percentage becomes a fraction: 30 gives 0.3, and anything above 100 gives 1. Bands exclude
  // their upper bound, so full health (fraction 1) lies in no band whose upper bound is a
  // percentage.
  value = std::clamp(FloatOr(t, percentKey, 99.0f) * 0.01f, 0.0f, 1.0f);
  absolute = false;
}

void ReadBand(const ScriptTable& t, f32& lo, bool& loAbs, f32& hi, bool& hiAbs) {
  // The upper bound is read first because the lower one is clamped to it. With hp_max 50 and
  // hp_min 80 the lower bound becomes 0.5, which leaves an empty band that is never active; two
  // missing keys, both 0.99, do the same.
  ReadBound(t, "hp_max_abs", "hp_max", hi, hiAbs);
  ReadBound(t, "hp_min_abs", "hp_min", lo, loAbs);
  // Bounds of different kinds cannot be ordered without knowing the maximum health, so they stay
  // as read.
  if (loAbs == hiAbs) lo = std::clamp(lo, 0.0f, hi);
}

// Maps a raw draw linearly: 0 gives -1 and 2^31 gives 0. The arithmetic runs in f64 because f32
// has too few bits to hold large raw values exactly.
f32 SignedDraw() { return static_cast<f32>(static_cast<f64>(SharedRandom::NextRaw()) * (1.0 / 2147483648.0) - 1.0); }

bool Destroyed(const EngineEntity* e) { return (e->m_stateFlags & ENTITY_REMOVED) != 0; }
bool HasModel(const EngineEntity* e) { return e->m_renderModel != nullptr || e->IsModelLoading(); }
}  // namespace

HealthReading HealthReading::Of(const EngineEntity* entity) {
  HealthReading r;
  // A dead entity reads as zero health, so a band that starts at 0 stays active on it.
  if (!entity || (entity->m_stateFlags & ENTITY_DEAD)) return r;
  r.health = HealthComponent::GetHealth(entity);
  r.maxHealth = HealthComponent::GetMaxHealth(entity);
  r.fraction = r.maxHealth > 0.0001f ? std::clamp(r.health / r.maxHealth, 0.0f, 1.0f) : 0.0f;
  return r;
}

f32 HealthReading::AsFraction(f32 bound, bool absolute) const {
  if (!absolute) return bound;
  return maxHealth > 0.0001f ? std::clamp(bound / maxHealth, 0.0f, 1.0f) : 0.0f;
}

Vec3 RandomEffectDirection() {
  const f32 x = SignedDraw();
  const f32 y = SignedDraw();
  const f32 z = SignedDraw();
  const Vec3 d(x, y, z);
  return d.LengthSq() > 0.0f ? d * (1.0f / d.Length()) : Vec3(0, 0, 0);
}

Quat RotationUpTo(const Vec3& direction) {
  if (direction.LengthSq() == 0.0f) return Quat::Identity();
  // The cross product with a nearly parallel reference would be close to zero and could not be
  // normalised reliably, hence the second reference axis.
  const Vec3 ref = std::fabs(Dot(direction, WorldAxes::Up)) > 0.99f ? Vec3(1, 0, 0) : WorldAxes::Up;
  const Vec3 row2 = Cross(ref, direction).Normalized();
  const Vec3 row0 = Cross(direction, row2);
  return Quat::FromRows(row0, direction, row2);
}

void HealthEffectComponent::Precache(PreservedAssetSet& set, const EntityDef& def) {
  if (!def.scriptTable) return;
  ScriptTable list;
  if (def.scriptTable->GetTable("health_fx", list)) {
    // Walks the whole list, including entries past the kMaxEffects that Load keeps.
    for (i32 i = 0; i < list.Length(); ++i) {
      ScriptTable item;
      if (!list.GetTableAt(i, item)) continue;
      if (const u32 skin = TextName(item, "skin"); skin && def.model) set.AddModelSkin(def.model, skin);
      if (const u32 fx = TextName(item, "fx")) set.AddEffect(fx);
    }
  }
  ScriptTable events;
  if (def.scriptTable->GetTable("health_event_fx", events)) {
    for (i32 i = 0; i < events.Length(); ++i) {
      ScriptTable item;
      if (events.GetTableAt(i, item)) BlowEffects::Precache(set, item);
    }
  }
}

void HealthEffectComponent::SetViewRangeTest(ViewRangeTest test) { s_viewRange = test; }

namespace {
u64 s_spawnedTotal = 0;
}
u64 HealthEffectComponent::SpawnedTotal() { return s_spawnedTotal; }

// Appends to the lists without clearing them, so it expects a fresh component. Entries past
// kMaxEffects or kMaxEvents are dropped, and unreadable elements take up no slot.
void HealthEffectComponent::Load(const ScriptTable& def) {
  ScriptTable list;
  if (def.GetTable("health_fx", list)) {
    const i32 n = list.Length();
    for (i32 i = 0; i < n && effects.Size() < kMaxEffects; ++i) {
      ScriptTable item;
      if (!list.GetTableAt(i, item)) continue;
      HealthFxEntry e;
      e.skin = TextName(item, "skin");
      e.fx = TextName(item, "fx");
      if (!e.skin && !e.fx) continue;
      e.bone = TextName(item, "bone");
      ReadBand(item, e.hpMin, e.hpMinAbs, e.hpMax, e.hpMaxAbs);
      e.directionUp = BoolOr(item, "direction_up");
      e.directionRandom = BoolOr(item, "direction_random");
      e.minDecayTime = std::max(FloatOr(item, "min_decay_time", 0.0f), 0.0f);
      e.maxDecayTime = std::max(e.minDecayTime, FloatOr(item, "max_decay_time", 0.0f));
      // Only a component with skins of its own touches the entity's skin; without this flag Update
      // would reset a skin chosen elsewhere to index 0.
      if (e.skin) hasSkins = true;
      effects.PushBack(e);
    }
  }
  if (def.GetTable("health_event_fx", eventTable)) {
    const i32 n = eventTable.Length();
    for (i32 i = 0; i < n && events.Size() < kMaxEvents; ++i) {
      ScriptTable item;
      if (!eventTable.GetTableAt(i, item)) continue;
      HealthEventFx ev;
      ReadBound(item, "hp_abs", "hp", ev.threshold, ev.thresholdAbs);
      // The position in the script table is kept because skipped elements make it differ from the
      // position in `events`.
      ev.index = i;
      events.PushBack(ev);
    }
  }
  ScriptTable sound;
  if (def.GetTable("health_sound", sound)) {
    ReadBand(sound, soundMin, soundMinAbs, soundMax, soundMaxAbs);
    soundName = TextName(sound, "loop_sound");
  }
}

bool HealthEffectComponent::Visible() const {
  if (entity->m_sceneFlags & ENTITY_SCENE_HIDDEN) return false;
  return !s_viewRange || s_viewRange(*entity);
}

void HealthEffectComponent::Update(f32) {
  if (Destroyed(entity)) return;
  const bool visible = Visible();
  const EngineEntity* watchedEntity = watched != kNoEntityHandle ? EntityIdTable::Get(watched) : nullptr;
  const HealthReading shown = HealthReading::Of(watchedEntity ? watchedEntity : entity);
  const f64 now = g_FrameTimer.gameTime;
  u32 wantedSkin = 0;
  for (HealthFxEntry& e : effects) {
    const bool active = shown.InBand(e.hpMin, e.hpMinAbs, e.hpMax, e.hpMaxAbs);
    // Losing any of these conditions also ends a running effect: hiding the owner releases its
    // effects, and showing it again spawns new ones.
    const bool spawnWanted = active && visible && e.fx && !suppressed && HasModel(entity);
    EffectEntity* fx = EffectEntity::FromHandle(e.effect);
    if (!fx) e.effect = kNoEntityHandle;
    if (!fx && spawnWanted) {
      SpawnEffect(e);
    } else if (fx && !spawnWanted) {
      ReleaseEffect(e);
    } else if (fx && e.directionRandom && !fx->IsPlaying()) {
      // A random-direction effect that has finished is reused, playing again in a new direction.
      fx->SetRot(RotationUpTo(RandomEffectDirection()));
      fx->Restart(false);
    }
    // Parameter 0 rises from 0 to 1 over the decay: with a duration of 4 and 1 second left it is 1
    // - 1/4 = 0.75. Past the end the remaining time is held at 0, so it stays at 1.
    if (decayMode && decayDuration > 0.0f)
      if (EffectEntity* live = EffectEntity::FromHandle(e.effect))
        live->SetUserParam(0, 1.0f - static_cast<f32>(std::max(decayEnd - now, 0.0)) / decayDuration);
    // The last active entry with a skin wins, so the order in the definition sets the priority.
    // Skins follow health even when the owner is not visible.
    if (active && e.skin) wantedSkin = e.skin;
  }
  if (hasSkins) UpdateSkin(wantedSkin);
  UpdateSound(shown);
  // The reading is stored below even when events are skipped, so a threshold crossed out of view
  // is not played later.
  if (visible) PlayEvents(shown);
  lastHealth = shown.health;
  lastFraction = shown.fraction;
}

// The handle is stored only once the effect is attached. Each early return leaves the entry
// without an effect, and the next Update that still wants one tries again.
void HealthEffectComponent::SpawnEffect(HealthFxEntry& e) {
  if (Destroyed(entity) || !e.fx || !entity->World()) return;
  EffectEntity* fx = EffectEntity::Create(*entity->World(), entity->m_layerMask, entity->GetTransform());
  if (!fx) return;
  fx->SetEffect(e.fx);
  const Vec3 lo = entity->m_localBoundsMin, hi = entity->m_localBoundsMax;
  if (!decayMode) {
    // The effect's size is a tenth of the bounds on each axis, at most 1: an extent of 6 gives
    // 0.6, an extent of 15 gives 1. In decay mode parameter 0 carries the decay progress instead.
    Vec3 size((hi.x - lo.x) * 0.1f, (hi.y - lo.y) * 0.1f, (hi.z - lo.z) * 0.1f);
    size = Vec3(std::min(size.x, 1.0f), std::min(size.y, 1.0f), std::min(size.z, 1.0f));
    if (e.directionUp) {
      const Vec3 t = upFrame.TransformVector(size);
      size = Vec3(std::fabs(t.x), std::fabs(t.y), std::fabs(t.z));
    }
    fx->SetUserParam(0, size.x);
    fx->SetUserParam(1, size.y);
    fx->SetUserParam(2, size.z);
  } else if (decayDuration == 0.0f) {
    // The first effect to spawn draws a decay time that the whole component shares. With a minimum
    // of 2, a maximum of 6 and a draw of 0.25 it is 3 seconds.
    decayDuration = e.minDecayTime + SharedRandom::NextFloat() * (e.maxDecayTime - e.minDecayTime);
    decayEnd = g_FrameTimer.gameTime + decayDuration;
  }
  fx->Start(false);
  const bool attached = e.bone ? entity->AttachChildToBone(fx, e.bone) : entity->AttachChild(fx, 0);
  if (!attached) {
    fx->Remove();
    return;
  }
  if (!e.bone) {
    Transform local = Transform::Identity();
    local.position = (lo + hi) * 0.5f;
    fx->SetLocalTransform(local);
  }
  if (e.directionUp)
    fx->SetRot(Quat::Identity());
  else if (e.directionRandom)
    fx->SetRot(RotationUpTo(RandomEffectDirection()));
  e.effect = fx->Handle();
  ++s_spawnedTotal;
}

void HealthEffectComponent::ReleaseEffect(HealthFxEntry& e) {
  if (EffectEntity* fx = EffectEntity::FromHandle(e.effect)) fx->StopAndKill(0.0f);
  e.effect = kNoEntityHandle;
}

// Effects that are still children of the owner are detached before they are stopped. The loop
// sound is not stopped here but by the next Update, which sees the flag.
void HealthEffectComponent::Suppress() {
  for (HealthFxEntry& e : effects) {
    EffectEntity* fx = EffectEntity::FromHandle(e.effect);
    if (fx && fx->Parent() == entity) entity->DetachChild(fx);
    ReleaseEffect(e);
  }
  suppressed = true;
}

// With no skin wanted the model returns to skin index 0. The checks avoid setting a skin that is
// already shown, as this runs every frame.
void HealthEffectComponent::UpdateSkin(u32 wanted) {
  if (wanted) {
    if (entity->GetSkinName() != wanted) entity->SetSkin(wanted);
  } else if (entity->m_renderModel && entity->GetSkinIndex() > 0) {
    entity->SetSkinIndex(0);
  }
}

void HealthEffectComponent::UpdateSound(const HealthReading& shown) {
  if (!suppressed && shown.InBand(soundMin, soundMinAbs, soundMax, soundMaxAbs)) {
    // The sound is started once per stay in the band. When starting fails, `soundPlaying` stays
    // false and the next Update tries again.
    if (!soundPlaying && soundName && entity->Handle() != kNoEntityHandle)
      if (entity->PlaySound(kHealthSoundChannel, soundName) < 0) return;
    // The parameter is 0 at the upper bound and 1 at the lower: in a band from 0.2 to 0.6, a
    // fraction of 0.5 gives 1 - 0.3 / 0.4 = 0.25.
    const f32 a = shown.AsFraction(soundMin, soundMinAbs), b = shown.AsFraction(soundMax, soundMaxAbs);
    // A band that is empty as fractions (bounds of mixed kinds) counts as fully damaged.
    const f32 damage = b > a ? std::clamp(1.0f - (shown.fraction - a) / (b - a), 0.0f, 1.0f) : 1.0f;
    static const u32 kDamage = NameTable::Intern(StringView("damage"));
    entity->SetSoundParameter(kHealthSoundChannel, kDamage, damage);
    soundPlaying = true;
  } else if (soundPlaying) {
    entity->StopChannelSounds(kHealthSoundChannel);
    soundPlaying = false;
  }
}

void HealthEffectComponent::PlayEvents(const HealthReading& shown) {
  if (events.Empty()) return;
  BlowEffectParams params;
  bool velocityRead = false;
  for (const HealthEventFx& ev : events) {
    const f32 before = ev.thresholdAbs ? lastHealth : lastFraction;
    // Fires only on the update in which health falls below the threshold. With 0.5, a fall from
    // 0.6 to 0.4 plays it once; it can play again only after health has been back at 0.5 or more.
    // The first update compares with 0, so a component loaded on a damaged entity does not play
    // positive thresholds already passed.
    if (!(ev.threshold <= before && ev.threshold > shown.Value(ev.thresholdAbs))) continue;
    ScriptTable table;
    if (!eventTable.GetTableAt(ev.index, table)) continue;
    // The velocity is read at most once, and only when some event really plays.
    if (!velocityRead) {
      params.velocity = entity->GetLinearVelocity();
      velocityRead = true;
    }
    BlowEffects::PlayLocal(entity, params, &table);
  }
}

void HealthEffectComponent::Cleanup() {
  if (soundPlaying) entity->StopChannelSounds(kHealthSoundChannel);
  soundPlaying = false;
}
