/*
 * Decides whether an entity shows on an observer's radar and keeps the detection state behind that
 * answer. `RadarVisionList::Update` walks the vision components around one observer, stamps
 * `visibleUntil` on what it detects and merges some of those targets into the observer's own list.
 * `IsEntityVisibleOnRadar` later reads both: scene flag and auras first, then the component's
 * rule, which looks at the time stamp, the observer's list or the lists of friendly cars. The
 * stamp is shared by all observers, while a list belongs to one. Both have a compact network form
 * that carries no expiry times.
 */
#include "Game/Entity/RadarVision.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"

u32 RadarVisionComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind RadarVisionComponent::s_kind = RadarVisionComponentType::Describe("RadarVisionComponent");

namespace {
// Indexed by the `RadarVisionType` value, so the order here must follow the enum; `ReadVisionType`
// turns a matching index straight into a type.
constexpr const char* kVisionNames[8] = {"vision_always", "vision_ally",   "vision_by_any_enemy", "vision_discover",
                                         "vision_direct", "vision_shared", "vision_none",         "vision_default"};
constexpr f64 kDiscoverTime = 3600.0;
constexpr f64 kSeenTime = 1.0;
// The sight answer taken when no sight test is installed: blocked.
constexpr u32 kNoLineOfSight = 1;

// A null pointer is simply not a base entity, so callers can pass an optional observer.
bool IsBase(const EngineEntity* e) { return e && e->IsA(BaseEntity::s_class); }
bool Friends(const EngineEntity* a, const EngineEntity* b) {
  return IsBase(a) && IsBase(b) && GetEntitiesRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Friend);
}
// Reads the flags without a null test; `Update` calls it after `IsBase` has rejected null.
bool DeadOrRemoved(const EngineEntity* e) { return (e->m_stateFlags & (ENTITY_DEAD | ENTITY_REMOVED)) != 0; }

// Null when there is no car, no hook, or the hook refuses the entity, so callers need one test for
// all of these.
RadarVisionList* ListOf(const EngineEntity* car) {
  RadarCarInfo info;
  if (!car || !Gameplay().radarCar || !Gameplay().radarCar(car, &info)) return nullptr;
  return info.list;
}
bool IsCar(const EngineEntity* e, RadarCarInfo* info) {
  return e && Gameplay().radarCar && Gameplay().radarCar(e, info);
}
f32 SquaredDistance(const Vec3& a, const Vec3& b) {
  const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

// A console variable of the rules by name; the given default when it is absent.
f32 NumberVariable(const char* name, f32 fallback) {
  CVar* v = CVar::Find(StringView(name));
  if (!v) return fallback;
  // A variable of another type than float or int counts as absent and gives the fallback.
  if (v->Type() == CVAR_FLOAT) return v->Float();
  if (v->Type() == CVAR_INT) return static_cast<f32>(v->Int());
  return fallback;
}

struct CarSearch {
  const EngineEntity* observer;
  EntityHandle target;
  i32 type;
  bool found = false;
};

// Looks for a living friend of the observer whose list holds the target. The result goes out
// through `found`; the return value stays true until there is a match.
bool VisitDiscover(EngineEntity* car, void* context) {
  CarSearch& s = *static_cast<CarSearch*>(context);
  if (car->m_stateFlags & ENTITY_DEAD) return true;
  if (!Friends(s.observer, car)) return true;
  const RadarVisionList* list = ListOf(car);
  if (list && list->Holds(s.target)) s.found = true;
  return !s.found;
}

bool VisitShared(EngineEntity* car, void* context) {
  CarSearch& s = *static_cast<CarSearch*>(context);
  RadarCarInfo info;
  if (!IsCar(car, &info) || !info.list) return true;
  // The observer's own list counts before the friend, death, layer and distance tests, so those
  // cannot hide what it detects itself.
  if (car == s.observer) {
    if (info.list->Holds(s.target)) s.found = true;
    return !s.found;
  }
  if (!Friends(s.observer, car) || (car->m_stateFlags & ENTITY_DEAD)) return true;
  if ((car->m_layerMask & s.observer->m_layerMask) == 0) return true;
  // The radius belongs to the car whose list is read, not to the observer. The comparison is
  // strict: with a radius of 50, a car exactly 50 away does not share.
  if (!(SquaredDistance(car->GetCenter(), s.observer->GetCenter()) < info.sharingRadius * info.sharingRadius))
    return true;
  if (info.list->Holds(s.target)) s.found = true;
  return !s.found;
}

// Without the car walk hook nobody can hold the target, so the answer is false.
bool AnyCar(const EngineEntity* observer, EntityHandle target, bool (*visit)(EngineEntity*, void*)) {
  if (!Gameplay().forEachCar) return false;
  CarSearch s{observer, target, 0};
  Gameplay().forEachCar(observer->World(), visit, &s);
  return s.found;
}
}  // namespace

const char* RadarVisionTypeName(i32 type) { return type >= 0 && type < 8 ? kVisionNames[type] : ""; }

RadarVisionComponent* RadarVisionComponent::Get(const EngineEntity* entity) {
  return RadarVisionComponentType::Get(entity);
}

RadarVisionComponent* RadarVisionComponent::GetOrAdd(EngineEntity* entity) {
  // An existing component returns before the script table is read, so its current radius factor
  // and times are kept.
  if (RadarVisionComponent* c = Get(entity)) return c;
  RadarVisionComponent* c = RadarVisionComponentType::GetOrAdd(entity);
  f32 coef = 1.0f;
  if (entity->Def() && entity->Def()->scriptTable) entity->Def()->scriptTable->GetFloat("detection_radius_coef", coef);
  // Limits the factor to 0..10: 12 becomes 10 and -1 becomes 0. A NaN fails the comparison and
  // also ends as 0.
  c->detectionRadiusCoef = coef >= 0.0f ? std::min(coef, 10.0f) : 0.0f;
  return c;
}

// Asks about the entity without an observer. Apart from the two fixed types, it holds until game
// time reaches `visibleUntil`.
bool RadarVisionComponent::IsDiscovered() const {
  if (visionType == VISION_NONE) return false;
  if (visionType == VISION_ALWAYS) return true;
  return g_FrameTimer.gameTime < visibleUntil;
}

bool RadarVisionComponent::IsVisibleTo(const EngineEntity* observer) const {
  const f64 now = g_FrameTimer.gameTime;
  const EntityHandle self = entity->Handle();
  if (visionType == VISION_NONE) return false;
  // Friends see the entity under every type except `VISION_NONE`, which has to be tested before
  // this.
  if (observer && Friends(entity, observer)) return true;
  switch (visionType) {
    case VISION_ALLY: {
      // No time stamp helps here: a null observer or one without a list does not see the entity.
      const RadarVisionList* list = ListOf(observer);
      return list && list->Holds(self);
    }
    case VISION_BY_ANY_ENEMY: return now < visibleUntil;
    case VISION_DISCOVER:
      if (!observer) return now < visibleUntil;
      return AnyCar(observer, self, VisitDiscover);
    case VISION_DIRECT: {
      RadarCarInfo info;
      // A car relies on its own list alone, and a car without one sees nothing; other observers,
      // null included, fall back to the shared time stamp.
      if (IsCar(observer, &info)) return info.list && info.list->Holds(self);
      return now < visibleUntil;
    }
    case VISION_SHARED:
      if (!observer) return now < visibleUntil;
      return AnyCar(observer, self, VisitShared);
    // Reached by `VISION_ALWAYS` and `VISION_DEFAULT`, and by a value outside the enum.
    default: return true;
  }
}

void RadarVisionComponent::WriteNetState(BitStreamDelta& stream) const {
  stream.WriteBits(static_cast<u32>(visionType) & 7u, 3);
  // Only the yes or no travels, not the time left; the reader makes up its own expiry.
  stream.WriteBool(g_FrameTimer.gameTime < visibleUntil);
}

bool RadarVisionComponent::ReadNetState(BitStreamDelta& stream) {
  const u32 type = stream.ReadBits(3);
  const bool discovered = stream.ReadBool();
  // Both values are read into locals first, so a failed stream leaves the component as it was.
  // Three bits give 0..7, which needs no range check.
  if (stream.failed) return false;
  visionType = static_cast<i32>(type);
  // The long time keeps a discovered entity visible until a later state clears the bit; 0.0 ends
  // it at once.
  visibleUntil = discovered ? g_FrameTimer.gameTime + kDiscoverTime : 0.0;
  return true;
}

i32 ReadVisionType(EngineEntity* entity, const EntityDef* def, i32 fallback) {
  const char* text = nullptr;
  if (def && def->scriptTable) def->scriptTable->GetString("vision_type", text);
  i32 result = fallback;
  if (text && *text) {
    // -1 marks text that matched no name. It can only arise with a non-null `def`, which is why
    // the error branch may use `def->Name()`.
    result = -1;
    for (i32 i = 0; i < 8; ++i)
      if (std::strcmp(text, kVisionNames[i]) == 0) result = i;
    if (result < 0) {
      const StringView name = def->Name();
      CORE_LOG(LOG_ERROR, "%.*s: unknown vision_type '%s', using fallback mode %s", static_cast<int>(name.len),
               name.ptr, text, RadarVisionTypeName(fallback));
      result = fallback;
    }
  }
  // The fallback is stored too: with no "vision_type" and a fallback of 3, the entity gets a
  // component of type 3. A result of 7 adds none and leaves an existing one untouched.
  if (result != VISION_DEFAULT && entity) RadarVisionComponent::GetOrAdd(entity)->visionType = result;
  return result;
}

bool IsEntityVisibleOnRadar(const EngineEntity* entity, const EngineEntity* observer) {
  if (!entity || (entity->m_sceneFlags & ENTITY_SCENE_HIDDEN)) return false;
  const AuraHolderComponent* holder = AuraHolderComponent::Get(entity);
  // The scene flag has already won over the auras. The visible aura skips the component's rule,
  // unless the hidden aura is present as well; then the rule decides.
  if (AuraHolderComponent::HasAura(holder, kAuraRadarVisible) &&
      !AuraHolderComponent::HasAura(holder, kAuraRadarHidden))
    return true;
  const RadarVisionComponent* c = RadarVisionComponent::Get(entity);
  // An entity without a component has no rule and counts as visible.
  return !c || c->IsVisibleTo(observer);
}

// Ignores `until`: an expired entry still counts until `Update` removes it.
bool RadarVisionList::Holds(EntityHandle handle) const {
  for (const Entry& e : m_entries)
    if (e.handle == handle) return true;
  return false;
}

// Does not look for duplicates; a caller that needs unique handles tests `Holds` first.
bool RadarVisionList::Add(EntityHandle handle, f64 until) {
  if (m_entries.Size() >= kMaxEntries) return false;
  m_entries.PushBack(Entry{handle, until});
  return true;
}

// Works in three steps: collect what is detected now, refresh or drop the old entries against
// those candidates, then append the candidates that matched none. Without a component storage the
// first step finds nothing, but old entries still expire.
void RadarVisionList::Update(EngineEntity* observer, const Vec3& position, f32 farRange, f32 nearRange,
                             f32 closeRange) {
  CORE_CHECK(observer);
  const f64 now = g_FrameTimer.gameTime;
  struct Candidate {
    EntityHandle handle;
    bool discover;
  };
  Candidate candidates[kMaxCandidates];
  u32 candidateCount = 0;
  const GameplayHooks& hooks = Gameplay();
  RadarCarInfo observerInfo;
  const bool observerIsCar = IsCar(observer, &observerInfo);
  const f32 afterShot = NumberVariable("car_visibleAfterShot", 2.0f);

  auto* storage = RadarVisionComponentType::StorageOf(observer);
  if (storage) {
    for (RadarVisionComponent* s : storage->Records()) {
      EngineEntity* o = s->entity;
      if (!IsBase(o) || o == observer || DeadOrRemoved(o)) continue;
      if ((o->m_layerMask & observer->m_layerMask) == 0) continue;
      // The answers for these two types never read a list or a time stamp, so detecting them would
      // change nothing.
      if (s->visionType == VISION_ALWAYS || s->visionType == VISION_NONE) continue;
      if (Friends(observer, o)) continue;
      if (AuraHolderComponent::HasAura(AuraHolderComponent::Get(o), kAuraRadarHidden)) continue;
      const Vec3 q = o->GetCenter();
      const f32 d2 = SquaredDistance(position, q);
      const f32 k = s->detectionRadiusCoef;
      bool close = false, lineOfSight = false, detected = false;
      f32 nearR = 0.0f, farR = 0.0f;
      bool rangeTest = false;
      RadarCarInfo info;
      if (IsCar(o, &info)) {
        if (info.stealthed) continue;
        // The clamp matters because the radius is squared below: a negative one would turn into a
        // real range. With k 0.5, `nearRange` 100 and a reduction of 10 the radius is 40; with a
        // reduction of 60 it is 0, not -10.
        nearR = std::max(k * nearRange - info.rangeReduction, 0.0f);
        farR = std::max(k * farRange - info.rangeReduction, 0.0f);
        rangeTest = true;
      } else if (hooks.radarCloseRangeOnly && hooks.radarCloseRangeOnly(o)) {
        if (!(d2 <= closeRange * closeRange)) continue;
        close = lineOfSight = true;
      } else if (s->visionType == VISION_ALLY) {
        // Outside the branches above, this type is detected only by a car whose detector covers
        // the spot; range plays no part.
        if (!observerIsCar || !hooks.radarDetectorCovers || !hooks.radarDetectorCovers(observer, q)) continue;
        close = lineOfSight = true;
      } else {
        nearR = k * nearRange;
        farR = k * farRange;
        rangeTest = true;
      }
      if (rangeTest) {
        // Inside the near radius no sight test is needed; between near and far the target must
        // also pass the one below.
        if (d2 <= nearR * nearR)
          detected = true;
        else if (d2 <= farR * farR)
          lineOfSight = true;
        else
          continue;
      }
      if (lineOfSight) {
        // Without a sight test nothing is seen through it: walls would not hide anyone.
        const u32 answer = hooks.lineOfSight ? hooks.lineOfSight(observer, o) : kNoLineOfSight;
        if (answer == 0)
          detected = true;
        else if (answer == 2)
          detected = std::max(now - s->lastShotTime, 0.0) < static_cast<f64>(afterShot);
      }
      if (!detected) continue;
      const bool discover = s->visionType == VISION_DISCOVER;
      // Stamped before the candidate limit is tested, so a target that finds no room among the
      // candidates still counts as seen by time.
      s->visibleUntil = now + (discover ? kDiscoverTime : kSeenTime);
      const bool listed = discover || s->visionType == VISION_DIRECT || s->visionType == VISION_SHARED || close;
      if (listed && candidateCount < kMaxCandidates) candidates[candidateCount++] = Candidate{o->Handle(), discover};
    }
  }

  // `EraseSwap` fills slot `i` with another entry, so `i` advances only when the entry stays.
  for (u32 i = 0; i < m_entries.Size();) {
    Entry& e = m_entries[i];
    if (!EntityIdTable::Get(e.handle)) {
      m_entries.EraseSwap(i);
      continue;
    }
    u32 c = 0;
    while (c < candidateCount && candidates[c].handle != e.handle) ++c;
    if (c < candidateCount) {
      // Takes the matched candidate out by moving the last one into its place. What remains
      // afterwards is new, which keeps handles from being appended twice.
      candidates[c] = candidates[--candidateCount];
      // Extends the entry only when less than 1.0 is left, so a new sighting never shortens a long
      // discovery: with 3000 left it stays, with 0.4 left it becomes 1.0.
      if (e.until - now < 1.0) e.until = now + 1.0;
      ++i;
    } else if (e.until <= now) {
      m_entries.EraseSwap(i);
    } else {
      ++i;
    }
  }

  for (u32 c = 0; c < candidateCount; ++c) {
    if (m_entries.Size() >= kMaxEntries) {
      CORE_LOG(LOG_ERROR, "RadarVisionList overflow");
      if (NumberVariable("Game.RadarVisionList.DebugOverflow", 0.0f) != 0.0f) {
        const StringView name = observer->GetName();
        CORE_LOG(LOG_INFO, "RadarVisionList.owner: '%.*s'", static_cast<int>(name.len), name.ptr);
        CORE_LOG(LOG_INFO, "RadarVisionList.m_list:");
        for (const Entry& e : m_entries) {
          const EngineEntity* listed = EntityIdTable::Get(e.handle);
          const StringView n = listed ? listed->GetName() : StringView("<Invalid ptr>");
          CORE_LOG(LOG_INFO, "'%.*s'", static_cast<int>(n.len), n.ptr);
        }
      }
      // The list cannot gain room in this loop, so the remaining candidates are dropped after one
      // error.
      break;
    }
    m_entries.PushBack(Entry{candidates[c].handle, now + (candidates[c].discover ? kDiscoverTime : kSeenTime)});
  }
}

void RadarVisionList::WriteNetState(BitStreamDelta& stream) const {
  // Rounds up to a multiple of 4: 5 entries give 8, and 64 stays 64, so the count never passes the
  // reader's limit.
  const u32 n = (m_entries.Size() + 3u) & ~3u;
  stream.WriteU8Sticky(static_cast<u8>(n));
  for (const Entry& e : m_entries) {
    const EngineEntity* entity = EntityIdTable::Get(e.handle);
    const u32 id = entity ? entity->NetworkId() : kNoNetworkId;
    stream.WriteVarUInt32(id + 1u);  // no network id travels as 0, like a filler
  }
  for (u32 i = m_entries.Size(); i < n; ++i) stream.WriteVarUInt32(0);
}

bool RadarVisionList::ReadNetState(BitStreamDelta& stream) {
  const u32 n = stream.ReadU8Sticky();
  if (stream.failed) return false;
  if (n > kMaxEntries) {
    CORE_LOG(LOG_ERROR, "RadarVisionList::ReadNetState: %u entries, at most %u", n, kMaxEntries);
    stream.failed = true;
    return false;
  }
  u32 values[kMaxEntries];
  for (u32 i = 0; i < n; ++i) {
    values[i] = stream.ReadVarUInt32();
    if (stream.failed) return false;
  }
  // Cleared only after every value has been read, so a broken stream cannot leave half a list.
  m_entries.Clear();
  for (u32 i = 0; i < n; ++i) {
    if (values[i] == 0) continue;
    EngineEntity* e = EntityList::GetByNetworkId(values[i] - 1u);
    // Ids that resolve to no base entity here are skipped, so the list can be shorter than the
    // count sent. The expiry of 0.0 does not affect `Holds`, but an `Update` that fails to detect
    // the entity drops the entry.
    if (IsBase(e)) m_entries.PushBack(Entry{e->Handle(), 0.0});
  }
  return true;
}
