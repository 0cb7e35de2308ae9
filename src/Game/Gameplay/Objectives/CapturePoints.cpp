/*
 * Decides which cars count at a capture point, how long a capture takes for a number of cars, and
 * how the point looks and how far its work sound carries. A car counts when its box centre lies in
 * an upright cylinder around the point's box centre and it passes the state tests; CountCapturers
 * applies this to each player slot. Answers from other systems come through hooks that are tested
 * before use. FastCapture keeps a static record per slot, while ShowPointEffects keeps its
 * entities in the caller's two handles, which must be passed in again on the next call.
 */
#include "Game/Gameplay/Objectives/CapturePoints.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/LightEntities.h"
#include "Game/Entity/PointLightSpawn.h"
#include "Game/Car/Car.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"

CVar Gameplay_DisablePointCaptureByHelicopter("Gameplay.DisablePointCaptureByHelicopter", "1", 0, 1, 0);

// Built on first use, so hooks can be set even during static initialisation.
CapturePointHooks& CapturePoints() {
  static CapturePointHooks hooks;
  return hooks;
}

// `p` is the point's centre and `c` the car's. With bottomPadding 2 and height 5, a car from 2
// below to 5 above is inside, both ends included. The horizontal distance is compared squared,
// which saves the root.
bool CaptureVolume::Contains(const Vec3& p, const Vec3& c) const {
  const f32 dy = c.y - p.y;
  if (dy < -bottomPadding || dy > height) return false;
  const f32 dx = c.x - p.x, dz = c.z - p.z;
  return dx * dx + dz * dz <= radius * radius;
}

f32 CaptureTimeTable::Clamp(f32 v) {
  // Written as a negated comparison so that NaN enters the branch too; it becomes the default,
  // while a number that is too small becomes the minimum. The next line turns infinity into the
  // largest finite float.
  if (!(v >= kMinSeconds)) return std::isnan(v) ? kDefaultSeconds : kMinSeconds;
  return v > 3.4028235e38f ? 3.4028235e38f : v;
}

void CaptureTimeTable::Read(const ScriptTable& def, const char* key, const char* owner) {
  // Cleared before the early return, so a definition without the list leaves an empty table, for
  // which At gives the default.
  seconds.Clear();
  ScriptTable list;
  if (!def.IsValid() || !def.GetTable(key, list)) return;
  const i32 n = list.Length();
  if (n > static_cast<i32>(kMaxEntries))
    CORE_LOG(LOG_WARNING, "%s: '%s' has %d entries; the first %u are used", owner, key, n, kMaxEntries);
  for (i32 i = 0; i < n && seconds.Size() < kMaxEntries; ++i) {
    f32 v = kDefaultSeconds;
    // An unreadable entry keeps its place with the default time, so the entries after it still
    // belong to their own car counts.
    if (!list.GetFloatAt(i, v)) v = kDefaultSeconds;
    seconds.PushBack(Clamp(v));
  }
}

void CaptureTimeTable::Set(const f32* values, u32 count) {
  seconds.Clear();
  for (u32 i = 0; i < count && i < kMaxEntries; ++i) seconds.PushBack(Clamp(values[i]));
}

// Entry i holds the time for i + 1 cars. With three entries, 0 or 1 car uses the first, 2 cars the
// second, and 5 cars the third. Clamping to at least 1 also keeps the index from going below zero.
f32 CaptureTimeTable::At(i32 cars) const {
  if (seconds.Empty()) return kDefaultSeconds;
  const i32 n = cars < 1 ? 1 : cars;
  const u32 i = static_cast<u32>(n) < seconds.Size() ? static_cast<u32>(n) : seconds.Size();
  return seconds[i - 1];
}

namespace CapturePointRules {
// The scale acts along the entity's own axes, so it must be applied before the rotation. Bounds
// (0,0,0) to (2,4,2) with scale (1,2,1) give the offset (1,4,1), which is then rotated and moved.
Vec3 BoxCentre(const EngineEntity& e) {
  const Transform& t = e.GetTransform();
  const Vec3 local = (e.m_localBoundsMin + e.m_localBoundsMax) * 0.5f;
  const Vec3 scaled(local.x * t.scale.x, local.y * t.scale.y, local.z * t.scale.z);
  return t.rotation.Rotate(scaled) + t.position;
}

bool IsEligibleCapturer(const EngineEntity& point, const CaptureVolume& volume, const EngineEntity* entity) {
  return IsEligibleCapturerAt(point, BoxCentre(point), volume, entity);
}

// Takes the point's centre ready-made, so that a loop over many cars works it out once.
bool IsEligibleCapturerAt(const EngineEntity& point, const Vec3& pointCentre, const CaptureVolume& volume,
                          const EngineEntity* entity) {
  // The class test must pass before the cast to Car below.
  if (!entity || !entity->IsA(Car::s_class) || entity->IsRemoved()) return false;
  const Car& car = *static_cast<const Car*>(entity);
  if (car.m_parkingBrakeForced) return false;
  const CapturePointHooks& hooks = CapturePoints();
  if (hooks.carConcealed && hooks.carConcealed(car)) return false;
  // One layer bit in common is enough.
  if (!(car.m_layerMask & point.m_layerMask)) return false;
  if (hooks.carDesignPending && hooks.carDesignPending(car)) return false;
  if (!volume.Contains(pointCentre, BoxCentre(car))) return false;
  // Asked last, so the hook runs only for cars already inside the volume. It takes a mutable car,
  // hence the cast.
  if (Gameplay_DisablePointCaptureByHelicopter.Int() != 0 && CarThink().anyMovementPartFlagged &&
      CarThink().anyMovementPartFlagged(const_cast<Car&>(car)))
    return false;
  return true;
}

void CountCapturers(const EngineEntity& point, const CaptureVolume& volume, CountedSlots& out) {
  out.Clear();
  // Without the hook the result is an empty list, as `out` has already been cleared.
  if (!Gameplay().playerEntity) return;
  const Vec3 centre = BoxCentre(point);
  for (i32 slot = 0; slot < 32; ++slot)
    if (IsEligibleCapturerAt(point, centre, volume, Gameplay().playerEntity(slot))) out.PushBack(slot);
}

bool FastCapture(i32 slot, const Car& car) {
  // The flag belongs to the car's definition: a later car in the slot that reuses a handle but has another
  // definition must not keep the old answer.
  struct Known {
    EntityHandle car = kNoEntityHandle;
    const void* def = nullptr;
    bool fast = false;
  };
  static Known known[32];
  if (slot < 0 || slot >= 32) return false;
  Known& k = known[slot];
  // An unused record already holds kNoEntityHandle and a null definition. Without the last test, a
  // car with neither would match it and never be read.
  if (k.car != car.Handle() || k.def != car.Def() || car.Handle() == kNoEntityHandle) {
    k.car = car.Handle();
    k.def = car.Def();
    k.fast = ReadFastCapture(car.Def());
  }
  return k.fast;
}

bool ReadFastCapture(const EntityDef* carDef) {
  bool fast = false;
  if (carDef && carDef->scriptTable && carDef->scriptTable->IsValid())
    carDef->scriptTable->GetBool("fast_point_capture", fast);
  return fast;
}

const char* Key(const char* plain, const char* quick) {
  return CapturePoints().quickCapture && CapturePoints().quickCapture() ? quick : plain;
}

// Team 1 is the fallback when there is no local slot hook, the slot is out of range or its record
// is empty.
i32 LocalTeam() {
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  if (local < 0 || local >= static_cast<i32>(PlayerTable::kSlots)) return 1;
  const PlayerTable::Record& r = PlayerTable::At(static_cast<u32>(local));
  return r.state == PlayerTable::PLAYER_EMPTY ? 1 : r.relationshipGroup;
}

// Each channel gains a share of the other two, and alpha is kept. 0xFF800000 becomes 0xFF801A0D:
// red stays 128, green gets 0.2 * 128, rounded to 26, and blue 0.1 * 128, rounded to 13. Sums
// above 1 are held at 1, so they cannot spill into the next channel.
u32 BrightenColour(u32 colour) {
  const f32 r = static_cast<f32>((colour >> 16) & 0xFFu) / 255.0f;
  const f32 g = static_cast<f32>((colour >> 8) & 0xFFu) / 255.0f;
  const f32 b = static_cast<f32>(colour & 0xFFu) / 255.0f;
  const auto channel = [](f32 v) {
    const f32 held = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return static_cast<u32>(std::floor(held * 255.0f + 0.5f));
  };
  return (colour & 0xFF000000u) | channel(r + 0.3f * g + 0.1f * b) << 16 | channel(g + 0.2f * (r + b)) << 8 |
         channel(b + 0.3f * g + 0.1f * r);
}

// Returns the range squared, as ListenerWithin expects it. Zero stands for no usable sound, and
// ListenerWithin answers false for it.
f32 WorkSoundRange2(const ScriptTable& def) {
  const char* cue = nullptr;
  const SoundSystem* sound = SoundSystem::Get();
  if (!sound || !def.IsValid() || !def.GetString("work_sound", cue) || !cue || !*cue) return 0.0f;
  const f32 range = sound->CueMaximumDistance(NameTable::Intern(StringView(cue)));
  return std::isfinite(range) && range > 0.0f ? range * range : 0.0f;
}

bool ListenerWithin(const Vec3& position, f32 range2) {
  const SoundSystem* sound = SoundSystem::Get();
  if (!sound || !(range2 > 0.0f)) return false;
  // The listener is kept in sound units.
  const f32 scale = Sound_HackDistanceScale.value.f;
  // Dividing by the scale brings the listener back to world units: with scale 2, a coordinate of
  // 10 becomes 5. A scale of zero is skipped to avoid the division.
  const Vec3 listener = sound->ListenerPosition() * (scale != 0.0f ? 1.0f / scale : 1.0f);
  const Vec3 d = listener - position;
  return d.x * d.x + d.y * d.y + d.z * d.z <= range2;
}
// May be called repeatedly: it creates only what its handle no longer resolves to, and recolours
// what is there.
void ShowPointEffects(EngineEntity& point, u32 effectColour, u32 lightColour, EntityHandle& effectHandle,
                      EntityHandle& lightHandle) {
  EntityWorld* world = point.World();
  const ScriptTable* def = point.Def() ? point.Def()->scriptTable : nullptr;
  if (!world || !def || !def->IsValid()) return;
  const char* name = nullptr;
  EffectEntity* effect = EffectEntity::FromHandle(effectHandle);
  if (!effect) {
    // Reset before the spawn, so a failed attempt leaves no stale handle and the next call tries
    // again.
    effectHandle = kNoEntityHandle;
    if (def->GetString("active_fx", name) && name && *name)
      if ((effect = EffectEntity::Spawn(NameTable::Intern(StringView(name)), *world, point.m_layerMask, false, &point)))
        effectHandle = effect->Handle();
  }
  if (effect) {
    // Parameters 0, 1 and 2 take red, green and blue as 0 to 1; a byte of 0x80 gives about 0.5.
    effect->SetUserParam(0, static_cast<f32>((effectColour >> 16) & 0xFFu) / 255.0f);
    effect->SetUserParam(1, static_cast<f32>((effectColour >> 8) & 0xFFu) / 255.0f);
    effect->SetUserParam(2, static_cast<f32>(effectColour & 0xFFu) / 255.0f);
  }
  EngineEntity* found = EntityIdTable::Get(lightHandle);
  // The handle may resolve to a removed entity or one of another class, so both are ruled out
  // before the cast.
  LightEntity* light = found && !found->IsRemoved() && found->IsA(LightEntity::s_class) ? static_cast<LightEntity*>(found) : nullptr;
  if (!light) {
    lightHandle = kNoEntityHandle;
    name = nullptr;
    if (def->GetString("active_pointlight", name) && name && *name)
      if (EngineEntity* e = CreatePointLightEntity(NameTable::Intern(StringView(name)), *world, point.m_layerMask, Transform())) {
        // The new light may already have a parent, so it is detached before it joins the point. If
        // the attachment to the "pointlight" bone fails, it is attached to the point directly.
        if (EngineEntity* parent = e->Parent()) parent->DetachChild(e);
        if (!point.AttachChildToBone(e, NameTable::Intern(StringView("pointlight")))) point.AttachChild(e, 0);
        if (e->IsA(LightEntity::s_class)) {
          light = static_cast<LightEntity*>(e);
          lightHandle = e->Handle();
        }
      }
  }
  if (light) {
    // The colour is stored first, so that the scene light update already sees it.
    light->m_color = lightColour;
    light->UpdateSceneLight();
    light->SetTurnedOn(true, false);
  }
}

}  // namespace CapturePointRules
