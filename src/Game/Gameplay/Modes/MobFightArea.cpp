/*
 * Spawns mobs around a point while players stand in its outer zone. OnLevelLoaded turns the
 * level's guids and names into handles, spawn spots and a mob index, and must run before the rest.
 * Update then refreshes the losses, the refresh time and the player count; CanSpawnMob reads
 * these, and SpawnAreaMob picks a spot, lets ChooseMob pick the mob and starts its AI. Living mobs
 * plus losses give the position in a cycle, which both limits the total and selects the kind of
 * mob. The enemy presets are one list shared by the areas and loaded separately.
 */
#include "Game/Gameplay/Modes/MobFightArea.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/AreaShape.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/WorldEntities/SpawnSpot.h"

DURN_RTTI_CLASS(MobFightArea, BaseEntity);

namespace mob_fight_area {
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
// The two guids and the mobDef name are only inputs: OnLevelLoaded resolves them to handles and an
// index, so a later change to these fields has no effect on spawning until it runs again. The
// counts and radii are read directly when they are needed. numMobs limits a whole cycle, losses
// included, while maxMobs limits the mobs living at one time.
const PropertyRow kRows[] = {
    {"innerArea", kLoaded, nullptr, "m_innerAreaGuid", DURN_FIELD(MobFightArea, m_innerAreaGuid), PropertyKind::Guid},
    {"outerArea", kLoaded, nullptr, "m_outerAreaGuid", DURN_FIELD(MobFightArea, m_outerAreaGuid), PropertyKind::Guid},
    {"numMobs", kLoaded, nullptr, "m_numMobsDefault", DURN_FIELD(MobFightArea, m_numMobsDefault), PropertyKind::Int},
    {"maxMobs", kLoaded, nullptr, "m_maxMobsDefault", DURN_FIELD(MobFightArea, m_maxMobsDefault), PropertyKind::Int},
    {"numMobsPlayerAdd", kLoaded, nullptr, "m_numMobsAddPerPlayer", DURN_FIELD(MobFightArea, m_numMobsAddPerPlayer),
     PropertyKind::Int},
    {"maxMobsPlayerAdd", kLoaded, nullptr, "m_maxMobsAddPerPlayer", DURN_FIELD(MobFightArea, m_maxMobsAddPerPlayer),
     PropertyKind::Int},
    {"refreshTime", kLoaded, nullptr, "m_refreshTime", DURN_FIELD(MobFightArea, m_refreshTime), PropertyKind::Float},
    {"patrolRadius", kLoaded, nullptr, "m_patrolRadius", DURN_FIELD(MobFightArea, m_patrolRadius),
     PropertyKind::Float},
    {"mobDef", kLoaded, nullptr, "m_mobsDefName", DURN_FIELD(MobFightArea, m_mobsDefName), PropertyKind::String},
};

// weightSum must equal the sum of the weights in presets, because Draw picks a number below it and
// walks the list. ready tells that a load was done, even one that gave no presets.
struct PresetList {
  Vector<MobFightAreaPreset> presets;
  i64 weightSum = 0;
  bool ready = false;
};
PresetList& Presets() {
  static PresetList list;
  return list;
}

// A null name becomes an empty string, since the result goes to %s in the log calls, where a null
// pointer is undefined behaviour.
const char* NameText(const EngineEntity& e) {
  const StringView n = e.GetName();
  return n.ptr ? n.ptr : "";
}

// The area stores handles rather than pointers, so callers resolve them at each use and must
// expect null.
EngineEntity* Resolve(EntityHandle h) { return h == kNoEntityHandle ? nullptr : EntityIdTable::Get(h); }

// A car that is gone for the area: not resolving, being removed or dead.
bool IsGone(const EngineEntity* e) {
  if (!e || e->IsRemoved()) return true;
  if (e->IsA(Car::s_class)) return static_cast<const Car*>(e)->IsKilled();
  return e->IsA(DvBaseEntity::s_class) && static_cast<const DvBaseEntity*>(e)->IsDead();
}

// The smallest horizontal distance from p to the closed outline's edges.
f32 DistanceToOutline(const Vector<Vec4>& outline, const Vec3& p) {
  // Works on x and z only; height is ignored. An empty outline would give infinity, which
  // OnLevelLoaded rules out before it calls.
  f32 best = INFINITY;
  const u32 n = outline.Size();
  for (u32 i = 0; i < n; ++i) {
    const Vec4& a = outline[i];
    // The modulo joins the last point back to the first, which closes the outline.
    const Vec4& b = outline[(i + 1) % n];
    const f32 ex = b.x - a.x, ez = b.z - a.z;
    const f32 len2 = ex * ex + ez * ez;
    // t is the place along the edge nearest to p. For an edge from (0,0) to (10,0) and p at (4,3),
    // t is 40/100 = 0.4 and the distance 3. For p at (-3,4), t is -0.3, clamped to 0, so the
    // distance is to the corner: 5. Two equal points give a zero length, and t = 0 avoids the
    // division.
    f32 t = len2 > 0.0f ? ((p.x - a.x) * ex + (p.z - a.z) * ez) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const f32 dx = a.x + ex * t - p.x, dz = a.z + ez * t - p.z;
    best = std::min(best, std::sqrt(dx * dx + dz * dz));
  }
  return best;
}

void FillOutline(const PathObject& zone, Vector<Vec4>& outline) {
  const Vector<PathPoint>& points = zone.Path().Points();
  outline.Clear();
  // The outlines are refilled at every Update, so the buffer is kept and grows only when the zone
  // has more points than it can hold.
  if (outline.Capacity() < points.Size()) outline.Reserve(points.Size());
  for (const PathPoint& p : points) outline.PushBack(Vec4(p.world, 1.0f));
}

// Starts the mob's AI as a patrol around the area that keeps inside the inner zone's border; the
// fight area's name goes with it for the AI's own use of the zone.
void StartMobAi(EngineEntity& mob, const MobFightArea& area, bool innerResolved) {
  if (!mob.IsA(Car::s_class)) return;
  Car& car = static_cast<Car&>(mob);
  ScriptSystem* scripts = ScriptSystem::Get();
  // Without a script system no parameter table can be built, so the behavior starts with no
  // parameters.
  if (!scripts) {
    car.m_ai.SetBehavior(BEHAVIOR_BRIGAND, nullptr);
    return;
  }
  lua_State* L = scripts->State();
  ScriptTable params = ScriptTable::CreateTable(L);
  // When the inner zone does not resolve, the table stays empty and the behavior gets neither a
  // fight area nor radii.
  if (innerResolved) {
    params.SetString("fightArea", NameText(area));
    // The vector is set through the Lua stack: the table is pushed, then the vector, which puts
    // the table at -2. lua_setfield pops the vector and lua_pop the table, so the stack ends at
    // the height it had before.
    params.Push(L);
    ScriptValueAccess::PushVec3(L, area.GetTransform().position);
    lua_setfield(L, -2, "patrolCenter");
    lua_pop(L, 1);
    params.SetNumber("patrolRadius", area.m_patrolRadius);
    params.SetNumber("evadeRadius", area.DistanceToBorder());
  }
  car.m_ai.SetBehavior(BEHAVIOR_BRIGAND, &params);
}

MobFightArea* Self(ScriptMethodArgs& a) { return static_cast<MobFightArea*>(a.GetObject(0, MobFightArea::s_class)); }
// Argument 0 is the area itself, so a method's own arguments start at 1. Each method does nothing
// when Self gives null. The null row ends the table.
const ScriptMethodDesc kMethods[] = {
    {"GetInnerArea", [](ScriptMethodArgs& a) {
       if (MobFightArea* m = Self(a)) a.PushObject(m->GetInnerAreaEntity());
     }},
    {"GetOuterArea", [](ScriptMethodArgs& a) {
       if (MobFightArea* m = Self(a)) a.PushObject(m->GetOuterAreaEntity());
     }},
    {"GetMobDefName", [](ScriptMethodArgs& a) {
       if (MobFightArea* m = Self(a)) a.PushString(m->m_mobsDefName.c_str(), m->m_mobsDefName.Length());
     }},
    {"SetDisabled", [](ScriptMethodArgs& a) {
       if (MobFightArea* m = Self(a)) m->SetDisabled(a.GetBool(1));
     }},
    {"RemoveMobs", [](ScriptMethodArgs& a) {
       if (MobFightArea* m = Self(a)) m->RemoveMobs();
     }},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_methods(&MobFightArea::s_class, kMethods);
}  // namespace mob_fight_area

using namespace mob_fight_area;

// ---- the presets ----

void MobFightAreaPresets::Clear() {
  PresetList& l = Presets();
  l.presets.Clear();
  l.weightSum = 0;
  l.ready = false;
}

// Replaces the whole list. Presets with a weight of 0 or less, or a relation outside the group
// range, are logged and skipped, so Draw never meets them.
void MobFightAreaPresets::LoadFromDocument(const XmlDocument& doc, const char* path) {
  Clear();
  PresetList& l = Presets();
  const XmlNode list = doc.Root().FirstChildElement().Child("MobFightAreaPresets");
  for (XmlNode n = list.Child("Preset"); n; n = n.NextSibling("Preset")) {
    MobFightAreaPreset p;
    const XmlAttribute def = n.Attribute("mobdef");
    p.mobDef = SharedString(def ? def.Value() : "");
    p.relation = n.Attribute("relation").AsInt(0);
    p.weight = n.Attribute("weight").AsInt(0);
    if (p.weight <= 0) {
      CORE_LOG(LOG_ERROR, "%s: preset '%s' has weight %d; skipped", path, p.mobDef.c_str(), p.weight);
      continue;
    }
    if (p.relation < 0 || p.relation >= static_cast<i32>(RelationshipTable::kGroupCount)) {
      CORE_LOG(LOG_ERROR, "%s: preset '%s' has relation %d outside 0..%d; skipped", path, p.mobDef.c_str(),
               p.relation, static_cast<int>(RelationshipTable::kGroupCount) - 1);
      continue;
    }
    if (p.weight > kMaxWeight) {
      CORE_LOG(LOG_WARNING, "%s: preset '%s' weight %d cut to %d", path, p.mobDef.c_str(), p.weight, kMaxWeight);
      p.weight = kMaxWeight;
    }
    // Added after the cut to kMaxWeight, so the sum matches the weights that are stored. The
    // 64-bit sum leaves room for many presets at the limit.
    l.weightSum += p.weight;
    l.presets.PushBack(std::move(p));
  }
  l.ready = true;
}

bool MobFightAreaPresets::Load() {
  XmlDocument doc;
  if (!doc.LoadFile(StringView(kPath))) {
    CORE_LOG(LOG_WARNING, "Cannot read '%s'; mob fight areas get no enemy presets", kPath);
    Clear();
    // A file that cannot be read still counts as loaded, with an empty list; Ready() then returns
    // true and Draw gives null.
    Presets().ready = true;
    return false;
  }
  LoadFromDocument(doc, kPath);
  return true;
}

const Vector<MobFightAreaPreset>& MobFightAreaPresets::All() { return Presets().presets; }
i64 MobFightAreaPresets::WeightSum() { return Presets().weightSum; }
bool MobFightAreaPresets::Ready() { return Presets().ready; }

const MobFightAreaPreset* MobFightAreaPresets::Draw() {
  const PresetList& l = Presets();
  if (l.presets.Empty() || l.weightSum <= 0) return nullptr;
  // w lies in 0..weightSum-1, and each preset takes as many values as its weight. With weights 3
  // and 5, w = 2 becomes -1 at the first preset and picks it; w = 3 becomes 0 there, then -5 at
  // the second, which is picked.
  i64 w = static_cast<i64>(SharedRandom::NextRaw() % static_cast<u64>(l.weightSum));
  for (const MobFightAreaPreset& p : l.presets) {
    w -= p.weight;
    if (w < 0) return &p;
  }
  return &l.presets.Back();
}

// ---- the area ----

const PropertyTable MobFightArea::s_properties = {kRows, sizeof(kRows) / sizeof(kRows[0]), &kBaseEntityActions};

MobFightArea::MobFightArea() {
  SetThinkEnabled(false);
  // The spots never exceed kMaxSpawnSpots and the candidates are a subset of them, so neither
  // vector has to grow later.
  m_spawnSpots.Reserve(kMaxSpawnSpots);
  m_mobs.Reserve(16);
  m_candidates.Reserve(kMaxSpawnSpots);
  // The destructor takes the area out of the list again, so All() holds no destroyed areas.
  List::Add(this);
}

MobFightArea::~MobFightArea() { List::Remove(this); }

const Vector<MobFightArea*>& MobFightArea::All() { return List::All(); }

EngineEntity* MobFightArea::GetInnerAreaEntity() const { return Resolve(m_innerArea); }
EngineEntity* MobFightArea::GetOuterAreaEntity() const { return Resolve(m_outerArea); }

bool MobFightArea::ZoneContains(const PathObject& zone, Vector<Vec4>& outline, const Vec3& point) const {
  // The caller supplies the buffer, which is overwritten with the zone's current points. A zone
  // without points contains nothing.
  FillOutline(zone, outline);
  if (outline.Empty()) return false;
  return PolygonContainsPoint(outline.Data(), outline.Size(), Vec4(point, 1.0f));
}

void MobFightArea::OnLevelLoaded() {
  BaseEntity::OnLevelLoaded();
  const char* name = NameText(*this);
  EntityWorld* world = World();
  EntityContainer* container = world && world->HasContainer() ? &world->Container() : nullptr;
  auto resolve = [&](const Guid& guid) -> EntityHandle {
    if (!container || guid.IsNull()) return kNoEntityHandle;
    EngineEntity* e = container->FindEntityByGuid(guid);
    // Only a PathObject gets a handle. The later static_casts of the zone entities to PathObject
    // depend on this check.
    return e && e->IsA(PathObject::s_class) ? e->Handle() : kNoEntityHandle;
  };
  // 1. The zones.
  m_innerArea = resolve(m_innerAreaGuid);
  if (m_innerArea == kNoEntityHandle) CORE_LOG(LOG_ERROR, "Cannot found inner area for MobFightArea '%s'.", name);
  m_outerArea = resolve(m_outerAreaGuid);
  if (m_outerArea == kNoEntityHandle) CORE_LOG(LOG_ERROR, "Cannot found outer area for MobFightArea '%s'.", name);

  // 2. The mob spots of the area's group inside the inner zone.
  m_spawnSpots.Clear();
  const PathObject* inner = static_cast<const PathObject*>(GetInnerAreaEntity());
  if (inner) {
    FillOutline(*inner, m_innerOutline);
    // The world's live entities in index order (the game world keeps no class lists).
    if (container && !m_innerOutline.Empty())
      container->ForEachLive([&](EngineEntity* e) {
        if (!e->IsA(SpawnSpot::s_class) || e->IsRemoved()) return;
        const SpawnSpot* spot = static_cast<const SpawnSpot*>(e);
        // A spot of another relationship group is left out even when it stands inside the zone.
        if (spot->Type() != SPAWN_SPOT_MOB || spot->RelationshipGroup() != RelationshipGroup()) return;
        if (!PolygonContainsPoint(m_innerOutline.Data(), m_innerOutline.Size(),
                                  Vec4(spot->GetTransform().position, 1.0f)))
          return;
        if (m_spawnSpots.Size() >= kMaxSpawnSpots) {
          CORE_LOG(LOG_ERROR, "Too many spawn spots in MobFightArea '%s' (max %d).", name,
                   static_cast<int>(kMaxSpawnSpots));
          return;
        }
        m_spawnSpots.PushBack(spot->Handle());
      });
    if (m_spawnSpots.Empty())
      CORE_LOG(LOG_ERROR, "No mob spawn spots for MobFightArea '%s'. Add mob spawn spots and check relationship!",
               name);
  }

  // 3. The area's place in the inner zone and its patrol radius.
  const Vec3 at = GetTransform().position;
  // Stays 0 when the area has no usable inner zone or stands outside it.
  m_distanceToBorder = 0.0f;
  if (!inner || m_innerOutline.Empty() ||
      !PolygonContainsPoint(m_innerOutline.Data(), m_innerOutline.Size(), Vec4(at, 1.0f))) {
    CORE_LOG(LOG_ERROR, "MobFightArea '%s' is outside of its inner area!", name);
  } else {
    m_distanceToBorder = DistanceToOutline(m_innerOutline, at);
    // Only reported: the patrol radius is not reduced, and StartMobAi passes it on as it is.
    if (m_patrolRadius > m_distanceToBorder)
      CORE_LOG(LOG_ERROR,
               "MobFightArea '%s' is too close to inner area border! (Mobs patrol radius is more then evade radius. "
               "Move MobFightArea to center of inner zone or reduce patrolRadius.)",
               name);
  }

  // 4. The MobDef.
  const MobDef* def = FindMobDef(SharedString(m_mobsDefName.c_str()));
  // -1 marks an unknown MobDef. ChooseMob then returns false whenever the area's own mob is due.
  m_mobDefIndex = def ? def->index : -1;
  if (!def) CORE_LOG(LOG_ERROR, "Empty mob def '%s' for MobFightArea '%s'.", m_mobsDefName.c_str(), name);
  m_playersNear = false;
}

void MobFightArea::Update() {
  const f64 now = g_FrameTimer.gameTime;
  // 1. A refresh that ran out forgets the losses.
  if (m_refreshTimePoint != 0.0 && now >= m_refreshTimePoint) {
    // Done before the losses are counted, so a mob found gone in this same call belongs to the new
    // count. A time point of 0 means that no refresh is running.
    m_mobsLost = 0;
    m_refreshTimePoint = 0.0;
  }
  // 2. Mobs that are gone count as lost; the first loss starts the refresh.
  for (u32 i = 0; i < m_mobs.Size();) {
    if (!IsGone(Resolve(m_mobs[i]))) {
      ++i;
      continue;
    }
    // The last handle moves into slot i, so i must not advance, or that mob would go unchecked
    // until the next call.
    m_mobs.EraseSwap(i);
    ++m_mobsLost;
    // Later losses do not move a running refresh. With a refreshTime of 30, a loss at 100 sets the
    // time point to 130; another at 110 leaves it there, and at 130 both are forgotten. A
    // refreshTime of 0 or less starts none, so the losses stay counted.
    if (m_refreshTime > 0.0f && m_refreshTimePoint == 0.0) m_refreshTimePoint = now + m_refreshTime;
  }
  // 3. The players inside the outer zone.
  const EngineEntity* inner = GetInnerAreaEntity();
  const EngineEntity* outer = GetOuterAreaEntity();
  // The player count keeps its last value here. CanSpawnMob tests the outer zone itself, so an old
  // count cannot bring a mob once that zone is gone.
  if (!inner || !outer) return;
  const PathObject& zone = *static_cast<const PathObject*>(outer);
  FillOutline(zone, m_outerOutline);
  i32 inside = 0;
  const GameplayHooks& hooks = Gameplay();
  if (!m_outerOutline.Empty() && hooks.playerEntity)
    for (u32 slot = 0; slot < kPlayerSlots; ++slot) {
      const EngineEntity* player = hooks.playerEntity(static_cast<i32>(slot));
      if (!player || player->IsRemoved()) continue;
      if (PolygonContainsPoint(m_outerOutline.Data(), m_outerOutline.Size(), Vec4(player->GetTransform().position, 1.0f)))
        ++inside;
    }
  m_playersInside = inside;
  m_playersNear = inside > 0;
}

bool MobFightArea::CanSpawnMob() const {
  if (m_disabled) return false;
  const i64 p = m_playersInside;
  // The first player gives the defaults and each further one adds the per-player amount. With
  // maxMobs 3 plus 1 and numMobs 6 plus 2, three players allow 5 living mobs and 10 in the cycle.
  // With 4 living and 5 lost, one more may come (4 < 5, 9 < 10); after it both limits are reached.
  // The 64-bit terms keep the product from overflowing.
  const i64 maxMobs = p == 0 ? 0 : m_maxMobsDefault + (p - 1) * m_maxMobsAddPerPlayer;
  const i64 numMobs = p == 0 ? 0 : m_numMobsDefault + (p - 1) * m_numMobsAddPerPlayer;
  const i64 living = m_mobs.Size();
  return living < maxMobs && living + m_mobsLost < numMobs && GetOuterAreaEntity() && m_playersNear;
}

bool MobFightArea::ChooseMob(f32 enemyChance, i32& mobDefIndex, i32& group) {
  // A mob that dies moves from living to lost, so e does not drop and the alternation goes on. A
  // refresh removes only the losses: with 2 living and 3 lost, e goes from 5 to 2 and the preset
  // stays. A new cycle needs no living mobs and no losses.
  const i32 e = static_cast<i32>(m_mobs.Size()) + m_mobsLost;
  if (e == 0) {
    // A new cycle: perhaps an enemy preset joins.
    m_hasPreset = false;
    m_presetMobDefIndex = -1;
    m_presetGroup = 0;
    const f32 r = SharedRandom::NextFloat();
    // A preset joins when the random number is below enemyChance, so a higher chance brings
    // presets more often.
    if (!(enemyChance <= r) && MobFightAreaPresets::WeightSum() > 0)
      if (const MobFightAreaPreset* p = MobFightAreaPresets::Draw()) {
        // A preset whose MobDef is unknown still takes the cycle: its mobs just cannot come.
        const MobDef* def = FindMobDef(p->mobDef);
        m_hasPreset = true;
        m_presetMobDefIndex = def ? def->index : -1;
        m_presetGroup = p->relation;
      }
  }
  // Even positions take the area's own mob and odd ones the preset's, so a cycle of five gives
  // own, preset, own, preset, own. The first mob is always the area's own.
  if (m_hasPreset && (e & 1) != 0) {
    mobDefIndex = m_presetMobDefIndex;
    group = m_presetGroup;
  } else {
    mobDefIndex = m_mobDefIndex;
    group = RelationshipGroup();
  }
  return mobDefIndex >= 0;
}

EngineEntity* MobFightArea::SpawnAreaMob(f32 enemyChance) {
  // 1.
  if (!CanSpawnMob()) return nullptr;
  // 2. The spots out of the players' sight, when there are any.
  m_candidates.Clear();
  // Spots in view are dropped only if at least one is hidden. When players can see them all, they
  // all stay, so the area can still spawn.
  bool anyHidden = false;
  for (EntityHandle h : m_spawnSpots) {
    const EngineEntity* e = Resolve(h);
    if (!e || e->IsRemoved() || !e->IsA(SpawnSpot::s_class)) continue;
    if (!static_cast<const SpawnSpot*>(e)->IsVisibleForPlayers()) anyHidden = true;
    m_candidates.PushBack(h);
  }
  if (anyHidden)
    for (u32 i = 0; i < m_candidates.Size();) {
      // Needs no null check: the loop above kept only handles that resolve to spawn spots.
      if (static_cast<const SpawnSpot*>(Resolve(m_candidates[i]))->IsVisibleForPlayers())
        m_candidates.EraseSwap(i);
      else
        ++i;
    }
  // 3. Random draws until a spot gives a place.
  Transform at;
  bool placed = false;
  while (!m_candidates.Empty() && !placed) {
    const u32 k = SharedRandom::NextIndex(m_candidates.Size());
    const SpawnSpot* spot = static_cast<const SpawnSpot*>(Resolve(m_candidates[k]));
    // A point spot always gives its transform. An area spot can fail to find a place and is then
    // removed from the draw, so the loop ends after at most one failure per candidate.
    if (!spot->IsSpawnArea()) {
      at = spot->GetSpawnTransform();
      placed = true;
    } else if (spot->GetAreaSpawnTransform(at, true)) {
      placed = true;
    } else {
      m_candidates.EraseSwap(k);
    }
  }
  if (!placed) return nullptr;
  // 4.
  at.position.y += kSpawnLift;
  // Checked before ChooseMob, so a bad position uses up no preset draw.
  if (!std::isfinite(at.position.x) || !std::isfinite(at.position.y) || !std::isfinite(at.position.z)) return nullptr;
  // 5. The mob of the cycle.
  i32 defIndex = -1, group = 0;
  if (!ChooseMob(enemyChance, defIndex, group)) return nullptr;
  const MobDef* def = MobDefAt(defIndex);
  CarSpawning* spawning = CarSpawning::Get();
  if (!def || !spawning) return nullptr;
  // 6.
  EngineEntity* mob = spawning->SpawnMob(StringView(def->name.c_str()), at, group, true);
  if (!mob) return nullptr;
  // From here the mob counts as living, which moves the cycle on. A failed spawn leaves the
  // position unchanged, so the next attempt is for the same place in the cycle, and at position 0
  // the preset is drawn anew.
  m_mobs.PushBack(mob->Handle());
  // 7.
  StartMobAi(*mob, *this, GetInnerAreaEntity() != nullptr);
  return mob;
}

void MobFightArea::RemoveMobs() {
  for (EntityHandle& h : m_mobs) {
    if (EngineEntity* e = Resolve(h)) {
      if (!e->IsRemoved()) e->Remove();
    }
    // The entry is blanked but not erased. It counts as living until the next Update, which finds
    // it gone, counts it as lost and can start the refresh.
    h = kNoEntityHandle;
  }
}

// Frees up to count mobs over all areas together and returns how many were removed, which is fewer
// when the empty areas run out. Whether an area is empty comes from its last Update.
i32 MobFightArea::RemoveMobsFromEmptyAreas(i32 count) {
  if (count <= 0) return 0;
  i32 removed = 0;
  for (MobFightArea* area : All()) {
    if (area->m_playersNear) continue;
    for (EntityHandle h : area->m_mobs) {
      EngineEntity* e = Resolve(h);
      // Skips mobs already removed or dead, so they do not use up the count. It also rules out
      // null for the lines below. The handle stays in the list, and the area's Update counts the
      // mob as lost.
      if (IsGone(e)) continue;
      CORE_LOG(LOG_INFO, "Mob '%s' removed because no more empty rooms for mobs.", NameText(*e));
      e->Remove();
      if (++removed >= count) return removed;
    }
  }
  return removed;
}


