// Soft walls on a real physics world: a car is slowed by the row its contact adds, only cars count,
// the constraints never outlive the wall or the car's body; the registries' queries.
#include "Game/WorldEntities/SoftWalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <btBulletDynamicsCommon.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/ConstraintServices.h"
#include "Engine/Physics/PhysicsTestSupport.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Physics/PhysicsStep.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "PhysicsSceneFixture.h"
#include "VolumeFixtures.h"

namespace Game_WorldEntities_SoftWalls_test {
namespace {
// Registered below under the class name "Car". MakeMover gives a plain BaseEntity the same body
// and the walls ignore it, so it is the class that makes a mover count as a car.
class SoftWallTestCar : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
}  // namespace
DURN_RTTI_CLASS_NAMED(SoftWallTestCar, BaseEntity, "Car");

namespace {

TEST(SoftWallIntensity, FallsWithDepthToItsFloor) {
  // The intensity is 1 - depth / maxDepth, held at or above `floor`: 3 deep of 2 gives 1 - 1.5 =
  // -0.5, which a floor of 0 raises to 0, and 9 deep gives -3.5, raised to -1. A maximum that is
  // zero, negative or NaN, or a NaN depth, gives 0. The expected values are exact in binary, so
  // they are compared without a tolerance.
  const struct {
    f32 depth, maxDepth, floor, expected;
  } cases[] = {
      {0.0f, 2.0f, 0.0f, 1.0f},   {1.0f, 2.0f, 0.0f, 0.5f},   {3.0f, 2.0f, 0.0f, 0.0f},  // a box holds, never expels
      {3.0f, 2.0f, -1.0f, -0.5f}, {4.0f, 2.0f, -1.0f, -1.0f}, {9.0f, 2.0f, -1.0f, -1.0f}, {1.0f, 0.0f, -1.0f, 0.0f},
      {1.0f, -1.0f, 0.0f, 0.0f},  {1.0f, NAN, 0.0f, 0.0f},    {NAN, 2.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SoftWallIntensity(c.depth, c.maxDepth, c.floor), c.expected) << c.depth << " " << c.maxDepth;
}

// Runs walls and cars in one physics world but hands the walls their contact and trigger events
// directly. A test thereby chooses depth, normal and order of events itself, and uses the
// simulation to see what speed the constraint leaves the car.
class SoftWallScene : public PhysicsSceneFixture {
 protected:
  void SetUp() override {
    StartScene({&BaseEntity::s_class, &PathObject::s_class, &TriggerVolume::s_class, &SoftWallBox::s_class,
                &SoftWallVolume::s_class, &ForbiddenArea::s_class, &SoftWallTestCar::s_class});
    OpenWorld();
    // The definition that the path volumes share; boxes and movers are created without a table.
    area = gameentitytest::DefinitionTable("{ path_type = \"Area\" }");
  }

  EngineEntity* Create(const ClassDescriptor& cls, const char* name, const Transform& at, const XmlNode* node,
                       const ScriptTable* table = nullptr) {
    // A deque, so that the address handed to CreateEntity stays valid while later definitions are
    // added.
    defs.emplace_back();
    EntityDef& def = defs.back();
    def.classRecord = &cls;
    def.nameId = entitytest::Name(name);
    def.scriptTable = table;
    // The running seed gives each entity its own GUID, even where two share a name, as two walls
    // do in one test.
    EngineEntity* e = world.Container().CreateEntity(&def, cls, entitytest::MakeGuid(++seed), entitytest::Name(name), 3,
                                                     node, at, 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(cls));
    return e;
  }
  // The returned node refers into its document, so `docs` keeps the document for the length of the
  // test. The unique_ptr keeps it at one address when the vector grows.
  XmlNode Element(const std::string& attributes) {
    const std::string text = "<e " + attributes + "/>";
    docs.push_back(std::make_unique<XmlDocument>());
    EXPECT_TRUE(docs.back()->LoadBuffer(text.data(), text.size()));
    return docs.back()->DocumentElement();
  }
  SoftWallBox* MakeBox(const Vec3& at, const std::string& attributes) {
    const XmlNode node = Element(attributes);
    return static_cast<SoftWallBox*>(Create(SoftWallBox::s_class, "wall", Place(at), &node));
  }
  // A car (or, with `car` false, a plain entity) with a dynamic unit box at `at` moving at `v`.
  EngineEntity* MakeMover(const Vec3& at, const Vec3& v, bool car = true) {
    EngineEntity* e =
        Create(car ? SoftWallTestCar::s_class : BaseEntity::s_class, car ? "car" : "debris", Place(at), nullptr);
    RigidObject* body = Box(physics, physics_test::At(at.x, at.y, at.z), Vec3(0.5f, 0.5f, 0.5f), 1.0f, 0);
    // Entity and body must point at each other: the body names its owner, and the wall gets from
    // the entity to the body through mainBody. The velocity is set last, when there is a body to
    // carry it.
    body->owner = e;
    e->GetRigidObject()->mainBody = body;
    e->SetLinearVelocity(v);
    return e;
  }
  RigidObject* BodyOf(EngineEntity* e) { return e->GetRigidObject()->mainBody; }
  // A contact event between the wall (first) and `other` (second): the wall's point and normal (from
  // the wall towards the other body), the other's point `depth` away.
  static ContactEvent Contact(i32 state, const EngineEntity* wall, const EngineEntity* other, const Vec3& normal,
                              f32 depth) {
    ContactEvent e{};
    e.state = state;
    e.first = wall->Handle();
    e.second = other->Handle();
    // The two points lie `depth` apart along x, with the other body's point further into the wall.
    // With a depth of 1 they are at x = 9 and x = 10.
    e.data.sides[0].point = Vec3(9.0f, 0.0f, 0.0f);
    e.data.sides[0].normal = normal;
    e.data.sides[1].point = Vec3(9.0f + depth, 0.0f, 0.0f);
    e.data.sides[1].normal = normal * -1.0f;
    return e;
  }
  void Steps(u32 n) {
    for (u32 i = 0; i < n; ++i) physics->Step(1.0f / 30.0f);
  }
  // Asks Bullet itself, so a row left behind in the solver shows up even when the wall's own
  // record of it is gone.
  int Constraints() const { return physics->Dynamics()->getNumConstraints(); }

  std::deque<EntityDef> defs;
  std::vector<std::unique_ptr<XmlDocument>> docs;
  std::vector<std::unique_ptr<XmlDocument>> volumeDocs;
  ScriptTable area;
};

TEST_F(SoftWallScene, TheBoxWallSlowsACarByItsDepthAndLetsItGoAtTheEnd) {
  SoftWallBox* wall = MakeBox(Vec3(10, 0, 0), "max_penetration_depth='2'");
  ASSERT_TRUE(wall);
  EXPECT_EQ(wall->m_maxPenetrationDepth, 2.0f);
  const RigidObject* body = wall->GetRigidObject()->mainBody;
  ASSERT_TRUE(body);
  // With CF_NO_CONTACT_RESPONSE Bullet still finds the contact but does not push the bodies apart.
  // Whatever slows the car below is therefore the wall's constraint and not an ordinary collision.
  EXPECT_TRUE(body->flags & kObjectSoftWallMode);
  EXPECT_TRUE(body->body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
  EXPECT_EQ(body->Group(), SoftWallBox::kGroup);
  EXPECT_EQ(body->owner, wall);

  EngineEntity* car = MakeMover(Vec3(0, 0, 0), Vec3(10, 0, 0));
  const Vec3 towardsCar(-1, 0, 0);
  // One unit deep of two: the car may go on into the wall at half its approach speed.
  wall->OnCollision(Contact(ContactRecord::BEGIN, wall, car, towardsCar, 1.0f), 0, 1);
  // The last two arguments of OnCollision say which side of the event is the wall and which the
  // other body, here 0 and 1.
  ASSERT_EQ(wall->Contacts().Records().Size(), 1u);
  const SoftWallConstraint* row = wall->Contacts().Records()[0].constraint;
  ASSERT_TRUE(row);
  // Second().x is the approach speed, the car's velocity against the wall's normal: (10, 0, 0)
  // against (-1, 0, 0) gives 10. Second().y is the intensity, 1 - 1/2 = 0.5. Their product, 5, is
  // the speed the car has left after the steps.
  EXPECT_EQ(row->Second().x, 10.0f);
  EXPECT_EQ(row->Second().y, 0.5f);
  Steps(3);
  EXPECT_NEAR(car->GetLinearVelocity().x, 5.0f, 0.05f);

  // Deeper than the depth: held, not pushed out; the approach speed stays that of the first contact.
  car->SetLinearVelocity(Vec3(8, 0, 0));
  wall->OnCollision(Contact(ContactRecord::STAY, wall, car, Vec3(0, 0, 1), 3.0f), 0, 1);
  // The car now moves at 8, yet the recorded 10 stays. The depth is taken anew: 1 - 3/2 = -0.5,
  // which the box raises to its floor of 0, so the car is stopped and not driven back.
  EXPECT_EQ(row->Second().x, 10.0f);
  EXPECT_EQ(row->Second().y, 0.0f);
  EXPECT_EQ(row->First(), towardsCar);  // the first contact's direction stays
  Steps(3);
  EXPECT_NEAR(car->GetLinearVelocity().x, 0.0f, 0.05f);

  // A body that is not a car is neither slowed nor recorded.
  EngineEntity* debris = MakeMover(Vec3(0, 5, 0), Vec3(10, 0, 0), false);
  wall->OnCollision(Contact(ContactRecord::BEGIN, wall, debris, towardsCar, 1.0f), 0, 1);
  EXPECT_EQ(wall->Contacts().Records().Size(), 1u);

  // The end of the contact removes the record and destroys its constraint, so `row` must not be
  // used from here on. With no row in the world the car keeps its full 10 through the steps.
  wall->OnCollision(Contact(ContactRecord::END, wall, car, towardsCar, 0.0f), 0, 1);
  EXPECT_TRUE(wall->Contacts().Records().Empty());
  EXPECT_EQ(Constraints(), 0);
  car->SetLinearVelocity(Vec3(10, 0, 0));
  Steps(3);
  EXPECT_NEAR(car->GetLinearVelocity().x, 10.0f, 0.05f);
}

TEST_F(SoftWallScene, TheContactNormalFollowsWhenAskedAndTheWallSideMayBeSecond) {
  SoftWallBox* wall = MakeBox(Vec3(10, 0, 0), "max_penetration_depth='2' update_contact_normal='1'");
  ASSERT_TRUE(wall && wall->m_updateContactNormal);
  EngineEntity* car = MakeMover(Vec3(0, 0, 0), Vec3(0, 0, 4));
  // The car is the pair's first entity here: the wall is side 1.
  ContactEvent begin = Contact(ContactRecord::BEGIN, car, wall, Vec3(), 0.0f);
  // Side 0 is left with a zero normal, so a wall that read the wrong side would record a zero
  // direction instead of (0, 0, -1).
  begin.data.sides[1].normal = Vec3(0, 0, -1);
  wall->OnCollision(begin, 1, 0);
  ASSERT_EQ(wall->Contacts().Records().Size(), 1u);
  const SoftWallConstraint* row = wall->Contacts().Records()[0].constraint;
  EXPECT_EQ(row->First(), Vec3(0, 0, -1));
  // Velocity (0, 0, 4) against the normal (0, 0, -1) gives an approach speed of 4.
  EXPECT_EQ(row->Second().x, 4.0f);
  ContactEvent stay = begin;
  stay.state = ContactRecord::STAY;
  stay.data.sides[1].normal = Vec3(-1, 0, 0);
  wall->OnCollision(stay, 1, 0);
  // With update_contact_normal set, the row takes the direction of the latest contact; the wall of
  // the previous test, without it, kept the first one.
  EXPECT_EQ(row->First(), Vec3(-1, 0, 0));
}

TEST_F(SoftWallScene, RemovingTheWallDestroysItsConstraints) {
  // A maximum depth of 0 makes the intensity 0 at once, whatever the depth, so 10 * 0 = 0 is the
  // speed left.
  SoftWallBox* wall = MakeBox(Vec3(10, 0, 0), "max_penetration_depth='0'");
  EngineEntity* car = MakeMover(Vec3(0, 0, 0), Vec3(10, 0, 0));
  wall->OnCollision(Contact(ContactRecord::BEGIN, wall, car, Vec3(-1, 0, 0), 1.0f), 0, 1);
  EXPECT_EQ(Constraints(), 1);
  Steps(2);
  EXPECT_NEAR(car->GetLinearVelocity().x, 0.0f, 0.05f);  // depth 0: stopped at once
  wall->Remove();
  // The constraint is gone as soon as Remove returns, without waiting for the container to sweep
  // its pending deletes.
  EXPECT_EQ(Constraints(), 0);
  car->SetLinearVelocity(Vec3(10, 0, 0));
  Steps(2);
  EXPECT_NEAR(car->GetLinearVelocity().x, 10.0f, 0.05f);
}

TEST_F(SoftWallScene, ACarsBodyGoingDropsEveryWallsConstraintOnIt) {
  SoftWallBox* first = MakeBox(Vec3(10, 0, 0), "max_penetration_depth='2'");
  SoftWallBox* second = MakeBox(Vec3(-10, 0, 0), "max_penetration_depth='2'");
  EngineEntity* car = MakeMover(Vec3(0, 0, 0), Vec3(10, 0, 0));
  // The second car touches the first wall as well, so that its row can be seen to survive when the
  // first car's body is destroyed.
  EngineEntity* other = MakeMover(Vec3(0, 5, 0), Vec3(10, 0, 0));
  first->OnCollision(Contact(ContactRecord::BEGIN, first, car, Vec3(-1, 0, 0), 1.0f), 0, 1);
  second->OnCollision(Contact(ContactRecord::BEGIN, second, car, Vec3(1, 0, 0), 1.0f), 0, 1);
  first->OnCollision(Contact(ContactRecord::BEGIN, first, other, Vec3(-1, 0, 0), 1.0f), 0, 1);
  // Three rows: the first car on both walls and the other car on the first wall.
  EXPECT_EQ(Constraints(), 3);
  RigidObject* body = BodyOf(car);
  Forget(body);
  body->Destroy();
  // Only the other car's row is left; the records wait for their end.
  EXPECT_EQ(Constraints(), 1);
  ASSERT_TRUE(first->Contacts().Records().Size() == 2u && second->Contacts().Records().Size() == 1u);
  // Destroying the body takes its rows out of the world and clears the pointer in each record, so
  // a wall has to check for null before it uses one.
  EXPECT_FALSE(second->Contacts().Records()[0].constraint);
  Steps(2);  // a freed body behind a row would be read here
  // Stay and end still arrive for the car after its body is gone. Both must cope with a record
  // that has no constraint, and the end removes that record while leaving the other car's row
  // alone.
  first->OnCollision(Contact(ContactRecord::STAY, first, car, Vec3(-1, 0, 0), 1.5f), 0, 1);
  first->OnCollision(Contact(ContactRecord::END, first, car, Vec3(-1, 0, 0), 0.0f), 0, 1);
  EXPECT_EQ(first->Contacts().Records().Size(), 1u);
  EXPECT_EQ(Constraints(), 1);
  // A new body of the car takes rows again.
  RigidObject* fresh = Box(physics, physics_test::At(0, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f, 0);
  fresh->owner = car;
  car->GetRigidObject()->mainBody = fresh;
  // The second wall still holds the record of the old body. Its end clears that away, so that the
  // following begin starts a new record with a row on the new body.
  second->OnCollision(Contact(ContactRecord::END, second, car, Vec3(1, 0, 0), 0.0f), 0, 1);
  second->OnCollision(Contact(ContactRecord::BEGIN, second, car, Vec3(1, 0, 0), 1.0f), 0, 1);
  // The other car's row on the first wall and the new row on the second.
  EXPECT_EQ(Constraints(), 2);
  Forget(fresh);
  fresh->Destroy();
  EXPECT_EQ(Constraints(), 1);
}

TEST_F(SoftWallScene, TheVolumeSlowsInsideAndPushesOutPastItsDepth) {
  const XmlNode node = volumetest::PathElement(volumeDocs, volumetest::Square(10.0f), "max_penetration_depth='2'");
  auto* volume = static_cast<SoftWallVolume*>(Create(SoftWallVolume::s_class, "soft", Transform(), &node, &area));
  ASSERT_TRUE(volume);
  // Puts the top at 20, so a car at y = 10 is 10 away from floor and ceiling and the side face at
  // x = 0 is the nearest.
  ASSERT_TRUE(volume->SetAttribute("surface", "20"));
  EXPECT_EQ(volume->m_maxPenetrationDepth, 2.0f);
  // One unit inside the x = 0 face (floor and ceiling are farther), heading further in at 6.
  EngineEntity* car = MakeMover(Vec3(1, 10, 5), Vec3(6, 0, 0));
  volume->OnTriggerEnter(car);
  volume->OnTriggerEnter(MakeMover(Vec3(1, 10, 2), Vec3(6, 0, 0), false));
  ASSERT_EQ(volume->Contacts().Records().Size(), 1u);
  const SoftWallConstraint* row = volume->Contacts().Records()[0].constraint;
  ASSERT_TRUE(row);
  EXPECT_NEAR(row->First().x, -1.0f, 1e-6f);  // towards the nearest face
  // The direction points out through the nearest face, so velocity (6, 0, 0) against (-1, 0, 0)
  // gives 6. One unit deep of two gives 0.5, and 6 * 0.5 = 3 is the speed left.
  EXPECT_NEAR(row->Second().x, 6.0f, 1e-5f);
  EXPECT_NEAR(row->Second().y, 0.5f, 1e-6f);
  Steps(2);
  EXPECT_NEAR(car->GetLinearVelocity().x, 3.0f, 0.05f);

  // Three deep: the row drives the car back out at half its approach speed.
  ASSERT_TRUE(car->SetPos(Vec3(3, 10, 5)));
  // The body is moved along with the entity, so that both agree on where the car is when the depth
  // is taken again.
  BodyOf(car)->SetPose(Pose{Vec3(3, 10, 5), Quat::Identity()});
  volume->OnTriggerStay(car);
  // 1 - 3/2 = -0.5. Unlike the box, the volume lets the intensity fall below zero, which turns the
  // allowed speed around.
  EXPECT_NEAR(row->Second().y, -0.5f, 1e-6f);
  // Stopped first, so the speed found afterwards is the row's doing: 6 * -0.5 = -3 along x, back
  // towards the face at x = 0.
  car->SetLinearVelocity(Vec3());
  Steps(2);
  EXPECT_NEAR(car->GetLinearVelocity().x, -3.0f, 0.05f);

  volume->OnTriggerLeave(car);
  EXPECT_TRUE(volume->Contacts().Records().Empty());
  EXPECT_EQ(Constraints(), 0);
}

TEST_F(SoftWallScene, OverlapQueriesAndForbiddenAreas) {
  MakeBox(Vec3(10, 0, 0), "");
  // The two queries differ in where they start: x = 10.5 is still within the wall placed at x =
  // 10, while 11.5 is past its far side.
  EXPECT_TRUE(SoftWallBox::OverlapsBox(Aabb{Vec3(10.5f, -0.5f, -0.5f), Vec3(12, 0.5f, 0.5f)}));
  EXPECT_FALSE(SoftWallBox::OverlapsBox(Aabb{Vec3(11.5f, -0.5f, -0.5f), Vec3(12, 0.5f, 0.5f)}));

  const XmlNode node = volumetest::PathElement(volumeDocs, volumetest::Square(10.0f));
  auto* volume = static_cast<SoftWallVolume*>(Create(SoftWallVolume::s_class, "soft", Transform(), &node, &area));
  ASSERT_TRUE(volume->SetAttribute("surface", "5"));
  // The volume spans 0 to 10 in x and z, and 0 to 5 in y. The first two cases need separate
  // checks, since in each of them one shape lies wholly within the other's outline and no edges
  // cross.
  const struct {
    Aabb box;
    bool overlaps;
  } cases[] = {
      {{Vec3(-1, 0, -1), Vec3(11, 1, 11)}, true},    // the outline lies inside the query
      {{Vec3(4, 1, 4), Vec3(6, 2, 6)}, true},        // the query lies inside the volume
      {{Vec3(4, 20, 4), Vec3(6, 30, 6)}, false},     // above the top
      {{Vec3(20, 1, 20), Vec3(30, 2, 30)}, false},   // beside it
      {{Vec3(9, -5, 9), Vec3(12, -1, 12)}, false},   // below the bottom
      {{Vec3(9, -5, 9), Vec3(12, 0.5f, 12)}, true},  // a corner, tested at the bottom height
  };
  for (const auto& c : cases)
    EXPECT_EQ(SoftWallVolume::OverlapsBox(c.box), c.overlaps) << c.box.min.x << " " << c.box.min.y;

  Transform at = Place(Vec3(0, 0, 0));
  // A forbidden area is a box from -1 to 1 on each axis in its own frame. Scaled by 2 in x it
  // reaches from -2 to 2, so the corner (2, 1, -1) is on its surface, which counts as inside, and
  // x = 2.01 is out.
  at.scale = Vec3(2, 1, 1);
  ForbiddenArea* wide = static_cast<ForbiddenArea*>(Create(ForbiddenArea::s_class, "wide", at, nullptr));
  ForbiddenArea* small = static_cast<ForbiddenArea*>(Create(ForbiddenArea::s_class, "small", Transform(), nullptr));
  EXPECT_EQ(ForbiddenArea::FindAt(Vec3(2, 1, -1)), wide);    // on a corner of the scaled box
  EXPECT_EQ(ForbiddenArea::FindAt(Vec3(0.5f, 0, 0)), wide);  // both hold it: the first listed wins
  EXPECT_EQ(ForbiddenArea::FindAt(Vec3(2.01f, 0, 0)), nullptr);
  wide->Remove();
  // Sweeps out the removed area before the query; after that the same point finds the smaller one.
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(ForbiddenArea::FindAt(Vec3(0.5f, 0, 0)), small);
}

}  // namespace

namespace {

// Compares with a tolerance, because the points have been through a matrix and may be rounded.
void ExpectNear(const Vec3& actual, const Vec3& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f);
  EXPECT_NEAR(actual.y, expected.y, 1e-5f);
  EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Keeps what an entity draws so that it can be compared. Lines and arrows are stored as they come,
// already in world space.
struct LineLog final : DebugDrawView {
  void AddLine(const Vec3& from, const Vec3& to, u32 argb) override { lines.push_back({from, to, argb}); }
  void AddArrow(const Vec3& from, const Vec3& to, u32 argb) override { arrows.push_back({from, to, argb}); }
  // The box arrives as a frame with local corners, so the corners are transformed first. The
  // `from` and `to` of a box entry are its two opposite corners in the world.
  void AddOrientedBox(const Matrix4& world, const Vec3& localMin, const Vec3& localMax, u32 argb) override {
    boxes.push_back({world.TransformPoint(localMin), world.TransformPoint(localMax), argb});
  }
  struct Line {
    Vec3 from, to;
    u32 argb;
  };
  std::vector<Line> lines, arrows, boxes;
};

TEST_F(SoftWallScene, ForbiddenAreasDrawArrowsAndTheirBoxInTheirFrame) {
  Transform at = Place(Vec3(10, 0, 0));
  at.scale = Vec3(2, 1, 1);
  auto* area = static_cast<ForbiddenArea*>(Create(ForbiddenArea::s_class, "area", at, nullptr));
  LineLog log;
  area->Draw(log);
  ASSERT_EQ(log.arrows.size(), 5u);
  ExpectNear(log.arrows[0].from, Vec3(10, -0.1f, -0.7f));
  // Going back through the frame, (11.2 - 10) / 2 = 0.6, so this arrow starts at (0.6, 0.6, -0.6)
  // in the area's own space. The first arrow has x = 0 there, where the scale would not show.
  ExpectNear(log.arrows[1].from, Vec3(11.2f, 0.6f, -0.6f));  // x scaled by 2, then placed
  for (const auto& a : log.arrows) EXPECT_EQ(a.argb, ForbiddenArea::kArrowColour);
  ASSERT_EQ(log.boxes.size(), 1u);
  // The local corner (-1, -1, -1) becomes x = 10 - 1 * 2 = 8, while y and z are not scaled.
  ExpectNear(log.boxes[0].from, Vec3(8, -1, -1));
  EXPECT_EQ(log.boxes[0].argb, 0x20FFFFFFu);
}

// The editor flag is global. It is raised after the scene has been set up and lowered before it is
// torn down, so tests that expect no contour do not inherit it.
class SoftWallEditor : public SoftWallScene {
 protected:
  void SetUp() override {
    SoftWallScene::SetUp();
    EngineFlags::SetEditorMode(true);
  }
  void TearDown() override {
    EngineFlags::SetEditorMode(false);
    SoftWallScene::TearDown();
  }
  SoftWallVolume* Volume(const std::vector<Vec3>& points, const char* depth) {
    const XmlNode node =
        volumetest::PathElement(volumeDocs, points, std::string("max_penetration_depth='") + depth + "'");
    return static_cast<SoftWallVolume*>(Create(SoftWallVolume::s_class, "soft", Transform(), &node, &area));
  }
};

TEST_F(SoftWallEditor, TheInnerContourIsTheOutlineInsetByTheDepth) {
  SoftWallVolume* v = Volume(volumetest::Square(10.0f), "2");
  ASSERT_TRUE(v->IsThinkEnabled());
  ASSERT_TRUE(v->SetAttribute("surface", "5"));  // rebuilds the points, and the contour with them
  ASSERT_EQ(v->InnerContour().Size(), 4u);
  // Each corner of the 10 by 10 outline moves in by the depth along both axes: (0, 0) to (2, 2)
  // and (10, 0) to (8, 2). The order of the outline is kept.
  const Vec3 expected[] = {Vec3(2, 0, 2), Vec3(8, 0, 2), Vec3(8, 0, 8), Vec3(2, 0, 8)};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_NEAR(v->InnerContour()[i].x, expected[i].x, 1e-4f) << i;
    EXPECT_NEAR(v->InnerContour()[i].z, expected[i].z, 1e-4f) << i;
  }
  // The same outline wound the other way insets the same way.
  std::vector<Vec3> reversed = volumetest::Square(10.0f);
  std::reverse(reversed.begin(), reversed.end());
  SoftWallVolume* r = Volume(reversed, "2");
  ASSERT_TRUE(r->SetAttribute("surface", "5"));
  ASSERT_EQ(r->InnerContour().Size(), 4u);
  // Reversed, the outline starts at (0, 10), so the first inner corner is (2, 8). An inset that
  // trusted the winding would have moved it outwards.
  EXPECT_NEAR(r->InnerContour()[0].x, 2.0f, 1e-4f);
  EXPECT_NEAR(r->InnerContour()[0].z, 8.0f, 1e-4f);

  // A depth past the middle leaves no corner far enough from every edge; the think follows the depth.
  v->m_maxPenetrationDepth = 6.0f;
  // The field is changed directly, so it takes a think to rebuild the contour. The middle of the
  // outline is 5 from each edge, and with a depth of 6 no point is far enough in.
  v->Think();
  EXPECT_TRUE(v->InnerContour().Empty());
  v->m_maxPenetrationDepth = 1.0f;
  v->Think();
  // An empty contour is not final: with a depth of 1 the next think brings back four corners, the
  // first at (1, 1).
  ASSERT_EQ(v->InnerContour().Size(), 4u);
  EXPECT_NEAR(v->InnerContour()[0].x, 1.0f, 1e-4f);
}

// Builds the same kind of volume without the editor flag. Setting the surface still rebuilds the
// points, but no contour comes with them, and the game does not pay for a think.
TEST_F(SoftWallScene, OutsideTheEditorThereIsNoContourAndNoThinking) {
  const XmlNode node = volumetest::PathElement(volumeDocs, volumetest::Square(10.0f), "max_penetration_depth='2'");
  auto* v = static_cast<SoftWallVolume*>(Create(SoftWallVolume::s_class, "soft", Transform(), &node, &area));
  ASSERT_TRUE(v->SetAttribute("surface", "5"));
  EXPECT_FALSE(v->IsThinkEnabled());
  EXPECT_TRUE(v->InnerContour().Empty());
}

}  // namespace
}  // namespace Game_WorldEntities_SoftWalls_test
