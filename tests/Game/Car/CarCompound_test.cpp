// The car's compound from its parts: which parts share a hull, which get hulls of their own on which
// body, where translated masses go, how a leaving part regroups its hull and the sub-part bodies.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <vector>

#include "CarTestSupport.h"
#include "Core/ClassRegistry/ClassRoom.h"
#include "Core/Memory/RecyclingAllocator.h"
#include "Game/Car/CarDesignSpares.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/GameplayHooks.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Game/Car/MultiPartComponent.h"
#include "Engine/VehiclePhysics/ConvexHullData.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"

namespace Game_Car_CarCompound_test {
namespace carcompound_test {

using car_test::CarFixture;

// The hulls a car built, as the tests of record reuse compare a car with the next of its design.
struct Hull {
  u32 parts, points;
  f32 mass;
  btVector3 lo, hi;
};
std::vector<Hull> HullsOf(const Car& car) {
  std::vector<Hull> out;
  for (const CarShapeRecord& r : car.ShapeRecords())
    out.push_back(Hull{r.hull->partIds.Size(), r.hull->points.Size(), r.hull->mass, r.hull->boundsMin,
                       r.hull->boundsMax});
  return out;
}
// The same parts, points and mass in each hull, and the same bounds where `bounds` (cars built in the
// same place).
void ExpectSameHulls(const std::vector<Hull>& built, const std::vector<Hull>& again, bool bounds) {
  ASSERT_EQ(again.size(), built.size());
  for (size_t i = 0; i < built.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(again[i].parts, built[i].parts);
    EXPECT_EQ(again[i].points, built[i].points);
    EXPECT_FLOAT_EQ(again[i].mass, built[i].mass);
    if (bounds) {
      EXPECT_EQ(again[i].lo, built[i].lo);
      EXPECT_EQ(again[i].hi, built[i].hi);
    }
  }
}

void AddDesignPart(CarDesignLayout& design, const char* def, const Vec3& at) {
  CarDesignPartEntry p;
  p.defName = NameTable::Intern(def);
  p.placement.position = at;
  design.parts.PushBack(p);
}
// The four-wheeled test car of the design tests: a cabin, two steering wheels in front, two behind.
CarDesignLayout FourWheelDesign() {
  CarDesignLayout design;
  design.chassisName = NameTable::Intern("TestCar");
  AddDesignPart(design, "TestCabin", Vec3(0, 0, 0));
  const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
  for (u32 i = 0; i < 4; ++i) AddDesignPart(design, i < 2 ? "TestSteering" : "TestWheel", spots[i]);
  return design;
}

// Box models built in code, kept for the test's life.
class CarCompound : public CarFixture {
 protected:
  // A model of boxes (centre, half extents, shape flags) with no bones.
  RenderModel* BoxModel(std::initializer_list<std::tuple<Vec3, Vec3, u32>> boxes) {
    test::CollisionChunkWriter w;
    for (const auto& [centre, half, flags] : boxes) {
      test::ChunkShape box;
      box.m_type = kCollisionBox;
      box.m_position = centre;
      box.m_filterMask = flags;
      box.m_params[0] = half.x;
      box.m_params[1] = half.y;
      box.m_params[2] = half.z;
      w.AddShape(box);
    }
    m_collisions.push_back(test::LoadModel(w.Build(21), "boxes"));
    auto model = std::make_unique<RenderModel>();
    model->collision = m_collisions.back().get();
    m_models.push_back(std::move(model));
    return m_models.back().get();
  }
  // A bare car (chassis only: the 2 × 0.8 × 4 m box from y 0.6 to 1.4) at `at`.
  Car* Bare(const Vec3& at, u32 spawnFlags = 0) {
    Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
    if (car) car->m_spawnFlags = spawnFlags;
    return car;
  }
  // A lid over the whole chassis, `gap` above its top: merging it leaves 8 × gap m³ of empty box.
  EngineEntity* Lid(Car* car, f32 gap, const char* def = "Decor") {
    RenderModel* lid = BoxModel({{Vec3(), Vec3(1, 0.1f, 2), 0u}});
    EngineEntity* part = Make(def, At(car->GetTransform().position + Vec3(0, 1.4f + gap + 0.1f, 0)), lid);
    EXPECT_TRUE(car->AddPart(part));
    return part;
  }
  static i32 Id(const EngineEntity* e) { return static_cast<i32>(e->Handle()); }
  static bool Holds(const CarShapeRecord& r, i32 id) {
    for (u32 p : r.hull->partIds)
      if (static_cast<i32>(p) == id) return true;
    return false;
  }
  static f32 BodyMass(const Car& car) {
    const btRigidBody* body = btRigidBody::upcast(car.Vehicle()->body->CollisionObject());
    return body->getInvMass() > 0.0f ? 1.0f / body->getInvMass() : 0.0f;
  }

  std::vector<test::ModelPtr> m_collisions;
  std::vector<std::unique_ptr<RenderModel>> m_models;
};

TEST_F(CarCompound, APartJoinsTheChassisHullWhileTheMergeLeavesLessThanTheThreshold) {
  StartYard();
  struct Case {
    f32 gap;
    u32 spawnFlags;
    bool joins;
  };
  // 0.19 and 0.21 m³ of empty box around the 0.2 threshold; a car with spawn flag bit 0 merges up to 100.
  const Case cases[] = {{0.02375f, 0, true}, {0.02625f, 0, false}, {1.0f, 0, false}, {1.0f, 1, true}};
  f32 x = 0.0f;
  for (const Case& c : cases) {
    Car* car = Bare(Vec3(x, 10, 0), c.spawnFlags);
    x += 12.0f;
    ASSERT_NE(car, nullptr);
    EngineEntity* lid = Lid(car, c.gap);
    InitPhysics(car);
    ASSERT_NE(car->Vehicle(), nullptr);
    const Vector<CarShapeRecord>& records = car->ShapeRecords();
    ASSERT_EQ(records.Size(), c.joins ? 1u : 2u) << c.gap;
    EXPECT_TRUE(Holds(records[0], -1)) << "the chassis starts the first hull";
    EXPECT_EQ(Holds(records[0], Id(lid)), c.joins) << c.gap;
    for (const CarShapeRecord& r : records) EXPECT_EQ(r.state, kShapeCommitted);
    // One compound child per hull, and the whole mass in the body.
    EXPECT_EQ(car->Vehicle()->partMasses.Size(), records.Size());
    EXPECT_NEAR(BodyMass(*car), 1600.0f, 0.5f);
  }
}

// A car's hull records go back when its physics goes, and the next car of the same design takes them
// and builds the same hulls: the same parts in each, the same points, masses and bounds.
TEST_F(CarCompound, TheNextCarOfADesignTakesTheHullRecordsTheLastOneGaveBackAndBuildsTheSameHulls) {
  StartYard();
  // The four-wheeled car with a lid a metre over its chassis, which takes a hull of its own.
  auto make = [&]() {
    Car* car = MakeCar(Vec3(0, 10, 0), false, false);
    if (car) {
      Lid(car, 1.0f);
      InitPhysics(car);
    }
    return car;
  };
  Car* first = make();
  ASSERT_NE(first, nullptr);
  const std::vector<Hull> built = HullsOf(*first);
  ASSERT_GE(built.size(), 2u) << "the chassis' hull and the lid's";
  std::vector<const ConvexHullData*> records;
  for (const CarShapeRecord& r : first->ShapeRecords()) records.push_back(r.hull);
  const f32 mass = BodyMass(*first);
  const u32 kept = ConvexHullData::KeptCount();
  first->ReleasePhysics();
  EXPECT_TRUE(first->ShapeRecords().Empty());
  EXPECT_EQ(kept + built.size(), ConvexHullData::KeptCount());

  Car* next = make();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(kept, ConvexHullData::KeptCount());
  for (const CarShapeRecord& r : next->ShapeRecords())
    EXPECT_NE(std::find(records.begin(), records.end(), r.hull), records.end()) << "a record the first car gave back";
  const std::vector<Hull> again = HullsOf(*next);
  ExpectSameHulls(built, again, true);
  EXPECT_NEAR(mass, BodyMass(*next), 1e-3f);
  EXPECT_EQ(first->Wheels().Size(), 0u);
  EXPECT_EQ(next->Wheels().Size(), 4u);
}

// Wrecks keep their cars' records: the room made at a design's first build serves the cars bound (two
// players' cars and their wrecks) while every earlier car lies as a wreck. Each build takes its hull
// records from the kept ones and its parts from the class's kept blocks, and builds as the first did.
TEST_F(CarCompound, WhileTheWrecksOfADesignLieUpToTheBoundItsBuildsTakeTheirRecordsFromTheRoom) {
  StartYard();
  CarDesignSpares::Reset();
  bool (*inUse)(i32) = Gameplay().playerInUse;
  Gameplay().playerInUse = [](i32 slot) { return slot == 0 || slot == 5; };
  struct Models {
    RenderModel *chassis, *wheel, *lid;
    std::vector<EntityHandle>* modelled;
  } models{&m_chassis, &m_wheel, BoxModel({{Vec3(), Vec3(1, 0.1f, 2), 0u}}), &m_modelled};
  CarDesignSpawnOptions options;
  options.context = &models;
  options.onCreated = [](void* context, EngineEntity& e) {
    auto* m = static_cast<Models*>(context);
    const StringView def = e.Def()->Name();
    RenderModel* model = AsCar(&e)                        ? m->chassis
                         : def == StringView("Decor")     ? m->lid
                         : def == StringView("TestCabin") ? nullptr
                                                          : m->wheel;
    if (!model) return;
    e.m_renderModel = model;
    m->modelled->push_back(e.Handle());
  };
  // The four-wheeled car with a lid a metre over its chassis (a hull of its own).
  CarDesignLayout design = FourWheelDesign();
  AddDesignPart(design, "Decor", Vec3(0, 2.5f, 0));
  const u64 key = CarDesignSpares::KeyOf(design);
  EXPECT_NE(CarDesignSpares::KeyOf([&] {
              CarDesignLayout moved = design;
              moved.parts[5].placement.position.y += 0.5f;
              return moved;
            }()),
            key);
  EXPECT_EQ(CarDesignSpares::KeyOf(CarDesignLayout(design)), key);
  f32 x = 0.0f;
  i32 player = -1;  // a car of no player makes no room
  auto spawn = [&]() {
    x += 15.0f;
    return SpawnCarDesign(GameLogic::MainWorld()->Container(), true, design, At(Vec3(x, 10, 0)), "room", true,
                          player, kCarSpawnNoWeld, &options);
  };
  ASSERT_NE(spawn(), nullptr);
  EXPECT_FALSE(CarDesignSpares::RoomMadeFor(key));
  player = 0;
  Car* car = spawn();
  ASSERT_NE(car, nullptr);
  EXPECT_FALSE(CarDesignSpares::RoomMadeFor(key)) << "measured with its first think";
  car->Think();
  ASSERT_TRUE(CarDesignSpares::RoomMadeFor(key));
  ASSERT_EQ(car->Wheels().Size(), 4u);
  const std::vector<Hull> built = HullsOf(*car);
  ASSERT_GE(built.size(), 2u) << "the chassis' hull and the lid's";
  const f32 mass = BodyMass(*car);
  const u32 cars = CarDesignSpares::CarsBound(2);
  EXPECT_GE(ConvexHullData::RoomMade(), cars * built.size());
  auto& partBlocks = *static_cast<RecyclingAllocator*>(CarPart::s_class.allocator);
  auto partsOfClass = [](const Car& c) {
    u32 n = 0;
    for (u32 i = 0; i < c.PartCount(); ++i) n += c.PartAt(i)->GetClass() == &CarPart::s_class ? 1u : 0u;
    return n;
  };

  // Every car so far lies as a wreck while the next one is built, up to the bound.
  for (u32 n = 1; n < cars; ++n) {
    SCOPED_TRACE(n);
    car->MakeWreck(false);
    const u32 hullsKept = ConvexHullData::KeptCount();
    const u32 partsKept = partBlocks.KeptCount();
    car = spawn();
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(ConvexHullData::KeptCount() + car->ShapeRecords().Size(), hullsKept) << "every hull record was kept";
    EXPECT_EQ(partBlocks.KeptCount() + partsOfClass(*car), partsKept) << "every part's block was kept";
    ExpectSameHulls(built, HullsOf(*car), false);
    EXPECT_NEAR(BodyMass(*car), mass, 1e-3f);
    EXPECT_EQ(car->Wheels().Size(), 4u);
  }
  Gameplay().playerInUse = inUse;
  CarDesignSpares::Reset();
}

// The room for the battle's players is made at a design's first build: with two players, two more
// cars of the design take their part records from the part class's kept blocks and their poses from
// the scene's spares, not from the heap, and build as the first did; a later build asks for nothing.
TEST_F(CarCompound, ADesignsFirstBuildMakesRoomForThePlayersCarsSoTheNextHighTakesNoHeapForItsParts) {
  StartYard();
  CarDesignSpares::Reset();
  bool (*inUse)(i32) = Gameplay().playerInUse;
  Gameplay().playerInUse = [](i32 slot) { return slot == 0 || slot == 5; };
  EXPECT_EQ(CarDesignSpares::BattlePlayers(), 2u);
  CarDesignSpawnOptions options;
  struct Models {
    RenderModel *chassis, *wheel;
    std::vector<EntityHandle>* modelled;
  } models{&m_chassis, &m_wheel, &m_modelled};
  options.context = &models;
  options.onCreated = [](void* context, EngineEntity& e) {
    auto* m = static_cast<Models*>(context);
    if (e.Def()->Name() == StringView("TestCabin")) return;
    e.m_renderModel = AsCar(&e) ? m->chassis : m->wheel;
    m->modelled->push_back(e.Handle());
  };
  CarDesignLayout design = FourWheelDesign();
  f32 x = 0.0f;
  auto spawn = [&]() {
    x += 15.0f;
    return SpawnCarDesign(GameLogic::MainWorld()->Container(), true, design, At(Vec3(x, 10, 0)), "room", true, 0,
                          kCarSpawnNoWeld, &options);
  };
  auto& kept = *static_cast<RecyclingAllocator*>(CarPart::s_class.allocator);
  auto partsOfClass = [](const Car& car) {
    u32 n = 0;
    for (u32 i = 0; i < car.PartCount(); ++i) n += car.PartAt(i)->GetClass() == &CarPart::s_class ? 1u : 0u;
    return n;
  };

  Car* first = spawn();
  ASSERT_NE(first, nullptr);
  first->Think();
  const u32 perCar = partsOfClass(*first);
  ASSERT_GT(perCar, 0u) << "the design's parts are plain car parts";
  const u32 cars = CarDesignSpares::CarsBound(2);
  ASSERT_GE(kept.KeptCount(), cars * perCar) << "room for both players' cars and their wrecks beyond the first";
  EXPECT_GE(Rtti::RoomMade(CarPart::s_class), cars * perCar);
  Scene* scene = first->GetScene();
  ASSERT_NE(scene, nullptr);
  const u32 spares = scene->SparePoses();
  EXPECT_GE(spares, cars * (first->PartCount() + 1)) << "a pose for each car bound and its parts";
  const std::vector<Hull> built = HullsOf(*first);

  // Three cars alive at once, more than ever: the next two come from the room.
  for (u32 n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    const u32 before = kept.KeptCount();
    Car* next = spawn();
    ASSERT_NE(next, nullptr);
    // The first wave (a car a player) is measured: the room takes the most any of its cars holds.
    EXPECT_EQ(CarDesignSpares::Measuring(*next), n == 0);
    EXPECT_EQ(partsOfClass(*next), perCar);
    EXPECT_EQ(kept.KeptCount(), before - perCar) << "every part's block was one kept, none from the heap";
    ExpectSameHulls(built, HullsOf(*next), false);
    EXPECT_EQ(next->Wheels().Size(), 4u);
  }
  EXPECT_LE(scene->SparePoses(), spares - 2 * (first->PartCount() + 1)) << "the poses came from the spares";
  // The room is made once: a later build of the design asks for nothing more, and once a car became a
  // wreck the first wave is over: no later car is measured.
  const u32 made = Rtti::RoomMade(CarPart::s_class);
  ASSERT_NE(spawn(), nullptr);
  EXPECT_EQ(Rtti::RoomMade(CarPart::s_class), made);
  CarDesignSpares::Reset();
  Car* again = spawn();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(CarDesignSpares::Measuring(*again)) << "a design not measured yet";
  again->Think();
  first->MakeWreck(false);
  first->Think();
  Car* late = spawn();
  ASSERT_NE(late, nullptr);
  EXPECT_FALSE(CarDesignSpares::Measuring(*late));
  Gameplay().playerInUse = inUse;
  CarDesignSpares::Reset();
}

// On a client a replica's parts arrive over several snapshots: the first replica of a design is measured
// until all its parts are there, and makes the room; while it lies as a wreck, the next replica takes its
// records from the room and builds as the first did.
TEST_F(CarCompound, AReplicasFirstBuildIsMeasuredOverItsSnapshotsAndTheNextTakesTheRoomWhileItLies) {
  StartYard();
  CarDesignSpares::Reset();
  bool (*inUse)(i32) = Gameplay().playerInUse;
  Gameplay().playerInUse = [](i32 slot) { return slot == 0 || slot == 5; };
  const u64 key = 0x5eedu;
  f32 x = 0.0f;
  struct Replica {
    Car* car;
    std::vector<EngineEntity*> parts;  // in their order of arrival
  };
  // A chassis made as the snapshots make a replica; its cabin, four wheels and a lid to come.
  auto replica = [&]() {
    x += 15.0f;
    Replica r{Bare(Vec3(x, 10, 0)), {}};
    if (!r.car) return r;
    r.car->m_stateFlags |= ENTITY_REPLICA;
    InitPhysics(r.car);
    const Vec3 at = r.car->GetTransform().position;
    r.parts.push_back(Make("TestCabin", At(at), nullptr));
    const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
    for (u32 i = 0; i < 4; ++i) r.parts.push_back(Make(i < 2 ? "TestSteering" : "TestWheel", At(at + spots[i]), &m_wheel));
    r.parts.push_back(Make("Decor", At(at + Vec3(0, 2.5f, 0)), BoxModel({{Vec3(), Vec3(1, 0.1f, 2), 0u}})));
    // The set-up record lists all six; the client knows them as they come.
    for (u32 i = 0; i < r.parts.size(); ++i) r.car->m_netSetup.parts.PushBack(static_cast<CarNetId>(2000 + i));
    return r;
  };
  // The parts come in two snapshots (the set-up record's reader grows the part list as this does),
  // each built in the car's next think.
  auto arrive = [&](Replica& r, size_t from, size_t to) {
    {
      VehicleInternal::LineDrawTally lists;
      for (size_t i = from; i < to; ++i) EXPECT_TRUE(r.car->AddPart(r.parts[i]));
      CarDesignSpares::AddReplicaLists(*r.car, lists);
    }
    r.car->Think();
  };

  Replica first = replica();
  ASSERT_NE(first.car, nullptr);
  CarDesignSpares::NoteReplica(*first.car, key);
  arrive(first, 0, 3);
  EXPECT_FALSE(CarDesignSpares::RoomMadeFor(key)) << "three of six parts: the build is not done";
  arrive(first, 3, 6);
  ASSERT_EQ(first.car->Wheels().Size(), 4u);
  const std::vector<Hull> built = HullsOf(*first.car);
  ASSERT_GE(built.size(), 2u) << "the chassis' hull and the lid's";
  const f32 mass = BodyMass(*first.car);
  ASSERT_TRUE(CarDesignSpares::RoomMadeFor(key));
  const u32 cars = CarDesignSpares::CarsBound(2);
  EXPECT_GE(ConvexHullData::RoomMade(), cars * built.size());
  EXPECT_GE(ConvexHullData::KeptCount(), cars * built.size());

  // The replica turns into a wreck (as its set-up record says) and keeps its records; the next
  // replica's builds take theirs from the room.
  first.car->m_wreck = true;
  first.car->Think();
  Replica next = replica();
  ASSERT_NE(next.car, nullptr);
  const u32 hullsBefore = next.car->ShapeRecords().Size();
  const u32 keptHulls = ConvexHullData::KeptCount();
  CarDesignSpares::NoteReplica(*next.car, key);
  arrive(next, 0, 3);
  arrive(next, 3, 6);
  EXPECT_EQ(ConvexHullData::KeptCount() + (next.car->ShapeRecords().Size() - hullsBefore), keptHulls)
      << "the hull records came from the room";
  const std::vector<Hull> again = HullsOf(*next.car);
  ExpectSameHulls(built, again, false);
  EXPECT_NEAR(BodyMass(*next.car), mass, 1e-3f);
  EXPECT_EQ(next.car->Wheels().Size(), 4u);
  Gameplay().playerInUse = inUse;
  CarDesignSpares::Reset();
}

TEST_F(CarCompound, AnIndividualPartStartsItsOwnHullWhichLaterPartsMayJoin) {
  StartYard();
  Car* car = Bare(Vec3(0, 10, 0));
  ASSERT_NE(car, nullptr);
  EngineEntity* loner = Lid(car, 0.0f, "Loner");
  // A second lid right on the first one fits it exactly.
  RenderModel* lid = BoxModel({{Vec3(), Vec3(1, 0.1f, 2), 0u}});
  EngineEntity* upper = Make("Decor", At(Vec3(0, 10 + 1.6f + 0.1f, 0)), lid);
  ASSERT_TRUE(car->AddPart(upper));
  InitPhysics(car);
  const Vector<CarShapeRecord>& records = car->ShapeRecords();
  ASSERT_EQ(records.Size(), 2u);
  EXPECT_FALSE(Holds(records[0], Id(loner)));
  EXPECT_TRUE(Holds(records[1], Id(loner)));
  EXPECT_TRUE(Holds(records[1], Id(upper)));
}

TEST_F(CarCompound, APartThatLeavesRegroupsTheRestOfItsHullInTheSamePass) {
  StartYard();
  Car* car = Bare(Vec3(0, 10, 0));
  ASSERT_NE(car, nullptr);
  EngineEntity* first = Lid(car, 0.0f);
  RenderModel* lid = BoxModel({{Vec3(), Vec3(1, 0.1f, 2), 0u}});
  EngineEntity* second = Make("Decor", At(Vec3(0, 10 + 1.6f + 0.1f, 0)), lid);
  ASSERT_TRUE(car->AddPart(second));
  InitPhysics(car);
  ASSERT_EQ(car->ShapeRecords().Size(), 1u);
  ASSERT_EQ(car->ShapeRecords()[0].hull->partIds.Size(), 3u);
  // The lid under the second one leaves: the hull goes and the chassis and the upper lid, now 0.2 m
  // apart (1.6 m³ of empty box), form two hulls. No child of the old hull stays behind.
  ASSERT_TRUE(car->RemovePart(first));
  car->RefreshPhysics(false);
  const Vector<CarShapeRecord>& records = car->ShapeRecords();
  ASSERT_EQ(records.Size(), 2u);
  EXPECT_TRUE(Holds(records[0], -1));
  EXPECT_TRUE(Holds(records[1], Id(second)));
  EXPECT_EQ(car->Vehicle()->partMasses.Size(), 2u);
  EXPECT_NEAR(BodyMass(*car), 1600.0f, 0.5f);
  // A pass without a change changes nothing.
  EXPECT_FALSE(car->SyncCollisionParts());
  EXPECT_EQ(car->Vehicle()->partMasses.Size(), 2u);
}

TEST_F(CarCompound, ATranslatedMassSitsAtItsPointAndItsShapesCarryNone) {
  StartYard();
  Car* car = Bare(Vec3(0, 10, 0));
  ASSERT_NE(car, nullptr);
  CarPart* lid = AsCarPart(Lid(car, 0.0f));
  ASSERT_NE(lid, nullptr);
  lid->cmassTranslation = Vec3(0, 1, 0);
  InitPhysics(car);
  ASSERT_EQ(car->ShapeRecords().Size(), 1u);
  EXPECT_FLOAT_EQ(car->ShapeRecords()[0].hull->mass, 1500.0f);
  const auto& vehicle = static_cast<const VehiclePhysics&>(*car->Vehicle());
  ASSERT_EQ(vehicle.PointMasses().Size(), 1u);
  EXPECT_FLOAT_EQ(vehicle.PointMasses()[0].mass, 100.0f);
  EXPECT_EQ(vehicle.PointMasses()[0].partId, Id(lid));
  EXPECT_NEAR(BodyMass(*car), 1600.0f, 0.5f);
  // Once only, and gone with the part.
  car->RefreshPhysics(true);
  EXPECT_EQ(vehicle.PointMasses().Size(), 1u);
  ASSERT_TRUE(car->RemovePart(lid));
  car->RefreshPhysics(false);
  EXPECT_EQ(vehicle.PointMasses().Size(), 0u);
  EXPECT_NEAR(BodyMass(*car), 1500.0f, 0.5f);
}

TEST_F(CarCompound, APartWhoseShapesMakeNoHullIsReportedOnceAndKeepsItsMassAsAPointMass) {
  StartYard();
  LogLines log;
  Car* car = Bare(Vec3(0, 10, 0));
  ASSERT_NE(car, nullptr);
  // A sphere is no hull: the part touching the chassis would measure no empty room at all.
  test::CollisionChunkWriter w;
  test::ChunkShape ball;
  ball.m_type = kCollisionSphere;
  ball.m_params[0] = 0.3f;
  w.AddShape(ball);
  m_collisions.push_back(test::LoadModel(w.Build(21), "ball"));
  auto model = std::make_unique<RenderModel>();
  model->collision = m_collisions.back().get();
  EngineEntity* part = Make("Decor", At(Vec3(0, 11.7f, 0)), model.get());
  m_models.push_back(std::move(model));
  ASSERT_TRUE(car->AddPart(part));
  InitPhysics(car);
  EXPECT_EQ(log.Count("Bad shape type for Decor"), 1u);
  ASSERT_EQ(car->ShapeRecords().Size(), 1u);
  EXPECT_FALSE(Holds(car->ShapeRecords()[0], Id(part)));
  const auto& vehicle = static_cast<const VehiclePhysics&>(*car->Vehicle());
  ASSERT_EQ(vehicle.PointMasses().Size(), 1u);
  EXPECT_EQ(vehicle.PointMasses()[0].partId, Id(part));
  EXPECT_NEAR(BodyMass(*car), 1600.0f, 0.5f);
  // Later passes leave it there and say nothing more.
  car->RefreshPhysics(true);
  EXPECT_FALSE(car->SyncCollisionParts());
  EXPECT_EQ(log.Count("Bad shape type for Decor"), 1u);
  EXPECT_EQ(vehicle.PointMasses().Size(), 1u);
}

TEST_F(CarCompound, RunningGearGetsHullsOfItsOwnOnItsBodies) {
  StartYard();
  LogLines log;
  RenderModel* single = BoxModel({{Vec3(), Vec3(0.2f, 0.2f, 0.2f), 0u}});
  RenderModel* split = BoxModel({{Vec3(), Vec3(0.2f, 0.2f, 0.2f), 0u}, {Vec3(0, -0.5f, 0), Vec3(0.1f, 0.1f, 0.1f), 0x4u}});
  struct Case {
    const char* def;
    RenderModel* model;
    bool wreck;
    std::vector<i32> bodyFlags;  // of the part's hulls, in order; none: its mass is a point mass
    f32 bodyMass;
  };
  const Case cases[] = {
      {"Plate", single, false, {1}, 1580.0f},       // a wheel: one hull on the second body
      {"Plate", single, true, {0}, 1580.0f},        // a wreck's: a plain hull
      {"Platform", split, false, {0, 1}, 1580.0f},  // a platform: the flagged shape on the second body
      // A wreck's: the flagged shape left out, and with it its share of the mass (the hull split divides
      // the mass among every hull before it leaves one out).
      {"Platform", split, true, {0}, 1540.0f},
      {"Walker", single, false, {}, 1580.0f},  // a stepping leg without second-body shapes is refused
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    Car* car = Bare(Vec3(x, 10, 0));
    x += 12.0f;
    ASSERT_NE(car, nullptr);
    car->m_wreck = c.wreck;
    EngineEntity* part = Make(c.def, At(Vec3(x - 12.0f + 1.5f, 10.5f, 0)), c.model);
    ASSERT_TRUE(car->AddPart(part));
    InitPhysics(car);
    ASSERT_NE(car->Vehicle(), nullptr);
    std::vector<i32> flags;
    for (const CarShapeRecord& r : car->ShapeRecords())
      if (Holds(r, Id(part))) flags.push_back(r.bodyFlag);
    EXPECT_EQ(flags, c.bodyFlags) << c.def << " wreck " << c.wreck;
    const auto& vehicle = static_cast<const VehiclePhysics&>(*car->Vehicle());
    EXPECT_EQ(vehicle.PointMasses().Size(), c.bodyFlags.empty() ? 1u : 0u) << c.def;
    EXPECT_NEAR(BodyMass(*car), c.bodyMass, 0.5f) << c.def;
  }
  EXPECT_TRUE(log.Has("Bad shape type for Walker", LOG_WARNING));
}

TEST_F(CarCompound, SubPartsAddABodyEachByTheirEnabledBit) {
  StartYard();
  Car* car = Bare(Vec3(0, 10, 0));
  ASSERT_NE(car, nullptr);
  CarPart* multi = AsCarPart(Make("Decor", At(Vec3(0, 11.5f, 0)), nullptr));
  ASSERT_NE(multi, nullptr);
  multi->multiPart = true;
  // Each sub-part: a box, and a box that a sub-part marked in the mask (mode 3) leaves out.
  RenderModel* model = BoxModel({{Vec3(), Vec3(0.2f, 0.2f, 0.2f), 0u}, {Vec3(0, 0.5f, 0), Vec3(0.1f, 0.1f, 0.1f), 0x4u}});
  std::vector<EngineEntity*> subs;
  for (u32 i = 0; i < 3; ++i) {
    EngineEntity* sub = Make("Decor", At(Vec3(-1.0f + static_cast<f32>(i), 11.5f, 0)), model);
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(multi->AttachChild(sub));
    ASSERT_TRUE(MultiPartComponentType::GetOrAdd(multi)->AddSubPart(sub->Handle()));
    subs.push_back(sub);
  }
  MultiPartComponentType::GetOrAdd(multi)->disabledMask = 0b010;
  ASSERT_TRUE(car->AddPart(multi));
  InitPhysics(car);
  auto children = [&](const EngineEntity* sub) {
    u32 n = 0;
    for (const VehiclePartMass& m : car->Vehicle()->partMasses)
      if (m.subId == Id(sub)) {
        EXPECT_EQ(m.partId, Id(multi));
        ++n;
      }
    return n;
  };
  // Modes 2, 3, 2: the marked one brings one hull, the others two; the hull it leaves out takes its
  // share of the mass along.
  EXPECT_EQ(children(subs[0]), 2u);
  EXPECT_EQ(children(subs[1]), 1u);
  EXPECT_EQ(children(subs[2]), 2u);
  EXPECT_NEAR(BodyMass(*car), 1750.0f, 0.5f);
  // Rebuilt each pass, never piled up; a sub-part that goes takes its body and mass along.
  car->RefreshPhysics(true);
  EXPECT_EQ(car->Vehicle()->partMasses.Size(), 1u + 5u);
  subs[2]->Remove();
  car->RefreshPhysics(false);
  EXPECT_EQ(children(subs[0]), 2u);
  EXPECT_EQ(car->Vehicle()->partMasses.Size(), 1u + 3u);
  EXPECT_NEAR(BodyMass(*car), 1650.0f, 0.5f);
}

TEST_F(CarCompound, AMirroredSubPartIsMovedBackByItsModelsMirrorOffset) {
  StartYard();
  // The same mirrored sub-part with and without a mirror offset of (1, 0, 0.0001) on its model: the
  // tiny component counts as 0, and the offset moves it back through its mirrored x.
  btVector3 origins[2];
  for (u32 k = 0; k < 2; ++k) {
    Car* car = Bare(Vec3(20.0f * static_cast<f32>(k), 10, 0));
    ASSERT_NE(car, nullptr);
    CarPart* multi = AsCarPart(Make("Decor", At(car->GetTransform().position + Vec3(0, 1.5f, 0)), nullptr));
    ASSERT_NE(multi, nullptr);
    multi->multiPart = true;
    RenderModel* model = BoxModel({{Vec3(), Vec3(0.2f, 0.2f, 0.2f), 0u}});
    model->hasMirrorOffset = k == 1;
    model->mirrorOffset = Vec3(1, 0, 0.0001f);
    EngineEntity* sub = Make("Decor", At(car->GetTransform().position + Vec3(1, 1.5f, 0)), model);
    ASSERT_TRUE(multi->AttachChild(sub));
    // Mirrored in x under its part.
    Transform local = sub->GetLocalTransform();
    local.scale = Vec3(-1, 1, 1);
    sub->SetLocalTransform(local);
    ASSERT_TRUE(MultiPartComponentType::GetOrAdd(multi)->AddSubPart(sub->Handle()));
    ASSERT_TRUE(car->AddPart(multi));
    InitPhysics(car);
    const auto* compound = static_cast<const btCompoundShape*>(car->Vehicle()->body->body->getCollisionShape());
    bool found = false;
    for (int c = 0; c < compound->getNumChildShapes(); ++c)
      for (const VehiclePartMass& m : car->Vehicle()->partMasses)
        if (m.subId == Id(sub) && m.childShape == compound->getChildShape(c)) {
          // Back into the car frame through the body frame.
          origins[k] = car->Vehicle()->body->motionState.offset * compound->getChildTransform(c).getOrigin();
          found = true;
        }
    ASSERT_TRUE(found) << k;
  }
  const btVector3 shift = origins[1] - origins[0];
  EXPECT_NEAR(shift.x(), 1.0f, 1e-4f);
  EXPECT_NEAR(shift.y(), 0.0f, 1e-4f);
  EXPECT_NEAR(shift.z(), 0.0f, 1e-6f);
}

}  // namespace carcompound_test
}  // namespace Game_Car_CarCompound_test
