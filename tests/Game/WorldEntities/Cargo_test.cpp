// The cargo on a real physics world: towing by a car's use, what leaves it alone, and the usable
// state a client receives.
#include "Game/WorldEntities/Cargo.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsTestSupport.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/WorldEntities/Services/CargoServices.h"
#include "PhysicsSceneFixture.h"

namespace Game_WorldEntities_Cargo_test {
namespace {
class TestCar : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
}  // namespace
// The class registers under the name "Car", not under its C++ name. The tests below need the cargo
// to tell an instance of it from a plain BaseEntity.
DURN_RTTI_CLASS_NAMED(TestCar, BaseEntity, "Car");

namespace {

// Records each call for the tests to read back and keeps a single far end for all ropes:
// AttachRope sets it to the hit entity, Detach clears it, and FarEnd returns it whichever rope is
// asked about. That suffices while a test tows one cargo at a time.
struct FakeRopes final : CargoServices {
  struct Attached {
    EngineEntity* rope;
    EngineEntity* cargo;
    EngineEntity* hit;
    Vec3 direction;
    i32 hookDef;
  };
  EngineEntity* CreateRope(EntityWorld&, StringView ropeDef, u32 layerMask) override {
    // The name is logged before failCreate is looked at, so a refused creation still counts as an
    // attempt.
    created.emplace_back(ropeDef.ptr, ropeDef.len);
    return failCreate ? nullptr : make();
  }
  void AttachRope(EngineEntity& rope, EngineEntity& cargo, const TraceHit& hit, const Vec3& direction,
                  i32 hookDef) override {
    attached.push_back(Attached{&rope, &cargo, hit.owner, direction, hookDef});
    farEnd = hit.owner;
  }
  EngineEntity* FarEnd(EngineEntity&) override { return farEnd; }
  void Detach(EngineEntity& rope) override {
    detached.push_back(&rope);
    farEnd = nullptr;
  }
  // Has to be set before a rope is created, since calling an empty std::function throws; SetUp
  // fills it in.
  std::function<EngineEntity*()> make;
  bool failCreate = false;
  EngineEntity* farEnd = nullptr;
  std::vector<std::string> created;
  std::vector<Attached> attached;
  std::vector<EngineEntity*> detached;
};

class CargoScene : public PhysicsSceneFixture {
 protected:
  void SetUp() override {
    StartScene({&BaseEntity::s_class, &AnimatedEntity::s_class, &Cargo::s_class, &TestCar::s_class});
    RegisterEntityCoreComponentTypes();
    OpenWorld();
    // The hook def is found by name in the definition table.
    EntityDefEntry entries[2];
    entries[0].nameId = entitytest::Name("some_def");
    entries[0].classRecord = &BaseEntity::s_class;
    // The position in this array becomes the hook index. With "some_def" at 0, "rope_hook" gets 1,
    // so a cargo that wrongly kept a zero would not pass for one that found its hook.
    entries[1].nameId = entitytest::Name("rope_hook");
    entries[1].classRecord = &BaseEntity::s_class;
    defTable = std::make_unique<EntityDefTable>();
    defTable->AddDefinitions(entries, 2);
    EntityDefTable::Install(defTable.get());
    // The rope is an ordinary entity of the same world, so it has a real handle for the cargo to
    // hold and can be removed by a test.
    ropes.make = [this] { return Plain("rope", Vec3()); };
    CargoServices::Install(&ropes);
  }
  // The order matters. The ropes are uninstalled first, so entity teardown cannot reach the fake;
  // the world then goes while the definitions still exist; the table is uninstalled before it is
  // freed, so the global pointer never dangles.
  void TearDown() override {
    CargoServices::Install(nullptr);
    world.Shutdown();
    EntityDefTable::Install(nullptr);
    defTable.reset();
    PhysicsSceneFixture::TearDown();
  }

  // Each cargo gets its own definition, which points at its own script table. Both are held
  // through unique_ptr, so their addresses stay put when the vectors grow.
  Cargo* MakeCargo(const char* text, bool replica = false) {
    tables.push_back(std::make_unique<ScriptTable>(gameentitytest::DefinitionTable(text)));
    defs.push_back(std::make_unique<EntityDef>());
    EntityDef& def = *defs.back();
    def.classRecord = &Cargo::s_class;
    def.nameId = entitytest::Name("crate_cargo");
    def.scriptTable = tables.back().get();
    EngineEntity* e =
        world.Container().CreateEntity(&def, Cargo::s_class, entitytest::MakeGuid(++seed), entitytest::Name("cargo"), 3,
                                       nullptr, Transform(), 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(Cargo::s_class));
    // The flag is set after creation, so a replica has spawned like any other cargo and already
    // carries whatever its definition gave it.
    if (e && replica) e->m_stateFlags |= ENTITY_REPLICA;
    return static_cast<Cargo*>(e);
  }
  // Rewrites the definition it is given, so plainDef and carDef are shared by their entities and
  // hold the name used last.
  EngineEntity* Create(EntityDef& def, const ClassDescriptor& cls, const char* name, const Vec3& at) {
    def.classRecord = &cls;
    def.nameId = entitytest::Name(name);
    return world.Container().CreateEntity(&def, cls, entitytest::MakeGuid(++seed), entitytest::Name(name), 3, nullptr,
                                          Place(at), 0, nullptr, false);
  }
  EngineEntity* Plain(const char* name, const Vec3& at) { return Create(plainDef, BaseEntity::s_class, name, at); }
  // A car standing at `at` with a body in `group` (16 is what the rope's ray sees).
  EngineEntity* MakeCar(const Vec3& at, u32 group = 16) {
    EngineEntity* car = Create(carDef, TestCar::s_class, "car", at);
    RigidObject* body = Box(physics, physics_test::At(at.x, at.y, at.z), Vec3(1, 1, 1), 0.0f, group);
    // Links the physics body to the entity; the trace reports this owner, which the fake then
    // stores as the hit.
    body->owner = car;
    return car;
  }

  FakeRopes ropes;
  std::unique_ptr<EntityDefTable> defTable;
  EntityDef plainDef, carDef;
  std::vector<std::unique_ptr<ScriptTable>> tables;
  std::vector<std::unique_ptr<EntityDef>> defs;
};

constexpr const char* kCargoDef = R"({ rope_def = "tow_rope", hook_def = "rope_hook", use_radius = 6 })";

TEST_F(CargoScene, ACarsUseTowsItAndTheSameCarsNextUseLetsGo) {
  Cargo* cargo = MakeCargo(kCargoDef);
  ASSERT_TRUE(cargo);
  EXPECT_EQ(cargo->HookDef(), 1);
  UsableComponent* usable = UsableComponentType::Get(cargo);
  ASSERT_TRUE(usable && usable->onUsed);
  EXPECT_EQ(usable->useRadius, 6.0f);
  EngineEntity* car = MakeCar(Vec3(0, 0, 10));
  EngineEntity* other = MakeCar(Vec3(10, 0, 0));

  // The first use goes through the component's callback with its own context, which proves the
  // wiring; the later ones call OnUse directly.
  usable->onUsed(usable->onUsedContext, *cargo, car->Handle());
  ASSERT_EQ(ropes.attached.size(), 1u);
  EXPECT_EQ(ropes.created[0], "tow_rope");
  EXPECT_EQ(ropes.attached[0].cargo, cargo);
  EXPECT_EQ(ropes.attached[0].hit, car);
  EXPECT_EQ(ropes.attached[0].hookDef, 1);
  // The cargo has a default transform and the car stands at (0, 0, 10), so the normalised
  // direction is (0, 0, 1).
  EXPECT_NEAR(ropes.attached[0].direction.z, 1.0f, 1e-6f);
  EXPECT_EQ(cargo->Rope(), ropes.attached[0].rope->Handle());

  // Another car, or something that is not a car, changes nothing; the towing car lets go.
  cargo->OnUse(other->Handle());
  // The crate stands between the cargo and the towing car, but using the cargo with it neither
  // attaches nor detaches a rope.
  cargo->OnUse(Plain("crate", Vec3(0, 0, 5))->Handle());
  EXPECT_EQ(ropes.attached.size(), 1u);
  EXPECT_TRUE(ropes.detached.empty());
  cargo->OnUse(car->Handle());
  ASSERT_EQ(ropes.detached.size(), 1u);
  EXPECT_EQ(cargo->Rope(), kNoEntityHandle);

  // A rope that went away frees the cargo: the next use shoots a new one.
  cargo->OnUse(other->Handle());
  ASSERT_EQ(ropes.attached.size(), 2u);
  EXPECT_EQ(ropes.attached[1].hit, other);
  // Only the rope entity goes; the fake's far end still names the other car. A third attachment by
  // the first car therefore shows that the cargo noticed its rope was gone and did not just
  // compare far ends.
  ropes.attached[1].rope->Remove();
  cargo->OnUse(car->Handle());
  EXPECT_EQ(ropes.attached.size(), 3u);
}

// Walks through the points where towing can stop, in order: no rope definition, no hit by the ray,
// no rope created. In each case the cargo ends without a rope.
TEST_F(CargoScene, WithoutRopeDefRayHitOrRopeItStaysFree) {
  Cargo* plain = MakeCargo("{ }");
  // Without a hook_def the index is -1, which no table position can equal.
  EXPECT_EQ(plain->HookDef(), -1);
  EngineEntity* car = MakeCar(Vec3(0, 0, 10));
  plain->OnUse(car->Handle());
  EXPECT_TRUE(ropes.created.empty());

  // The ray meets only group 16: a car of group 0 is not hit.
  Cargo* cargo = MakeCargo(kCargoDef);
  // This car lies along x, away from the group 16 car on z, so the ray towards it cannot hit the
  // other one by accident.
  EngineEntity* hidden = MakeCar(Vec3(10, 0, 0), 0);
  cargo->OnUse(hidden->Handle());
  // No creation was even attempted, so the ray comes before the rope.
  EXPECT_TRUE(ropes.created.empty());
  EXPECT_EQ(cargo->Rope(), kNoEntityHandle);

  ropes.failCreate = true;
  // Aims at the first car, which the ray does hit, so the failure comes from the creation: one
  // name logged, no rope held.
  EXPECT_FALSE(cargo->AttachRope(car->GetTransform().position));
  EXPECT_EQ(ropes.created.size(), 1u);
  EXPECT_EQ(cargo->Rope(), kNoEntityHandle);
}

// The usable record of `cargo` for the client in `slot`, read by `client`.
bool Replicate(const Cargo& cargo, Cargo& client, i32 slot, u32 cutToBytes = ~0u) {
  // Writes with one delta stream that has only an output and reads with another that has only an
  // input, so nothing passes from cargo to client except the bytes in out.
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  cargo.WriteCargoState(w, slot);
  // The default ~0u means the whole record; any other value is the number of bytes the reader
  // gets.
  BitStream in(out.data, cutToBytes == ~0u ? out.BytesUsed() : cutToBytes);
  BitStream c;
  BitStreamDelta r(nullptr, &c, nullptr, &in);
  return client.ReadCargoState(r, 100.0, 100.0);
}

TEST_F(CargoScene, ClientsLearnTheUsableStateOnlyWhenTheyMayUseIt) {
  Cargo* cargo = MakeCargo(kCargoDef);
  Cargo* client = MakeCargo(kCargoDef, true);
  // Spawning gave the client a usable component of its own. With it removed, the one found after
  // the read can only come from the record.
  UsableComponentType::Remove(client);
  UsableComponentType::Get(cargo)->title = "Tow";
  ASSERT_TRUE(Replicate(*cargo, *client, 3));
  ASSERT_TRUE(UsableComponentType::Get(client));
  EXPECT_STREQ(UsableComponentType::Get(client)->title.c_str(), "Tow");

  Cargo* bomb = MakeCargo(R"({ rope_def = "tow_rope", is_assault_bomb = true })");
  // An assault bomb starts with no player bit set, so slot 3 may not use it and its client must
  // end up without the component.
  EXPECT_EQ(UsableComponentType::Get(bomb)->enabledMask, 0u);
  Cargo* bombClient = MakeCargo(R"({ rope_def = "tow_rope", is_assault_bomb = true })", true);
  UsableComponentType::Remove(bombClient);
  ASSERT_TRUE(Replicate(*bomb, *bombClient, 3));
  EXPECT_FALSE(UsableComponentType::Get(bombClient));

  // A record cut inside the usable state is refused.
  Cargo* late = MakeCargo(kCargoDef, true);
  // The marker title shows whether a refused record left the existing component untouched.
  UsableComponentType::Get(late)->title = "old";
  EXPECT_FALSE(Replicate(*cargo, *late, 3, 2));
  EXPECT_STREQ(UsableComponentType::Get(late)->title.c_str(), "old");
}

}  // namespace
}  // namespace Game_WorldEntities_Cargo_test
