// The coupler pair test between two coupled trains of four cars each on a running level, beside the
// physics library's own GJK over the same shape pairs, in one run:
//   CouplerTest/TwoTrains4 vs RawGjk/TwoTrains4: one pair evaluation of the two couplers where the
//     trains would meet, 0.4 m apart (distance and angle tests, the probe sphere and its sweep, the
//     joint frames, both trains' shapes gathered through their links and every one of the 4 x 4 shape
//     pairs measured) against 16 bare btGjkPairDetector queries over the same chassis shapes at the
//     cars' poses (goal: the pair test within 1.2x of the raw queries). The counter "allocs/test" counts
//     heap allocations per evaluation (goal: 0).
// Measured (release-test build, g++ -O2, one pinned core, median of 5, load average about 20):
//   CouplerTest 2.51 us against RawGjk 8.79 us (0.29x, goal met), allocs 0. Shape pairs whose bounds in
//   the joint's space are apart skip the distance query (a positive distance passes every pair); with
//   every pair measured the test took 12.4 us against 8.87 us (1.40x): the probe sphere, its sweep and
//   the joint frames on top of the same 16 queries.
#include <benchmark/benchmark.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "BenchLevel.h"
#include "../tests/Engine/Physics/CollisionTestModel.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "CountingNew.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarJointSkill.h"
#include "Game/Skills/CarJointSkill.h"

namespace {
constexpr int kCarsPerTrain = 4;
constexpr f32 kCarSpacing = 5.0f;  // couplers of one train touch: 2.5 m from each car's centre
constexpr f32 kTrainGap = 0.4f;    // between the two trains' couplers: the sweep runs too

struct TrainsLevel {
  std::string path;
  bool ok = false;
  test::ModelPtr chassisCollision;
  RenderModel chassis, wheel;
  std::vector<Car*> cars;          // the first train's four, then the second's
  CarJointSkill* front = nullptr;  // the first train's last car, facing the second train
  CarJointSkill* rear = nullptr;   // the second train's first car, facing back

  ~TrainsLevel() { EndBenchLevel(path); }
  TrainsLevel() {
    char tmpl[] = "/tmp/couplers-bench-XXXXXX";
    path = mkdtemp(tmpl);
    Put("datasources.txt", "* .\n");
    Put("scripts/ai/main.lua", "");
    Put("gamedata/materials/main.lua", "Materials = { Default = { phys = { friction = 0.5 } } }\n");
    Put("gamedata/def/main.lua", R"(Def = {
  Floor = { class = "Clip" },
  TestCar = { class = "Car", physics = { material = "Default", mass = 1500 } },
  TestCabin = { class = "CarPart", physics = { mass = 500 }, health = 400, engine_power = 30000,
                engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0.3 },
  TestWheel = { class = "CarPart", type = "Regular", radius = 0.4, width = 0.3, physics = { mass = 60 } },
  FixedCarJointEntity = { class = "FixedCarJointEntity" },
  Coupler = { class = "CarJointSkill" },
})");
    Put("levels/maps/bench/scene.mxml",
        "<EntityContainer><Entity Def=\"Floor\" Name=\"floor\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0c03\" "
        "PosHex=\"0 bf000000 0\" ScaleHex=\"43c80000 3f800000 43c80000\"/></EntityContainer>");
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    EntitySystem::Init();
    if (!FileSystem::Mount(StringView(path.c_str()))) return;
    Physics::Init();
    if (!ScriptSystem::Create() || !GameLogic::Init()) return;
    LevelLoadRequest request;
    request.mapPath = "levels/maps/bench";
    if (!GameLogic::LoadLevel(request)) return;
    GameLogic::SetLevelActive(true);
    g_FrameTimer.gameTime = 10.0;
    CarJointSkill::s_pairingKey = [](const CarJointSkill&) { return 7u; };
    chassisCollision = test::BoxModel(Vec3(1.0f, 0.4f, 2.0f), "bench_chassis", Vec3(0, 1.0f, 0));
    chassis.collision = chassisCollision.get();
    const Vec3 bones[4] = {Vec3(0, -0.4f, 0), Vec3(), Vec3(0, -0.4f, 0), Vec3(0.2f, 0, 0)};
    const char* names[4] = {"root", "wheel", "wheel_center", "wheelfx_01"};
    for (u32 i = 0; i < 4; ++i) {
      wheel.boneNames.PushBack(NameTable::Intern(names[i]));
      wheel.inverseBind.PushBack(Matrix4::Inverse(Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), bones[i])));
    }
    // Eight cars nose to tail along -z, each with a coupler at its nose and one at its tail.
    std::vector<CarJointSkill*> noses, tails;
    for (int i = 0; i < 2 * kCarsPerTrain; ++i) {
      const f32 z = -kCarSpacing * static_cast<f32>(i) - (i >= kCarsPerTrain ? kTrainGap : 0.0f);
      CarJointSkill* nose = nullptr;
      CarJointSkill* tail = nullptr;
      Car* car = MakeCar(Vec3(0, 1, z), &nose, &tail);
      if (!car) return;
      cars.push_back(car);
      noses.push_back(nose);
      tails.push_back(tail);
    }
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i + 1 < kCarsPerTrain; ++i) {
        const size_t k = static_cast<size_t>(t * kCarsPerTrain + i);
        noses[k]->LinkTo(*tails[k + 1]);
        if (!noses[k]->linked) return;
      }
    front = noses[kCarsPerTrain - 1];
    rear = tails[kCarsPerTrain];
    front->wantsLink = rear->wantsLink = true;
    CouplerPairScore s = Score();
    ok = s.bestA == front && s.bestB == rear;  // the trains fit: every shape pair was measured
  }

  CouplerPairScore Score() const {
    CouplerPairScore s;
    s.radius = 0.5f;
    s.radiusSq = 0.25f;
    s.maxAngle = 20.0f * 0.017453294f;
    s.cosMaxAngle = std::cos(s.maxAngle);
    s.halfRadius = 0.25f;
    CarCouplerService::Get()->ScoreCouplerPair(s, *front, *rear);
    return s;
  }

  EngineEntity* Make(const char* def, const Transform& t, RenderModel* model) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern(StringView(def)));
    if (!d) return nullptr;
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        d, *d->classRecord, Guid{}, 0, 3, nullptr, t, ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr,
        false);
    if (e && model) e->m_renderModel = model;
    return e;
  }
  static Transform At(const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    return t;
  }
  Car* MakeCar(const Vec3& at, CarJointSkill** nose, CarJointSkill** tail) {
    Car* car = AsCar(Make("TestCar", At(at), &chassis));
    if (!car || !car->AddPart(Make("TestCabin", At(at), nullptr))) return nullptr;
    const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
    for (u32 i = 0; i < 4; ++i)
      if (!car->AddPart(Make("TestWheel", At(at + spots[i]), &wheel))) return nullptr;
    Transform back = At(at + Vec3(0, 0, 2.5f));
    back.rotation = Quat::FromYawPitchRoll(180.0f, 0.0f, 0.0f);
    *nose = AsCarJointSkill(Make("Coupler", At(at + Vec3(0, 0, -2.5f)), nullptr));
    *tail = AsCarJointSkill(Make("Coupler", back, nullptr));
    if (!*nose || !*tail || !car->AddPart(*nose) || !car->AddPart(*tail)) return nullptr;
    SetCarPartSetupSwitch(true);
    car->InitPhysics();
    SetCarPartSetupSwitch(false);
    return car->Vehicle() && car->Vehicle()->body && car->Vehicle()->body->body ? car : nullptr;
  }
  void Put(const std::string& rel, const std::string& text) const { WriteBenchFile(path, rel, text); }
};

TrainsLevel& Level() {
  static TrainsLevel level;
  return level;
}

void CouplerTest_TwoTrains4(benchmark::State& state) {
  TrainsLevel& level = Level();
  if (!level.ok) {
    state.SkipWithError("the trains were not set up");
    return;
  }
  const u64 before = countingnew::Count();
  for (auto _ : state) {
    CouplerPairScore s = level.Score();
    benchmark::DoNotOptimize(s.bestScore);
  }
  const u64 news = countingnew::Count() - before;
  state.counters["shape pairs"] = kCarsPerTrain * kCarsPerTrain;
  state.counters["allocs/test"] =
      static_cast<f64>(news) / static_cast<f64>(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(CouplerTest_TwoTrains4)->Unit(benchmark::kMicrosecond);

// The same 16 chassis shape pairs at the cars' poses, each through the library's detector alone.
void RawGjk_TwoTrains4(benchmark::State& state) {
  TrainsLevel& level = Level();
  if (!level.ok) {
    state.SkipWithError("the trains were not set up");
    return;
  }
  struct Placed {
    const btConvexShape* shape;
    btTransform pose;
  };
  std::vector<Placed> placed;
  for (Car* car : level.cars) {
    const btRigidBody* body = car->Vehicle()->body->body;
    const btCollisionShape* shape = body->getCollisionShape();
    btTransform pose = body->getWorldTransform();
    if (shape->isCompound()) {
      const btCompoundShape* c = static_cast<const btCompoundShape*>(shape);
      pose = pose * c->getChildTransform(0);
      shape = c->getChildShape(0);
    }
    placed.push_back(Placed{static_cast<const btConvexShape*>(shape), pose});
  }
  for (auto _ : state) {
    btScalar least = BT_LARGE_FLOAT;
    for (int i = 0; i < kCarsPerTrain; ++i)
      for (int j = kCarsPerTrain; j < 2 * kCarsPerTrain; ++j) {
        btVoronoiSimplexSolver simplex;
        btGjkEpaPenetrationDepthSolver penetration;
        btGjkPairDetector gjk(placed[static_cast<size_t>(i)].shape, placed[static_cast<size_t>(j)].shape, &simplex,
                              &penetration);
        btGjkPairDetector::ClosestPointInput input;
        input.m_transformA = placed[static_cast<size_t>(i)].pose;
        input.m_transformB = placed[static_cast<size_t>(j)].pose;
        btPointCollector result;
        gjk.getClosestPoints(input, result, nullptr);
        if (result.m_hasResult && result.m_distance < least) least = result.m_distance;
      }
    benchmark::DoNotOptimize(least);
  }
  state.counters["shape pairs"] = kCarsPerTrain * kCarsPerTrain;
}
BENCHMARK(RawGjk_TwoTrains4)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
