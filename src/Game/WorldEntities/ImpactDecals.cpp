/*
 * Places decals on surfaces and ages them in a ring of slots. `CreateDecal` checks the rule, the
 * description, the preset and the placement, makes the entity and then takes a slot; `Update`
 * culls, fades and expires what the slots refer to. The used range is `m_count` slots from
 * `m_first`, wrapping round the array, oldest first. Slots hold handles and not pointers, so a
 * decal that is gone simply stops resolving, and its slot stays in the range until `Compact` drops
 * it or the ring reuses it.
 */
#include "Game/WorldEntities/ImpactDecals.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRoom.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/SceneEntities.h"
#include "Game/Entity/MaterialEffects.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/WorldEntities/Services/DecalSceneServices.h"
#include "Core/Math/Finite.h"

namespace {
ImpactDecalManager::Rules s_rules;
u64 s_madeTotal = 0;
constexpr f32 kUnitTolerance = 0.01f;
constexpr f32 kMinScale = 1e-6f;
constexpr f32 kMaxScale = 1000000.0f;
// A draw r − 1 in [0, 2^32) times this is an angle in [0, 2π).
constexpr f32 kDrawToHalfTurn = 7.3145906e-10f;
constexpr f64 kDrawToUnit = 1.0 / 4294967296.0;
const Vec3 kUp(0.0f, 1.0f, 0.0f);
const Vec3 kAxisX(1.0f, 0.0f, 0.0f);

// Lengths from 0.99 to 1.01 pass; a NaN length fails the comparison and counts as not unit.
bool IsUnit(const Vec3& v) { return std::fabs(v.Length() - 1.0f) <= kUnitTolerance; }
bool ScaleInRange(f32 s) { return std::isfinite(s) && s >= kMinScale && s <= kMaxScale; }

// "preset": one integer or a table of integers; −1 entries are skipped.
void ReadPresets(const ScriptTable& table, InlineVector<i32, 16>& out) {
  out.Clear();
  i32 id = -1;
  // A lone −1 leaves the list empty, which `ParseDesc` then refuses.
  if (table.GetInt("preset", id)) {
    if (id != -1) out.PushBack(id);
    return;
  }
  ScriptTable list;
  if (!table.GetTable("preset", list)) return;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i)
    if (list.GetIntAt(i, id) && id != -1) out.PushBack(id);
}

f32 NonNegative(const ScriptTable& table, const char* key) {
  f32 v = 0.0f;
  // A missing, negative or NaN value becomes 0, which the callers read as "no expiry" or "no glow
  // fade".
  if (!table.GetFloat(key, v) || !(v > 0.0f)) return 0.0f;
  return v;
}

// The size along the decal's own axes: its rotation is not applied, and `OverlapRatio` compares
// the boxes as if aligned to the world.
Vec3 Extent(const DecalEntity& d) {
  const Vec3 size = d.m_localBoundsMax - d.m_localBoundsMin;
  return size * d.GetTransform().scale;
}

// The area of the horizontal overlap of two decals' boxes over `of`'s own area; 0 without area.
f32 OverlapRatio(const DecalEntity& of, const DecalEntity& with) {
  const Vec3 a = Extent(of) * 0.5f;
  const Vec3 b = Extent(with) * 0.5f;
  const Vec3& pa = of.GetTransform().position;
  const Vec3& pb = with.GetTransform().position;
  const f32 area = (2.0f * a.x) * (2.0f * a.z);
  if (!(area > 0.0f)) return 0.0f;
  // Two boxes of 2 by 2 shifted by 0.5 in x overlap by 1.5 in x and 2 in z: 3 / 4 = 0.75, enough
  // for `FadeOverlapped`. A gap gives a negative length, caught below before two negatives could
  // multiply to a positive area.
  const f32 ox = std::fmin(pa.x + a.x, pb.x + b.x) - std::fmax(pa.x - a.x, pb.x - b.x);
  const f32 oz = std::fmin(pa.z + a.z, pb.z + b.z) - std::fmax(pa.z - a.z, pb.z - b.z);
  if (ox <= 0.0f || oz <= 0.0f) return 0.0f;
  return ox * oz / area;
}
}  // namespace

ImpactDecalManager::ImpactDecalManager(EntityContainer& container, DecalSceneServices& scene)
    : m_container(container), m_scene(scene) {
  // The ring's decals and those removed but not yet gone, so that the ring filling up in play takes no
  // heap block.
  Rtti::KeepRoom(DecalEntity::s_class, kRingSize + kRingSize / 4);
}

ImpactDecalManager::~ImpactDecalManager() { Clear(); }

bool ImpactDecalManager::ParseDesc(const ScriptTable& table, ImpactDecalDesc& out) {
  ReadPresets(table, out.presets);
  if (out.presets.Empty()) {
    CORE_LOG(LOG_ERROR, "ImpactDecalManager: Invalid `preset` field.");
    return false;
  }
  out.scale = 1.0f;
  // A missing scale keeps the 1 set above without a warning; only a value that is present and not
  // positive is reported.
  if (table.GetFloat("scale", out.scale) && !(out.scale > 0.0f)) {
    CORE_LOG(LOG_WARNING, "ImpactDecalManager: Invalid `scale` field.");
    out.scale = 1.0f;
  }
  out.ttl = NonNegative(table, "ttl");
  out.ttlDelta = NonNegative(table, "ttl_delta");
  out.glowFadeTime = NonNegative(table, "glow_fade_time");
  out.randomRotation = true;
  table.GetBool("random_rot", out.randomRotation);
  return true;
}

// With a basis the decal faces along the hit object's first axis turned onto the surface; without,
// a fixed tangent of the normal, optionally turned about the normal by a random angle.
Quat ImpactDecalManager::SurfaceRotation(const Vec3& n, const Vec3* basisAxis, bool turn, u32 randomDraw) {
  if (basisAxis) {
    const Vec3 f = Cross(*basisAxis, n).Normalized();
    if (IsUnit(f)) {
      // When the facing direction is nearly vertical, its cross product with the up axis would
      // vanish, so the x axis stands in.
      const Vec3 u = std::fabs(std::fabs(Dot(f, kUp)) - 1.0f) <= kUnitTolerance ? kAxisX : kUp;
      const Vec3 back = f * -1.0f;
      const Vec3 t = Cross(u, back).Normalized();
      return Quat::FromRows(t, Cross(back, t), back);
    }
    // An axis along the normal gives no direction on the surface: place it as without a basis.
    turn = false;
  }
  // This is (1, 1, 1) × n, a vector lying in the surface; for n = (0, 1, 0) it is (−1, 0, 1). It
  // vanishes when n points along (1, 1, 1), and the next line then takes another perpendicular.
  Vec3 g(n.z - n.y, n.x - n.z, n.y - n.x);
  if (g.LengthSq() < 1e-5f) g = Vec3(n.z, 0.0f, -n.x);
  const Vec3 m = g.Normalized();
  // The normal is the second row, so the decal's own y axis points out of the surface.
  // `FadeOverlapped` relies on this when it compares the y axes of two decals.
  Quat q = Quat::FromRows(m, n, Cross(m, n));
  if (turn) {
    // A draw of 2^31 gives about π, half a turn.
    const f32 angle = 2.0f * f32(randomDraw) * kDrawToHalfTurn;
    q = (q * Quat::FromAxisAngle(kUp, angle)).Normalized();
  }
  return q;
}

u64 ImpactDecalManager::MadeTotal() { return s_madeTotal; }

void ImpactDecalManager::SetRules(const Rules& rules) { s_rules = rules; }

bool ImpactDecalManager::CanPlaceOn(const EngineEntity* entity, const Vec3& normal) {
  return s_rules.canPlace ? s_rules.canPlace(entity, normal) : true;
}

// Each refusal comes before the ring is touched. The shared random sequence advances once for the
// preset, once for the turn if there is one, and once for the lifetime after the entity is made;
// changing the number or order of these draws changes what later users of the sequence get.
DecalEntity* ImpactDecalManager::CreateDecal(u32 worldBits, const Vec3& position, const Vec3& normal,
                                             const ScriptTable& descTable, EngineEntity* hit, const Matrix4* basis,
                                             const Vec3& size) {
  // The placement rule is asked before anything is drawn from the shared random sequence.
  if (hit && !CanPlaceOn(hit, normal)) return nullptr;
  ImpactDecalDesc desc;
  if (!ParseDesc(descTable, desc)) return nullptr;
  // `ParseDesc` has refused an empty list, so the remainder never divides by zero.
  const i32 presetId = desc.presets[(SharedRandom::Step() - 1u) % desc.presets.Size()];
  DecalPresetInfo preset;
  if (!m_scene.FindPreset(presetId, preset)) {
    CORE_LOG(LOG_ERROR, "ImpactDecalManager: Invalid preset id: `%d`", presetId);
    return nullptr;
  }
  // Hit normals and sizes come from physics and game data: refuse what would break a placement.
  if (!IsFinite(normal) || !IsUnit(normal)) {
    CORE_LOG(LOG_ERROR, "ImpactDecalManager: normal (%g, %g, %g) is not of unit length; no decal", normal.x, normal.y,
             normal.z);
    return nullptr;
  }
  const Vec3 axis = basis ? Vec3(basis->m[0][0], basis->m[0][1], basis->m[0][2]) : Vec3();
  // A basis already fixes the direction on the surface, so no turn is drawn and the sequence does
  // not advance for it.
  const bool turn = desc.randomRotation && basis == nullptr;
  const u32 turnDraw = turn ? SharedRandom::Step() - 1u : 0;
  Transform placement;
  placement.position = Vec3(position.x, position.y, position.z);
  placement.rotation = SurfaceRotation(normal, basis ? &axis : nullptr, turn, turnDraw);
  placement.scale = Vec3(size.x * desc.scale, size.y * desc.scale, size.z * desc.scale);
  if (!IsFinite(placement.position) || !ScaleInRange(placement.scale.x) || !ScaleInRange(placement.scale.y) ||
      !ScaleInRange(placement.scale.z)) {
    CORE_LOG(LOG_ERROR, "ImpactDecalManager: placement at (%g, %g, %g) scale (%g, %g, %g) is out of range; no decal",
             position.x, position.y, position.z, placement.scale.x, placement.scale.y, placement.scale.z);
    return nullptr;
  }

  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView("NewDecal"))) : nullptr;
  // Without a network id the entity belongs to this process alone.
  EngineEntity* made = def ? m_container.CreateEntity(def, DecalEntity::s_class, Guid(), 0, worldBits, nullptr,
                                                      placement, ENTITY_CREATE_NO_NETWORK_ID, nullptr, false)
                           : nullptr;
  if (made == nullptr) {
    CORE_LOG(LOG_ERROR, "ImpactDecalManager: Can't create DecalEntity `NewDecal`.");
    return nullptr;
  }
  DecalEntity& decal = *static_cast<DecalEntity*>(made);
  decal.m_presetIndex = presetId;
  // A preset that can't be applied does not refuse the decal: the entity stays and takes a slot
  // like any other, only without a sort key.
  if (m_scene.ApplyPreset(decal, kDecalLayer)) {
    // Sublayer 0 gives 36099. The clamp keeps a large or negative sublayer from wrapping round in
    // 16 bits and landing in the wrong place in the order.
    const i32 key = preset.sublayer + kSortKeyBase;
    m_scene.SetSceneDecalSortKey(decal, u16(key < 0 ? 0 : key > 0xFFFF ? 0xFFFF : key));
  }
  if (hit) m_scene.AttachToBone(decal, *hit, s_rules.findBone ? s_rules.findBone(*hit, placement.position) : 0);

  const f64 now = m_scene.NowSeconds();
  // Done before the new decal has a slot, so that it is compared only with those placed earlier.
  FadeOverlapped(decal, now);

  Slot* slot;
  // In a full ring the first slot holds the oldest decal; it is emptied and reused, and advancing
  // `m_first` makes it the last. With `m_first` at 5, slot 5 is reused and the range now starts at
  // 6, which puts slot 5 at ring index 255.
  if (m_count == kRingSize) {
    EmptySlot(m_slots[m_first]);
    slot = &m_slots[m_first];
    m_first = (m_first + 1) % kRingSize;
  } else {
    slot = &m_slots[(m_first + m_count) % kRingSize];
    ++m_count;
  }
  *slot = Slot{};
  slot->decal = decal.Handle();
  ++s_madeTotal;
  // The draw is taken even when `ttlDelta` is 0. With ttl 10 and a delta of 4, a draw of 2^31
  // gives 10 + 2 = 12 s.
  const f64 lifetime = f64(desc.ttl) + f64(SharedRandom::Step() - 1u) * f64(desc.ttlDelta) * kDrawToUnit;
  // An expiry of 0 means never, so a lifetime of 0 must leave the field alone and not store `now`.
  if (lifetime > 0.0) slot->expiry = now + lifetime;
  // Without a fade time `Update` never sets the glow, and the decal keeps what its preset gives
  // it.
  if (desc.glowFadeTime > 0.0f && preset.glowIntensity > 0.0f) {
    slot->glowIntensity = preset.glowIntensity;
    slot->glowEnd = now + desc.glowFadeTime;
    slot->glowFadeTime = desc.glowFadeTime;
  }
  return &decal;
}

DecalEntity* ImpactDecalManager::SpawnNearViewers(u32 worldBits, const Vec3& position, const Vec3& normal,
                                                  const ScriptTable& descTable) {
  // The negated comparison makes an infinite or NaN distance count as too far.
  if (!(m_scene.NearestViewerDistanceSq(position) < m_spawnDistanceSq)) return nullptr;
  return CreateDecal(worldBits, position, normal, descTable, nullptr, nullptr, Vec3(1.0f, 1.0f, 1.0f));
}

DecalEntity* ImpactDecalManager::Resolve(const Slot& slot) const {
  if (slot.decal == kNoEntityHandle) return nullptr;
  return EntityIdTable::GetAs<DecalEntity>(slot.decal);
}

// The slot is cleared whether or not the decal still exists; one already marked as removed is not
// removed a second time.
void ImpactDecalManager::EmptySlot(Slot& slot) {
  if (DecalEntity* d = Resolve(slot)) {
    if (!d->IsRemoved()) d->Remove();
  }
  slot = Slot{};
}

// Newer decals of the same preset lying flat over an older one make it fade out soon, so that a
// spot hit again and again does not stack decals.
void ImpactDecalManager::FadeOverlapped(const DecalEntity& decal, f64 now) {
  const Vec3 up = decal.GetTransform().rotation.Rotate(kUp);
  for (u32 i = m_count; i-- > 0;) {
    Slot& slot = m_slots[(m_first + i) % kRingSize];
    const DecalEntity* older = Resolve(slot);
    if (older == nullptr || older == &decal || older->m_presetIndex != decal.m_presetIndex) continue;
    // 0.95 is the cosine of about 18 degrees: decals tilted further apart than that do not count
    // as stacked.
    if (!(Dot(up, older->GetTransform().rotation.Rotate(kUp)) > kSameOrientationDot)) continue;
    if (OverlapRatio(*older, decal) < kOverlapFadeRatio) continue;
    if (slot.expiry != 0.0) {
      // An expiry is only ever brought forward: 3 s left becomes 0.5, while 0.2 s left stays 0.2,
      // so repeated hits can't keep a fading decal alive.
      const f64 left = slot.expiry - now;
      slot.expiry = now + (left < kFadeOutSeconds ? left : kFadeOutSeconds);
    } else {
      slot.expiry = now + kFadeOutSeconds;
    }
  }
}

void ImpactDecalManager::Update() {
  const f64 now = m_scene.NowSeconds();
  const bool draw = Game_ImpactDecals_DebugDraw.Int() != 0;
  u32 live = 0;
  for (u32 i = 0; i < m_count; ++i) {
    Slot& slot = m_slots[(m_first + i) % kRingSize];
    DecalEntity* d = Resolve(slot);
    if (d == nullptr) continue;
    const Vec3& at = d->GetTransform().position;
    // The same distance test as at placement, so a decal goes once the nearest viewer is as far
    // away as would have prevented it.
    if (d->IsRemoved() || !(m_scene.NearestViewerDistanceSq(at) < m_spawnDistanceSq)) {
      EmptySlot(slot);
      continue;
    }
    if (slot.expiry != 0.0) {
      if (now >= slot.expiry) {
        EmptySlot(slot);
        continue;
      }
      const f64 left = slot.expiry - now;
      // The opacity falls from 1 to 0 over the last half second: 0.25 s left gives 0.5. The factor
      // 2 is 1 / `kFadeOutSeconds`, and the two have to change together.
      if (left < kFadeOutSeconds) m_scene.SetFade(*d, f32(2.0 * left));
    }
    if (slot.glowIntensity > 0.0f && now < slot.glowEnd) {
      // The share of the fade still to come, 1 at the start and 0 at the end. `CreateDecal` sets a
      // glow intensity only together with a positive fade time, so the division is by a positive
      // number.
      f32 t = f32((slot.glowEnd - now) / slot.glowFadeTime);
      t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
      m_scene.SetGlow(*d, t * slot.glowIntensity);
    }
    if (draw) m_scene.DrawBox(d->GetTransform(), d->m_localBoundsMax - d->m_localBoundsMin, kDebugColour);
    ++live;
  }
  // Slots emptied above still count in `m_count`. Moving the others waits until 26 are dead, so
  // that it does not happen for each decal that expires.
  if (m_count - live >= kCompactDeadSlots) Compact();
}

// Moves the live slots, in order, to the front of the ring.
void ImpactDecalManager::Compact() {
  // `kept` never passes `i`, so a move can't overwrite a slot not yet visited. Live, dead, live
  // becomes live, live with a count of 2, and the age order the ring relies on is kept.
  u32 kept = 0;
  for (u32 i = 0; i < m_count; ++i) {
    Slot& from = m_slots[(m_first + i) % kRingSize];
    if (Resolve(from) == nullptr) {
      from = Slot{};
      continue;
    }
    if (kept != i) {
      m_slots[(m_first + kept) % kRingSize] = from;
      from = Slot{};
    }
    ++kept;
  }
  m_count = kept;
}

// Also run by the destructor, so the decal entities go with their manager.
void ImpactDecalManager::Clear() {
  for (u32 i = 0; i < m_count; ++i) EmptySlot(m_slots[(m_first + i) % kRingSize]);
  for (Slot& s : m_slots) s = Slot{};
  m_first = 0;
  m_count = 0;
}

void ImpactDecalManager::PrecacheDecals(DecalTextureLoader& loader, const char* entryName) {
  const EntityDefTable* defs = EntityDefTable::Get();
  if (defs == nullptr) return;
  InlineVector<i32, 16> presets;
  for (u32 i = 0; i < defs->Count(); ++i) {
    const EntityDef* def = defs->At(i);
    ScriptTable entry, decal;
    if (def == nullptr || def->scriptTable == nullptr || !def->scriptTable->GetTable(entryName, entry) ||
        !entry.GetTable("decal", decal))
      continue;
    ReadPresets(decal, presets);
    // An unknown preset is skipped without a message here; `CreateDecal` reports it when it is
    // drawn. A texture shared by several presets is handed to the loader each time.
    for (i32 id : presets) {
      DecalPresetInfo preset;
      if (!m_scene.FindPreset(id, preset)) continue;
      for (u32 texture : preset.textures)
        if (texture != 0) loader.PreloadTexture(texture);
    }
  }
}

bool ImpactDecalManager::PlaceMaterialDecal(const MaterialDecal& d) {
  if (!d.decal) return false;
  if (!d.entity) return SpawnNearViewers(d.layer, d.position, d.normal, *d.decal) != nullptr;
  // A decal no viewer is near would go at the next update: none is made (a process without views, such
  // as a server, makes none at all).
  if (d.entity->IsRemoved() || !(m_scene.NearestViewerDistanceSq(d.position) < m_spawnDistanceSq)) return false;
  // Passing the entity as `hit` makes `CreateDecal` ask the placement rule and attach the decal;
  // its world bits are the entity's, so both show in the same layers.
  return CreateDecal(d.entity->m_layerMask, d.position, d.normal, *d.decal, d.entity, nullptr, Vec3(1.0f, 1.0f, 1.0f)) !=
         nullptr;
}
