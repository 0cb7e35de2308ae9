/*
 * Keeps two kinds of zone findable by position and spawns particle effects in one of them. A zone
 * joins its class's list in its constructor and leaves it in its destructor, so the lists also
 * hold zones that are marked removed, and the searches skip those. Area zones do no thinking and
 * just answer FindAt; random zones think and time their own spawns. ZonesAt joins both lists into
 * one answer made of interned name ids.
 */
#include "Game/WorldEntities/EffectZones.h"

#include <algorithm>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/EntityActions.h"
#include "Game/WorldEntities/ViewEffects.h"

DURN_RTTI_CLASS(AreaEffectZone, BaseEntity);
DURN_RTTI_CLASS(RandomEffectZone, PathObject);

namespace effect_zones {
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
const PropertyRow kAreaRows[] = {
    {"areaEffect", kLoaded, nullptr, "m_areaEffect", DURN_FIELD(AreaEffectZone, m_areaEffect), PropertyKind::String},
    {"screenEffect", kLoaded, nullptr, "m_screenEffect", DURN_FIELD(AreaEffectZone, m_screenEffect),
     PropertyKind::String},
    {"turnOffGlobalEffect", kLoaded, nullptr, "m_turnOffGlobalEffect",
     DURN_FIELD(AreaEffectZone, m_turnOffGlobalEffect), PropertyKind::Bool},
};
const PropertyRow kRandomRows[] = {
    {"effectName", kLoaded, nullptr, "m_effectName", DURN_FIELD(RandomEffectZone, m_effectName), PropertyKind::String},
    {"areaEffectName", kLoaded, nullptr, "m_areaEffect", DURN_FIELD(RandomEffectZone, m_areaEffect),
     PropertyKind::String},
    {"spawnPeriod", kLoaded, nullptr, "m_spawnPeriod", DURN_FIELD(RandomEffectZone, m_spawnPeriod), PropertyKind::Float},
    {"spawnPeriodVariation", kLoaded, nullptr, "m_spawnPeriodVariation",
     DURN_FIELD(RandomEffectZone, m_spawnPeriodVariation), PropertyKind::Float},
    {"maxEffectViewDistance", kLoaded, nullptr, "m_maxEffectViewDistance",
     DURN_FIELD(RandomEffectZone, m_maxEffectViewDistance), PropertyKind::Float},
};

// An empty name gives 0, which stands for no effect. Other text is interned, so asking also
// registers a name that was not in the table yet.
u32 Id(const String& name) { return name.Empty() ? 0 : NameTable::Intern(StringView(name.c_str())); }
}  // namespace effect_zones

using namespace effect_zones;

// ---- AreaEffectZone ----

const PropertyTable AreaEffectZone::s_properties = {kAreaRows, sizeof(kAreaRows) / sizeof(kAreaRows[0]),
                                                    &kBaseEntityActions};

AreaEffectZone::AreaEffectZone() {
  SetThinkEnabled(false);
  List::Add(this);
}

AreaEffectZone::~AreaEffectZone() { List::Remove(this); }

const Vector<AreaEffectZone*>& AreaEffectZone::All() { return AreaEffectZone::List::All(); }

void AreaEffectZone::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  // The effects' names are interned now so that the camera's lookups find them.
  Id(m_areaEffect);
  Id(m_screenEffect);
}

// The point is brought into the box's frame by undoing position, rotation and scale in that order,
// then compared with the unscaled bounds. With scale 2 and bounds from -1 to 1 on x, a point 1.5 m
// along the zone's x axis becomes 0.75 and is inside.
bool AreaEffectZone::Contains(const Vec3& point) const {
  const Transform& t = GetTransform();
  const Vec3 local = t.rotation.InverseRotate(point - t.position);
  // A zone flattened on any axis holds no point; this also keeps the divisions below from dividing
  // by zero.
  if (t.scale.x == 0.0f || t.scale.y == 0.0f || t.scale.z == 0.0f) return false;
  const Vec3 p(local.x / t.scale.x, local.y / t.scale.y, local.z / t.scale.z);
  return p.x >= m_localBoundsMin.x && p.x <= m_localBoundsMax.x && p.y >= m_localBoundsMin.y &&
         p.y <= m_localBoundsMax.y && p.z >= m_localBoundsMin.z && p.z <= m_localBoundsMax.z;
}

// A null world matches zones of every world. Where zones overlap, the list order decides, not size
// or distance.
AreaEffectZone* AreaEffectZone::FindAt(const EntityWorld* world, const Vec3& point) {
  for (AreaEffectZone* z : AreaEffectZone::List::All())
    if (!z->IsRemoved() && (!world || z->World() == world) && z->Contains(point)) return z;
  return nullptr;
}

// ---- RandomEffectZone ----

const PropertyTable RandomEffectZone::s_properties = {kRandomRows, sizeof(kRandomRows) / sizeof(kRandomRows[0]),
                                                      &kBaseEntityActions};

RandomEffectZone::RandomEffectZone() {
  SetThinkEnabled(true);
  List::Add(this);
}

RandomEffectZone::~RandomEffectZone() { List::Remove(this); }

const Vector<RandomEffectZone*>& RandomEffectZone::All() { return RandomEffectZone::List::All(); }

void RandomEffectZone::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  PathObject::Spawn(transform, defTable, xmlNode);
  // Think draws its points from this area and ZonesAt tests points against it, so it has to be
  // built as part of the spawn.
  CreateArea();
  Id(m_effectName);
  Id(m_areaEffect);
}

// With a period of 10 and a variation of 1 the range is 9 to 11, and a draw of 0.5 gives 10. With
// a period of 0.05 and no variation both ends become 0.1, so the interval is exactly the floor.
f64 RandomEffectZone::NextInterval() const {
  const f32 lo = std::max(m_spawnPeriod - m_spawnPeriodVariation, kMinPeriod);
  // The floor holds for the whole range: a period below it would otherwise draw below the floor.
  const f32 hi = std::max(m_spawnPeriod + m_spawnPeriodVariation, lo);
  const f32 u = SharedRandom::NextFloat();
  return static_cast<f64>(lo) + static_cast<f64>(u) * static_cast<f64>(hi - lo);
}

void RandomEffectZone::Think() {
  const f64 now = g_FrameTimer.gameTime;
  if (now < nextSpawnTime || m_effectName.Empty() || !World()) return;
  const Vec3 at = m_path.AreaRandomPoint();
  // The next time counts from now, not from the time that was due, so a long gap yields one effect
  // instead of a burst. It is set before the id is checked, so a failed attempt also waits a full
  // interval.
  nextSpawnTime = now + NextInterval();
  const u32 effect = Id(m_effectName);
  if (effect == 0) return;
  const Matrix4 place = Matrix4::Compose(Vec3(1.0f, 1.0f, 1.0f), Quat::Identity(), at);
  // The zone keeps no pointer to the effect, so emitting is switched off here, right after the
  // spawn.
  if (EffectEntity* e = EffectEntity::SpawnWithParams(effect, *World(), m_layerMask, place, Vec4(0, 0, 0, 0),
                                                       Vec4(1, 1, 1, 1), 1.0f, 1.0f, 1.0f, 1.0f, 0))
    e->SetEmitting(false, 0.0f);
}

namespace EffectZones {
// The answer is reset first, so a field without a matching zone keeps its default. The two
// searches are independent: one point can get an area zone's effects and a random zone's as well.
void ZonesAt(const EntityWorld* world, const Vec3& point, EffectZonesAt* out) {
  *out = EffectZonesAt();
  if (const AreaEffectZone* z = AreaEffectZone::FindAt(world, point)) {
    out->areaEffect = Id(z->m_areaEffect);
    out->screenEffect = Id(z->m_screenEffect);
    out->turnOffGlobalEffect = z->m_turnOffGlobalEffect;
  }
  for (const RandomEffectZone* z : RandomEffectZone::All()) {
    // Zones without an area effect are passed over here, so they cannot hide a later zone that has
    // one.
    if (z->IsRemoved() || (world && z->World() != world) || z->m_areaEffect.Empty()) continue;
    if (!z->Path().AreaContains(point)) continue;
    out->randomZoneEffect = Id(z->m_areaEffect);
    break;
  }
}
}  // namespace EffectZones
