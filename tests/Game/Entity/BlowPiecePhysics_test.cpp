// Blow effect pieces with real bodies: the launch (capped), the collision layer of the debris
// quality, the mass and the slowed turning, the spin cap of breakables and the push of a directed
// explosion.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <vector>

#include "../../Core/Script/ScriptFixture.h"
#include "PhysicsWorldFixture.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WorldBodyMaker.h"

namespace Game_Entity_BlowPiecePhysics_test {
namespace {

// Knows a single model, named in SetUp, and returns null for other names. It counts no references:
// the model is a member and lives as long as the fixture.
class OneModel : public ModelManager {
 public:
  RenderModel* GetModel(u32 name, bool) override { return name == model.name ? &model : nullptr; }
  void LoadSkin(RenderModel*, u32, bool, u32) override {}
  void AddRef(RenderModel*) override {}
  void Release(RenderModel*) override {}
  RenderModel* Fallback() override { return nullptr; }
  RenderModel model;
};

// Plays blows whose pieces get real bodies in a physics world. It builds the entity world, the
// class lists and the one definition itself, on top of the plain script fixture.
class BlowPhysics : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    // The maker is built on the physics world and installed before any piece exists, since the
    // pieces get their bodies through it.
    physics = StartTestPhysics(nullptr);
    maker = new WorldBodyMaker(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker);
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    world.Init(nullptr, nullptr);
    ASSERT_EQ(Run("Def = { BaseEntity = {} }"), "ok");
    lua_getglobal(L, "Def");
    ScriptTable all = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    // One entry is enough, as the pieces below name the definition "BaseEntity". The entry has its
    // own handle on the inner table, so the outer one can be released.
    EntityDefEntry entry;
    entry.nameId = NameTable::Intern(StringView("BaseEntity"));
    entry.classRecord = &BaseEntity::s_class;
    ASSERT_TRUE(all.GetTable("BaseEntity", entry.table));
    all.Release();
    defs.AddDefinitions(&entry, 1);
    EntityDefTable::Install(&defs);
    const ClassDescriptor* listed[] = {&BaseEntity::s_class};
    world.Container().RegisterClassLists(listed, 1);
    models.model.name = NameTable::Intern(StringView("models/shard"));
    ModelManager::Set(&models);
    // Quality 2 puts debris on layer 6 for the first four destructions of a frame. The reset below
    // starts that budget afresh.
    cl_debrisQuality.SetInt(2);
    BlowEffects::ResetDestructionCount();
    // A fixed seed repeats the random draws, so launches and spins come out the same on each run.
    SharedRandom::Seed(1);
  }
  void TearDown() override {
    // Order matters from here on. The pieces and the entity world go while the maker and the
    // physics world still stand, as the bodies live in that world. The definitions are cleared
    // after the entities that use them, and the maker is deleted before the world it was built on.
    for (BaseEntity* e : Pieces()) e->Remove();
    world.Shutdown();
    EntityDefTable::Install(nullptr);
    EXPECT_TRUE(defs.Clear());
    EntitySystem::Shutdown();
    ModelManager::Set(nullptr);
    BaseEntity::SetBodyMaker(nullptr);
    delete maker;
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    Physics::Shutdown();
    ScriptFixture::TearDown();
  }
  // Assigns the source to the global T and takes a handle on the result. A later call replaces T,
  // but a handle taken earlier still refers to its own table.
  ScriptTable Table(const char* source) {
    EXPECT_EQ(Run((std::string("T = ") + source).c_str()), "ok");
    lua_getglobal(L, "T");
    ScriptTable t = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    return t;
  }
  std::vector<BaseEntity*> Pieces() {
    std::vector<BaseEntity*> out;
    if (const Vector<EngineEntity*>* list = world.Container().GetEntitiesOfClass(BaseEntity::s_class))
      for (EngineEntity* e : *list)
        if (!e->IsRemoved()) out.push_back(static_cast<BaseEntity*>(e));
    return out;
  }
  // Plays one blow and returns its piece. The world must hold no live piece beforehand, or the
  // count of one fails, so tests that play several blows remove each piece first. The table is a
  // local and ends with the call. Null comes back when no piece was made, for the caller's
  // ASSERT_NE to catch.
  BaseEntity* PlayOne(const char* source, const BlowEffectParams& params) {
    ScriptTable t = Table(source);
    BlowEffectPlay play;
    play.world = &world;
    play.table = &t;
    play.params = params;
    BlowEffects::Play(play);
    const std::vector<BaseEntity*> pieces = Pieces();
    EXPECT_EQ(pieces.size(), 1u);
    return pieces.empty() ? nullptr : pieces[0];
  }
  // Null when the piece has no rigid object, so a caller has to check before reading the body.
  static RigidObject* Body(BaseEntity* e) {
    return e->HasComponent(RigidObjectComponent::s_typeId) ? e->GetRigidObject()->mainBody : nullptr;
  }

  PhysicsWorld* physics = nullptr;
  WorldBodyMaker* maker = nullptr;
  EntityDefTable defs;
  EntityWorld world;
  OneModel models;
};

TEST_F(BlowPhysics, APieceIsLaunchedOnTheDebrisLayerWithItsMassAndSlowTurning) {
  BaseEntity* piece = PlayOne(
      R"({ broken_parts = { { def = "BaseEntity", speed = 100, speed_deviation = 0, angle = 0, mass = 3,
                               ang_speed_deviation = 0 } } })",
      BlowEffectParams{});
  ASSERT_NE(piece, nullptr);
  RigidObject* body = Body(piece);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->Group(), 6u) << "quality 2";
  const Vec3 v = piece->GetLinearVelocity();
  EXPECT_NEAR(v.x, 0.0f, 1e-4f);
  EXPECT_NEAR(v.y, 60.0f, 1e-3f) << "100 m/s is cut to 60";
  // The mass key changes the mass but not the inertia, which still follows the definition's mass
  // of 10. Worked out from a mass of 3, the value below would be 0.8 and not about 2.67.
  EXPECT_FLOAT_EQ(body->GetMass(), 3.0f);
  // The 0.4 box's inertia for the definition's mass of 10, ten times over: 10 × 10 × (0.4² + 0.4²) / 12.
  EXPECT_NEAR(body->GetLocalInertia().x, 100.0f * 0.32f / 12.0f, 1e-3f);
  EXPECT_EQ(piece->GetAngularVelocity().LengthSq(), 0.0f) << "a zero spread: no spin";
}

// Debris is the default, and passive_debris wins over debris = false. The frame counter does not
// move between the rows, so they share the budget of four destructions: a new row that expects
// layer 6 has to come among the first four or start a new frame.
TEST_F(BlowPhysics, APiecesBodyCarriesItsDebrisMarks) {
  const struct {
    const char* keys;
    u32 group;
    u8 debris;
    bool passive;
  } cases[] = {
      {"", 6, 1, false},
      {"debris = true,", 6, 1, false},
      {"passive_debris = true,", 5, 1, true},
      {"passive_debris = true, debris = false,", 5, 1, true},
      {"debris = false,", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // The keys are pasted in just before the closing brace, so each non-empty string ends in a
    // comma, which Lua allows there.
    const std::string source =
        std::string(R"({ broken_parts = { { def = "BaseEntity", speed = 0, speed_deviation = 0, )") + c.keys + " } } }";
    BaseEntity* piece = PlayOne(source.c_str(), BlowEffectParams{});
    ASSERT_NE(piece, nullptr);
    RigidObject* body = Body(piece);
    ASSERT_NE(body, nullptr);
    // The group of a plain body is the maker's own choice, so it is compared for debris alone.
    if (c.debris) {
      EXPECT_EQ(body->Group(), c.group);
    }
    EXPECT_EQ(body->debris, c.debris);
    EXPECT_EQ((body->secondaryFlags & kSecondaryPassiveDebris) != 0, c.passive);
    EXPECT_NE(body->secondaryFlags & kSecondaryThrownPiece, 0u) << "every thrown piece";
    piece->Remove();
  }
}

// The spread of 100 gives a spin above the cap with the fixed seed, and it is cut to a length of
// 25. A smaller spread or another seed could stay below the cap, and the exact comparison would
// fail.
TEST_F(BlowPhysics, ABreakablesPieceSpinsNoFasterThanTheCap) {
  BlowEffectParams params;
  params.breakable = true;
  BaseEntity* piece = PlayOne(R"({ broken_parts = { { def = "BaseEntity", ang_speed_deviation = 100 } } })", params);
  ASSERT_NE(piece, nullptr);
  EXPECT_NEAR(piece->GetAngularVelocity().Length(), 25.0f, 1e-3f);
  EXPECT_NEAR(piece->GetLinearVelocity().Length(), 0.0f, 1e-5f) << "a breakable's piece has no launch speed";
}

// The launch, inherited speed and spin are all set to zero, so the velocity measured comes from
// the push alone: 50 / 10 = 5 along x.
TEST_F(BlowPhysics, ADirectedExplosionInsideThePiecePushesIt) {
  BlowEffectParams params;
  params.center = Vec3(0.0f, 0.0f, 0.0f);
  params.direction = Vec3(1.0f, 0.0f, 0.0f);
  params.force = 50.0f;
  BaseEntity* piece = PlayOne(R"({ broken_parts = { { def = "BaseEntity", model = "models/shard", speed = 0,
                                                      speed_deviation = 0, speed_inherit = 0,
                                                      ang_speed_deviation = 0 } } })",
                              params);
  ASSERT_NE(piece, nullptr);
  const Vec3 v = piece->GetLinearVelocity();
  EXPECT_NEAR(v.x, 50.0f / 10.0f, 1e-3f) << "the impulse over the mass of 10";
  EXPECT_NEAR(v.y, 0.0f, 1e-4f);
}

// The pushes are drawn only while asked for, with the shapes and colours of each kind of push.
TEST_F(BlowPhysics, PushesAreDrawnWhileAskedFor) {
  struct Shape {
    char kind;  // 's' sphere, 'a' arrow
    Vec3 a, b;
    f32 radius;
    u32 argb;
  };
  // Keeps spheres and arrows in one list in the order they were drawn, so the checks can go by
  // index. A sphere stores its centre in both a and b; an arrow has radius 0. Plain lines are
  // ignored.
  struct Recorder : DebugDrawView {
    std::vector<Shape> shapes;
    void AddLine(const Vec3&, const Vec3&, u32) override {}
    void AddArrow(const Vec3& from, const Vec3& to, u32 argb) override { shapes.push_back({'a', from, to, 0, argb}); }
    void AddWireSphere(const Vec3& c, f32 r, u32 argb) override { shapes.push_back({'s', c, c, r, argb}); }
  } view;
  // A copy of the current services, put back at the end. The view is a local, so the services must
  // not point to it after the test.
  BlowEffectServices services = BlowEffects::Services();
  BlowEffectServices drawing = services;
  drawing.debugDraw = &view;
  BlowEffects::SetServices(drawing);
  CVar* draw = CVar::Find("Game.BrokenParts.DrawAdditionalForce");
  ASSERT_NE(draw, nullptr);
  // A piece that would not move by itself, so any velocity it has comes from the push.
  const char* still = R"({ broken_parts = { { def = "BaseEntity", model = "models/shard", speed = 0,
                             speed_deviation = 0, speed_inherit = 0, ang_speed_deviation = 0 } } })";
  BlowEffectParams directed;
  directed.center = Vec3(0.0f, 0.0f, 0.0f);
  directed.direction = Vec3(1.0f, 0.0f, 0.0f);
  directed.force = 50.0f;
  directed.innerRadius = 0.5f;
  BlowEffectParams radial;
  radial.center = Vec3(0.0f, -3.0f, 0.0f);
  radial.force = 50.0f;
  radial.innerRadius = 1.0f;
  radial.outerRadius = 10.0f;
  // 30 units below the piece is far past outer - inner = 9, where a radial push ends.
  BlowEffectParams tooFar = radial;
  tooFar.center = Vec3(0.0f, -30.0f, 0.0f);

  // The setting governs the drawing alone: the piece is still pushed while it is 0.
  draw->SetInt(0);
  BaseEntity* piece = PlayOne(still, directed);
  ASSERT_NE(piece, nullptr);
  EXPECT_GT(piece->GetLinearVelocity().x, 1.0f) << "pushed";
  EXPECT_TRUE(view.shapes.empty()) << "switched off";
  piece->Remove();

  draw->SetInt(1);
  piece = PlayOne(still, directed);
  ASSERT_NE(piece, nullptr);
  // A directed push draws a green sphere with the inner radius, then a red arrow of length 1 along
  // the direction, whatever the force.
  ASSERT_EQ(view.shapes.size(), 2u);
  EXPECT_EQ(view.shapes[0].kind, 's');
  EXPECT_EQ(view.shapes[0].radius, 0.5f);
  EXPECT_EQ(view.shapes[0].argb, 0xFF00FF00u);
  EXPECT_EQ(view.shapes[1].kind, 'a');
  EXPECT_NEAR((view.shapes[1].b - view.shapes[1].a).x, 1.0f, 1e-5f) << "along the direction";
  EXPECT_EQ(view.shapes[1].argb, 0xFFFF0000u);
  piece->Remove();

  view.shapes.clear();
  piece = PlayOne(still, radial);
  ASSERT_NE(piece, nullptr);
  // A radial push draws a white sphere with the outer radius, a red arrow from the explosion to
  // the centre of the box, and a green arrow for the impulse. Red and green thus mean different
  // things for the two kinds.
  ASSERT_EQ(view.shapes.size(), 3u);
  EXPECT_EQ(view.shapes[0].radius, 10.0f);
  EXPECT_EQ(view.shapes[0].argb, 0xFFFFFFFFu);
  EXPECT_NEAR(view.shapes[1].a.y, -3.0f, 1e-5f) << "from the centre";
  EXPECT_NEAR(view.shapes[1].b.y, 0.0f, 1e-3f) << "to the box centre";
  EXPECT_EQ(view.shapes[1].argb, 0xFFFF0000u);
  EXPECT_GT(view.shapes[2].b.y - view.shapes[2].a.y, 0.0f) << "the impulse points away";
  EXPECT_EQ(view.shapes[2].argb, 0xFF00FF00u);
  piece->Remove();

  view.shapes.clear();
  piece = PlayOne(still, tooFar);
  EXPECT_TRUE(view.shapes.empty()) << "no push, nothing drawn";
  draw->SetInt(0);
  BlowEffects::SetServices(services);
}

TEST_F(BlowPhysics, APieceTakesThePhysicsMaterialOfItsGameMaterial) {
  // mkdtemp writes the final name into this array in place of the X's, so it has to be a writable
  // array and not a pointer to a literal.
  char dir[] = "/tmp/durn_blowmat_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/main.lua";
  // The stream is a temporary: it is flushed and closed at the end of this statement, so Load
  // below finds the whole file.
  std::ofstream(path) << "Materials = { Default = {}, ice = {} }";
  GameMaterialManager materials;
  materials.Load(StringView(path.c_str(), static_cast<u32>(path.size())));
  std::remove(path.c_str());
  rmdir(dir);
  // The index is signed and a negative one means not found, so it is checked before the casts to
  // u32.
  const i32 ice = materials.FindByName(StringView("ice"));
  ASSERT_GE(ice, 0);
  Material slippery;
  slippery.friction = 0.05f;
  slippery.restitution = 0.7f;
  // The manager stores the address of a local, and the piece's shape will refer to it as well.
  // Before the material ends, the pieces are removed and the pointer is cleared, in that order.
  materials.At(static_cast<u32>(ice)).physicsMaterial = &slippery;
  BlowEffectServices services;
  services.materials = &materials;
  BlowEffects::SetServices(services);
  BaseEntity* piece = PlayOne(R"({ broken_parts = { { def = "BaseEntity", material = "ice" } } })", BlowEffectParams{});
  ASSERT_NE(piece, nullptr);
  ASSERT_NE(Body(piece), nullptr);
  EXPECT_FLOAT_EQ(Body(piece)->body->getFriction(), 0.05f);
  EXPECT_FLOAT_EQ(Body(piece)->body->getRestitution(), 0.7f);
  EXPECT_EQ(Physics::ShapeMaterial(Body(piece)->body->getCollisionShape()), &slippery);
  for (BaseEntity* e : Pieces()) e->Remove();
  materials.At(static_cast<u32>(ice)).physicsMaterial = nullptr;
  // The services still point to the local material manager, so they go back to the defaults before
  // it is destroyed.
  BlowEffects::SetServices(BlowEffectServices{});
}

}  // namespace
}  // namespace Game_Entity_BlowPiecePhysics_test
