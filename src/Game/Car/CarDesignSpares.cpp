#include "Game/Car/CarDesignSpares.h"

#include <algorithm>
#include <new>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ClassRegistry/ClassRoom.h"
#include "Engine/VehiclePhysics/ConvexHullData.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Projectile/ShotRoom.h"

namespace CarDesignSpares {
namespace {
constexpr size_t kLineBytes = 64;

struct Spare {
  u64 key = 0;
  bool armed = false;
  bool spent = false;
  std::vector<void*> blocks;  // line blocks ...
  std::vector<u32> blockLines;  // ... and their sizes in lines
  std::vector<ConvexHullData*> hulls;
  std::vector<void*> shapeBlocks;  // one for each hull's shape
};

// The built cars' designs, for their deaths; a car that went without a wreck is dropped when the next
// car is listed, so the list holds about the cars alive.
struct BuiltCar {
  EntityHandle car = 0;
  u64 key = 0;
  // A replica whose design has no spare yet: what its builds held, summed over the frames its parts
  // arrive in, until all have arrived.
  bool measuring = false;
  i32 held[VehicleInternal::LineDrawTally::kSizes] = {};
  u32 peak[VehicleInternal::LineDrawTally::kSizes] = {};
  i32 hullsHeld = 0;  // hull records, alike
  u32 hullsPeak = 0;
};

// Never torn down: the spares' blocks stay reachable until the process ends, as the pools' own do.
struct Table {
  std::vector<Spare> spares;
  std::vector<BuiltCar> cars;
};
Table& State() {
  alignas(Table) static unsigned char storage[sizeof(Table)];
  static Table* table = new (storage) Table();
  return *table;
}
std::vector<Spare>& Spares() { return State().spares; }

Spare* Find(u64 key) {
  for (Spare& s : Spares())
    if (s.key == key) return &s;
  return nullptr;
}

void FreeHeld(Spare& s) {
  for (size_t i = 0; i < s.blocks.size(); ++i)
    VehicleInternal::LineFree(s.blocks[i], s.blockLines[i] * kLineBytes, kLineBytes);
  for (ConvexHullData* h : s.hulls) ConvexHullData::Release(h);
  for (void* block : s.shapeBlocks) ConvexHullData::GiveShapeBlock(block);
  s.blocks.clear();
  s.blockLines.clear();
  s.hulls.clear();
  s.shapeBlocks.clear();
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

// As many blocks of each size as `peaks` says were held at once, and `hulls` hull records with room for
// the largest of the car's hulls.
void MakeSpare(u64 key, const u32 (&peaks)[VehicleInternal::LineDrawTally::kSizes], u32 hulls, const Car& car) {
  Spare& s = Spares().emplace_back();
  s.key = key;
  for (u32 lines = 1; lines <= VehicleInternal::LineDrawTally::kSizes; ++lines)
    for (u32 i = 0; i < peaks[lines - 1]; ++i) {
      s.blocks.push_back(VehicleInternal::LineAllocate(lines * kLineBytes, kLineBytes));
      s.blockLines.push_back(lines);
    }
  u32 points = 0, reduced = 0, ids = 0;
  for (const CarShapeRecord& r : car.ShapeRecords()) {
    if (!r.hull) continue;
    points = std::max(points, r.hull->points.Capacity());
    reduced = std::max(reduced, r.hull->reducedPoints.Capacity());
    ids = std::max(ids, r.hull->partIds.Capacity());
  }
  for (u32 i = 0; i < hulls; ++i) {
    s.shapeBlocks.push_back(ConvexHullData::HoldShapeBlock());
    ConvexHullData* h = new ConvexHullData();
    h->points.Reserve(points);
    h->reducedPoints.Reserve(reduced);
    h->partIds.Reserve(ids);
    s.hulls.push_back(h);
  }
}
}  // namespace

namespace {
// The most one car of any design built so far holds of a class, or of a scene's poses of one size: the
// room is that many times the battle's players, so a later design with fewer of them makes none.
struct PerCar {
  const void* what;  // a class, or a scene
  u32 bones;         // 0 for a class
  u32 most;
};
std::vector<PerCar>& PerCars() {
  static std::vector<PerCar>* s = new std::vector<PerCar>();
  return *s;
}

u32 Grow(const void* what, u32 bones, u32 count) {
  for (PerCar& p : PerCars())
    if (p.what == what && p.bones == bones) return p.most = std::max(p.most, count);
  PerCars().push_back(PerCar{what, bones, count});
  return count;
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

void KeepRoomFor(const Car& car, u32 players) {
  if (players == 0) return;
  // This car's class and its parts' by class, and its poses (the car's own and its parts') by bone count.
  struct Count {
    const void* what;
    u32 bones;
    u32 n;
  };
  std::vector<Count> counts;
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
    const u32 most = Grow(c.what, c.bones, c.n) * players;
    if (c.bones == 0)
      Rtti::KeepRoom(*const_cast<ClassDescriptor*>(static_cast<const ClassDescriptor*>(c.what)), most);
    else
      shotroom::KeepPoses(*scene, c.bones, most, shotroom::kCarPoses);
  }
}

void NoteCar(const Car& car, u64 key) {
  std::vector<BuiltCar>& cars = State().cars;
  std::erase_if(cars, [&](const BuiltCar& b) {
    const EngineEntity* e = EntityIdTable::Get(b.car);
    return b.car == car.Handle() || !e || e->IsRemoved();
  });
  if (key) cars.push_back(BuiltCar{car.Handle(), key});
}

void NoteReplica(const Car& car, u64 key) {
  if (!key || !car.IsReplica()) return;
  // Its parts follow over the next snapshots: an armed spare waits in the pools for their builds.
  BeforeBuild(key);
  NoteCar(car, key);
  if (!Find(key)) State().cars.back().measuring = true;
}

namespace {
// Adds one step's counts to what the replica held before it.
void AddLines(BuiltCar& b, const VehicleInternal::LineDrawTally& tally) {
  for (u32 lines = 1; lines <= VehicleInternal::LineDrawTally::kSizes; ++lines) {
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

void AfterReplicaBuild(const Car& car, const VehicleInternal::LineDrawTally& tally, const ConvexHullData::Tally& hulls,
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
  // Another replica of the design may have finished first.
  if (!Find(b->key)) {
    MakeSpare(b->key, b->peak, std::max(b->hullsPeak, HullCount(car)), car);
    KeepRoomFor(car, BattlePlayers());
  }
}

void OnWreck(const Car& car) {
  std::vector<BuiltCar>& cars = State().cars;
  for (size_t i = 0; i < cars.size(); ++i) {
    if (cars[i].car != car.Handle()) continue;
    OnWreck(cars[i].key);
    cars.erase(cars.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void BeforeBuild(u64 key) {
  Spare* s = key ? Find(key) : nullptr;
  if (!s || !s->armed || s->spent) return;
  // Given back last, so this build's next takes are these.
  FreeHeld(*s);
  s->armed = false;
  s->spent = true;
}

void AfterBuild(u64 key, const VehicleInternal::LineDrawTally& tally, const Car& car) {
  if (!key || Find(key)) return;
  // Read before taking the blocks, which the tally (still running) counts too.
  u32 peaks[VehicleInternal::LineDrawTally::kSizes];
  for (u32 lines = 1; lines <= VehicleInternal::LineDrawTally::kSizes; ++lines) peaks[lines - 1] = tally.Peak(lines);
  MakeSpare(key, peaks, HullCount(car), car);
  KeepRoomFor(car, BattlePlayers());
}

void OnWreck(u64 key) {
  if (Spare* s = key ? Find(key) : nullptr; s && !s->spent) s->armed = true;
}

Held HeldFor(u64 key) {
  Held out;
  if (const Spare* s = Find(key)) {
    out.made = true;
    out.armed = s->armed;
    out.spent = s->spent;
    out.lineBlocks = static_cast<u32>(s->blocks.size());
    out.hulls = static_cast<u32>(s->hulls.size());
  }
  return out;
}

void Reset() {
  for (Spare& s : Spares()) FreeHeld(s);
  Spares().clear();
  State().cars.clear();
  PerCars().clear();
}
}  // namespace CarDesignSpares
