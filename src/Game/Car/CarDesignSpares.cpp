#include "Game/Car/CarDesignSpares.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <new>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ClassRegistry/ClassRoom.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/ConvexHullData.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Projectile/ShotRoom.h"

namespace CarDesignSpares {
namespace {
constexpr size_t kLineBytes = 64;
constexpr u32 kLineSizes = VehicleInternal::LineDrawTally::kSizes;

// A car being measured (a design's first, or one of the first wave): what its builds held, summed over
// its first think (a replica's: the thinks its parts arrive in, until all have arrived) and the
// structure refreshes meanwhile. A car that went meanwhile is dropped when the next one is listed.
struct BuiltCar {
  EntityHandle car = 0;
  u64 key = 0;
  bool measuring = false;
  i32 held[kLineSizes] = {};
  u32 peak[kLineSizes] = {};
  i32 hullsHeld = 0;  // hull records, alike
  u32 hullsPeak = 0;
};

// The most one car of any design built so far holds of a thing: a class, a scene's poses of one size,
// line blocks of one size, hull records. The room is that many times the cars bound, so a later design
// with fewer of them makes none.
struct PerCar {
  const void* what;
  u32 size;  // bones of a pose, lines of a block; 0 for a class
  u32 most;
  u32 made = 0;  // line blocks: the room made so far
};

// Never torn down: what the room was made for stays with the pools until the process ends.
struct Table {
  std::vector<u64> designs;  // those whose first build made the room
  std::vector<BuiltCar> cars;
  u32 listed = 0;  // cars measured, or being measured
  bool wreckSeen = false;  // the first wave is over
  std::vector<PerCar> perCar;
};
Table& State() {
  alignas(Table) static unsigned char storage[sizeof(Table)];
  static Table* table = new (storage) Table();
  return *table;
}

// Tags of the things that are neither a class nor a scene.
constexpr char kLineBlocks = 0, kHullRecords = 0;

PerCar& Entry(const void* what, u32 size) {
  for (PerCar& p : State().perCar)
    if (p.what == what && p.size == size) return p;
  return State().perCar.emplace_back(PerCar{what, size, 0});
}
u32 Grow(const void* what, u32 size, u32 count) {
  PerCar& p = Entry(what, size);
  return p.most = std::max(p.most, count);
}

bool Measured(u64 key) { return std::find(State().designs.begin(), State().designs.end(), key) != State().designs.end(); }
// A car of a design not measured yet is, and so is every car of the first wave (one a player, before
// any car became a wreck): what one car holds by its first frames differs with the order its parts and
// their shapes come in, so the room takes the most any of them held. Later cars of a measured design
// are not (their measure would make room mid-battle).
bool ToMeasure(u64 key, u32 players) {
  return key && (!Measured(key) || (!State().wreckSeen && State().listed < players));
}

struct Hash {
  u64 h = 1469598103934665603ull;
  void Add(u64 v) {
    for (u32 i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFFu;
      h *= 1099511628211ull;
    }
  }
  void Add(f32 f) {
    u32 bits = 0;
    static_assert(sizeof bits == sizeof f);
    __builtin_memcpy(&bits, &f, sizeof bits);
    Add(static_cast<u64>(bits));
  }
  void Add(const CarDesignPlacement& p) {
    Add(p.position.x);
    Add(p.position.y);
    Add(p.position.z);
    Add(static_cast<u64>(static_cast<u32>(p.orientation)));
    Add(static_cast<u64>(p.mirrored));
  }
};
}  // namespace

u64 KeyOf(const CarDesignLayout& design) {
  Hash h;
  h.Add(static_cast<u64>(design.chassisName));
  h.Add(design.chassis);
  h.Add(static_cast<u64>(design.designType));
  h.Add(static_cast<u64>(design.parts.Size()));
  for (const CarDesignPartEntry& p : design.parts) {
    h.Add(static_cast<u64>(p.defName));
    h.Add(p.placement);
    h.Add(static_cast<u64>(p.parentIndex) | static_cast<u64>(p.parentSocketType) << 8 |
          static_cast<u64>(p.parentSocketIndex) << 16 | static_cast<u64>(p.present) << 24);
  }
  // 0 stands for "no design".
  return h.h ? h.h : 1;
}

namespace {
BuiltCar* Listed(const Car& car) {
  for (BuiltCar& b : State().cars)
    if (b.car == car.Handle()) return &b;
  return nullptr;
}

u32 HullCount(const Car& car) {
  u32 n = 0;
  for (const CarShapeRecord& r : car.ShapeRecords()) n += r.hull ? 1u : 0u;
  return n;
}

const btCompoundShape* BodyCompound(const Car& car) {
  const IVehiclePhysics* v = car.Vehicle();
  const btCollisionObject* o = v && v->body ? v->body->CollisionObject() : nullptr;
  const btCollisionShape* shape = o ? o->getCollisionShape() : nullptr;
  return shape && shape->isCompound() ? static_cast<const btCompoundShape*>(shape) : nullptr;
}

// The room for the cars bound: what KeepRoomFor makes, and line blocks as `peaks` counts one build
// held at once of each size, and `hulls` hull records (at least the car's own).
struct RoomSums {
  size_t classBytes = 0;
  u32 poses = 0;
};
RoomSums KeepClassAndPoseRoom(const Car& car, u32 cars);

void MakeRoom(const Car& car, u32 players, const u32* peaks, u32 hulls) {
  const u32 cars = CarsBound(players);
  if (cars == 0) return;
  const RoomSums made = KeepClassAndPoseRoom(car, cars);
  size_t bytes = 0;
  if (peaks)
    for (u32 lines = 1; lines <= kLineSizes; ++lines) {
      if (peaks[lines - 1] == 0) continue;
      PerCar& p = Entry(&kLineBlocks, lines);
      p.most = std::max(p.most, peaks[lines - 1]);
      // Made once for a count: the blocks the cars measured meanwhile hold are theirs.
      if (p.most * cars > p.made) {
        p.made = p.most * cars;
        VehicleInternal::KeepLineBlocks(lines, p.made);
      }
    }
  for (const PerCar& p : State().perCar)
    if (p.what == &kLineBlocks) bytes += size_t(p.made) * p.size * kLineBytes;
  // Hull records with room for the largest of the car's hulls.
  u32 points = 0, reduced = 0, ids = 0;
  for (const CarShapeRecord& r : car.ShapeRecords()) {
    if (!r.hull) continue;
    points = std::max(points, r.hull->points.Capacity());
    reduced = std::max(reduced, r.hull->reducedPoints.Capacity());
    ids = std::max(ids, r.hull->partIds.Capacity());
  }
  const u32 records = Grow(&kHullRecords, 0, std::max(hulls, HullCount(car))) * cars;
  if (records) ConvexHullData::KeepRoom(records, points, reduced, ids);
  if (const btCompoundShape* compound = BodyCompound(car)) ConvexHullData::KeepCompoundRoom(*compound, cars);
  // Once for each room that grew (the first wave's cars measure alike).
  static size_t s_logged = 0;
  const size_t total = made.classBytes + bytes + ConvexHullData::RoomMade();
  if (total == s_logged) return;
  s_logged = total;
  CORE_LOG(LOG_INFO,
           "Car room for %u cars (%u players): %zu KB of classes, %u poses, %u hull records of %u points, %zu KB of "
           "line blocks",
           cars, players, made.classBytes / 1024, made.poses, ConvexHullData::RoomMade(), points, bytes / 1024);
}
}  // namespace

// The rules' player slots, bots' included.
constexpr u32 kPlayerSlots = 32;

u32 BattlePlayers() {
  if (!Gameplay().playerInUse) return 0;
  u32 n = 0;
  for (u32 slot = 0; slot < kPlayerSlots; ++slot) n += Gameplay().playerInUse(static_cast<i32>(slot)) ? 1u : 0u;
  return n;
}

void KeepRoomFor(const Car& car, u32 players) { MakeRoom(car, players, nullptr, 0); }

namespace {
RoomSums KeepClassAndPoseRoom(const Car& car, u32 cars) {
  RoomSums made;
  // This car's class and its parts' by class, and its poses (the car's own and its parts') by bone count.
  struct Count {
    const void* what;
    u32 bones;
    u32 n;
  };
  // Kept from call to call: a later car's count takes no block.
  static std::vector<Count>* s_counts = new std::vector<Count>();
  std::vector<Count>& counts = *s_counts;
  counts.clear();
  auto add = [&](const void* what, u32 bones) {
    for (Count& c : counts)
      if (c.what == what && c.bones == bones) return void(++c.n);
    counts.push_back(Count{what, bones, 1});
  };
  if (const ClassDescriptor* cd = car.GetClass()) add(cd, 0);
  Scene* scene = car.GetScene();
  if (scene) add(scene, static_cast<u32>(std::max(car.PoseBoneCount(), 1)));
  for (u32 i = 0; i < car.PartCount(); ++i) {
    const CarPart* part = car.PartAt(i);
    if (!part) continue;
    if (const ClassDescriptor* cd = part->GetClass()) add(cd, 0);
    if (scene) add(scene, static_cast<u32>(std::max(part->PoseBoneCount(), 1)));
  }
  for (const Count& c : counts) {
    const u32 most = Grow(c.what, c.bones, c.n) * cars;
    if (c.bones == 0) {
      auto& cd = *const_cast<ClassDescriptor*>(static_cast<const ClassDescriptor*>(c.what));
      Rtti::KeepRoom(cd, most);
      made.classBytes += size_t(most) * cd.objectSize;
    } else {
      shotroom::KeepPoses(*scene, c.bones, most, shotroom::kCarPoses);
      made.poses += most;
    }
  }
  return made;
}
}  // namespace

namespace {
void List(const Car& car, u64 key) {
  std::vector<BuiltCar>& cars = State().cars;
  std::erase_if(cars, [&](const BuiltCar& b) {
    const EngineEntity* e = EntityIdTable::Get(b.car);
    return b.car == car.Handle() || !e || e->IsRemoved() || !b.measuring;
  });
  cars.push_back(BuiltCar{car.Handle(), key, true});
  ++State().listed;
}
}  // namespace

bool Measuring(const Car& car) {
  for (const BuiltCar& b : State().cars)
    if (b.car == car.Handle()) return b.measuring;
  return false;
}

void NoteReplica(const Car& car, u64 key) {
  // A server's car is listed by its build (AfterBuild), if its design is to be measured.
  if (car.IsReplica() && ToMeasure(key, BattlePlayers())) List(car, key);
}

namespace {
// Adds one step's counts to what the car held before it.
void AddLines(BuiltCar& b, const VehicleInternal::LineDrawTally& tally) {
  for (u32 lines = 1; lines <= kLineSizes; ++lines) {
    const i32 before = b.held[lines - 1];
    const i32 most = before + static_cast<i32>(tally.Peak(lines));
    if (most > 0 && static_cast<u32>(most) > b.peak[lines - 1]) b.peak[lines - 1] = static_cast<u32>(most);
    b.held[lines - 1] = before + tally.Held(lines);
  }
}
}  // namespace

void AddReplicaLists(const Car& car, const VehicleInternal::LineDrawTally& tally) {
  if (BuiltCar* b = Listed(car); b && b->measuring) AddLines(*b, tally);
}

void AfterBuildStep(const Car& car, const VehicleInternal::LineDrawTally& tally, const ConvexHullData::Tally& hulls,
                    bool allPartsArrived) {
  BuiltCar* b = Listed(car);
  if (!b || !b->measuring) return;
  AddLines(*b, tally);
  // A later step may build a hull again: the new record is taken before the old one goes back.
  const i32 most = b->hullsHeld + static_cast<i32>(hulls.Peak());
  if (most > 0 && static_cast<u32>(most) > b->hullsPeak) b->hullsPeak = static_cast<u32>(most);
  b->hullsHeld += hulls.Held();
  if (!allPartsArrived) return;
  b->measuring = false;
  if (!Measured(b->key)) State().designs.push_back(b->key);
  MakeRoom(car, BattlePlayers(), b->peak, b->hullsPeak);
}

void OnWreck() { State().wreckSeen = true; }

void AfterBuild(u64 key, const VehicleInternal::LineDrawTally& tally, const Car& car) {
  if (!ToMeasure(key, BattlePlayers())) return;
  // Its first think sizes the lists of its first frames (hit shapes, contacts, effects): the room is
  // made once that is counted too.
  List(car, key);
  BuiltCar& b = State().cars.back();
  AddLines(b, tally);
  b.hullsHeld = static_cast<i32>(HullCount(car));
  b.hullsPeak = HullCount(car);
}

bool RoomMadeFor(u64 key) { return Measured(key); }

void Reset() {
  State().listed = 0;
  State().wreckSeen = false;
  State().designs.clear();
  State().cars.clear();
  State().perCar.clear();
}
}  // namespace CarDesignSpares
