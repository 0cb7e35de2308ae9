// Coupling: forced coupling with its refusals, the master of a slave's slave, the slave's placement,
// groups over parallel joints and rings, a joint's removal with surviving slaves, automatic coupling
// by the proximity chooser, and the set-up of a nested car.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/Car/Services/CarJointSkill.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Car_CarCoupling_test {
namespace carcoupling_test {

using car_test::CarFixture;

// Couplers are parts of the cars the test names; a joint is a record under a made-up handle.
struct FakeJoints : CarCouplerService {
  // The fake's state for one coupler. Only couplers with equal, non-empty names pair up; enabled
  // stands for a working coupler, and joined holds from CreateJoint until Break.
  struct Coupler {
    Car* car = nullptr;
    std::string name = "hitch";
    bool enabled = true;
    bool joined = false;
  };
  std::map<EngineEntity*, Coupler> couplers;
  // Registration order. The map is keyed by pointer and would iterate by address, so the pair
  // search walks this list to give the same first pair on each run.
  std::vector<EngineEntity*> order;
  std::map<EntityHandle, CarJointRecord> joints;
  EntityHandle next = 0x7f000001;
  // Copied into each record by CreateJoint, so a test must change it before coupling; a joint
  // already made keeps its old value.
  bool slaveSurvives = true;

  void Add(Car* car, EngineEntity* coupler) {
    couplers[coupler].car = car;
    order.push_back(coupler);
  }
  // The coupler must have been registered through Add, since at() throws for an unknown one.
  bool Usable(EngineEntity* c) const {
    const Coupler& k = couplers.at(c);
    return !c->IsRemoved() && !c->IsReplica() && !k.joined && k.enabled && !k.name.empty();
  }
  // Offers each usable pair of equal name to the chooser, with a's couplers in the outer loop, and
  // stops at the first pair it accepts. A chooser that keeps returning false sees all the pairs
  // and can pick the best one itself.
  void FindCouplerPair(Car& a, Car& b, Chooser chooser, void* context) override {
    for (EngineEntity* ca : order) {
      if (couplers[ca].car != &a || !Usable(ca)) continue;
      for (EngineEntity* cb : order)
        if (couplers[cb].car == &b && Usable(cb) && couplers[cb].name == couplers[ca].name && chooser(context, *ca, *cb))
          return;
    }
  }
  // Keeps the lowest score in s, and leaves s untouched when the pair is out of range. Distance
  // and angle weigh the same: half the radius at half the maximum angle gives (0.5 + 0.5) * 0.5 =
  // 0.5, and touching couplers that face each other give 0.
  void ScoreCouplerPair(CouplerPairScore& s, EngineEntity& a, EngineEntity& b) override {
    const Vec3 d = b.GetTransform().position - a.GetTransform().position;
    const f32 distance = std::sqrt(Dot(d, d));
    const Vec3 fa = a.GetTransform().rotation.Rotate(Vec3(0, 0, -1));
    const Vec3 fb = b.GetTransform().rotation.Rotate(Vec3(0, 0, -1));
    // Facing couplers have opposite forward axes, so the negated dot product is 1 and the angle 0.
    // Rounding can push the product just past 1, where acos returns NaN; without the clamp such a
    // pair would fail the score comparison and be lost.
    const f32 angle = std::acos(std::clamp(-Dot(fa, fb), -1.0f, 1.0f));
    if (distance > s.radius || angle > s.maxAngle) return;
    const f32 score = (angle / s.maxAngle + distance / s.radius) * 0.5f;
    // On equal scores the pair found earlier stays.
    if (score < s.bestScore) {
      s.bestScore = score;
      s.bestA = &a;
      s.bestB = &b;
    }
  }
  EntityHandle CreateJoint(EngineEntity& a, EngineEntity& b) override {
    const EntityHandle h = next++;
    // The record must be stored before the registration, which is handed only the handle and can
    // learn the two cars only through GetJoint.
    joints[h] = CarJointRecord{a.Handle(), b.Handle(), couplers[&a].car->Handle(), couplers[&b].car->Handle(),
                                    slaveSurvives};
    RegisterJointWithCars(h);
    couplers[&a].joined = couplers[&b].joined = true;
    return h;
  }
  // An unknown handle returns false and leaves out as it was.
  bool GetJoint(EntityHandle h, CarJointRecord* out) override {
    auto it = joints.find(h);
    if (it == joints.end()) return false;
    *out = it->second;
    return true;
  }
  bool CouplerWorks(EngineEntity& c) override { return couplers[&c].enabled; }
  void Break(EntityHandle h) override {
    // A copy, because the erase below destroys the record while the couplers and cars are still
    // needed. The cars unregister before the erase, so GetJoint still answers for the handle
    // meanwhile.
    const CarJointRecord j = joints.at(h);
    UnregisterJointFromCars(h);
    joints.erase(h);
    for (EntityHandle c : {j.couplerA, j.couplerB})
      if (EngineEntity* e = EntityIdTable::Get(c)) couplers[e].joined = false;
    // Comes last, when the joint is already gone from the cars and from the map, so that slaves
    // still held by another joint can be told from those cut off.
    if (!j.slaveSurvives) EndCutOffSlaves(j.carA, j.carB);
  }
};

// The 30 s work time is added to the yard's clock of 10 s, which gives the 40 s expected in the
// nested car test.
const char* const kCouplingDefs = R"(
Def.Parent = { class = "Car", nested_car_work_time = 30 }
Def.Hitch = { class = "CarPart", physics = { mass = 20 } }
)";

class CarCoupling : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kCouplingDefs);
    CarCouplerService::Install(&m_joints);
  }
  // The service is withdrawn before the base fixture tears down; m_joints itself is a member and
  // lives on past both steps.
  void TearDown() override {
    CarCouplerService::Install(nullptr);
    CarFixture::TearDown();
  }
  // Hides the base version and adds what coupling depends on: group 1 is friendly to itself and
  // hostile to group 2. The clock is set to 10 s so that deadlines can be compared with exact
  // numbers.
  void StartYard() {
    CarFixture::StartYard();
    RelationshipTable* relations = RelationshipTable::Get();
    ASSERT_NE(relations, nullptr);
    relations->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    g_FrameTimer.gameTime = 10.0;
  }
  // A friendly car with a coupler at its back (facing backwards) and, with `front`, one at its front.
  Car* Coupled(const Vec3& at, bool front = true) {
    Car* car = MakeCar(at);
    if (!car) return nullptr;
    car->SetRelationshipGroup(1);
    Transform back = At(at + Vec3(0, 1, 2.2f));
    back.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 3.14159265f);  // faces +z
    EngineEntity* hitch = Make("Hitch", back, nullptr);
    EXPECT_TRUE(car->AddPart(hitch));
    // The back coupler is registered before the front one, so the search tries back against back
    // first.
    m_joints.Add(car, hitch);
    if (front) {
      EngineEntity* f = Make("Hitch", At(at + Vec3(0, 1, -2.2f)), nullptr);  // faces -z
      EXPECT_TRUE(car->AddPart(f));
      m_joints.Add(car, f);
    }
    return car;
  }
  FakeJoints m_joints;
};

// Each refusal is set up alone and undone before the next one, so a failure points to a single
// cause. The coupling that succeeds at the end shows that nothing else stood in the way.
TEST_F(CarCoupling, ForcedCouplingRefusesWhatCannotCouple) {
  StartYard();
  Car* m = Coupled(Vec3(0, 0.5f, 0));
  Car* s = Coupled(Vec3(10, 0.5f, 0));
  Car* bare = MakeCar(Vec3(20, 0.5f, 0));
  ASSERT_TRUE(m && s && bare);
  bare->SetRelationshipGroup(1);
  EXPECT_FALSE(CoupleCars(*m, *m, false));
  EXPECT_FALSE(CoupleCars(*m, *bare, false));  // no couplers
  s->SetRelationshipGroup(2);
  EXPECT_FALSE(CoupleCars(*m, *s, false));  // an enemy
  s->SetRelationshipGroup(1);
  const u32 layers = s->m_layerMask;
  // The complement shares no bit with the master's mask.
  s->m_layerMask = ~m->m_layerMask;
  EXPECT_FALSE(CoupleCars(*m, *s, false));  // another layer
  s->m_layerMask = layers;
  s->m_coupling.passive = true;
  EXPECT_FALSE(CoupleCars(*m, *s, false));
  s->m_coupling.passive = false;
  EXPECT_EQ(m->m_coupling.joints.Size(), 0u);
  // With false as the third argument the slave's damage goes to its master, as masterCarDamage
  // shows below; true leaves the slave its own damage.
  ASSERT_TRUE(CoupleCars(*m, *s, false));
  EXPECT_FALSE(CoupleCars(*m, *s, false));  // already joined
  EXPECT_FALSE(CoupleCars(*s, *m, false));  // already in one group
  EXPECT_EQ(m->m_coupling.joints.Size(), 1u);
  EXPECT_EQ(s->m_damage.masterCar, m->Handle());
  EXPECT_TRUE(s->m_damage.masterCarDamage);
}

TEST_F(CarCoupling, TheSlaveLiesOnItsMastersCouplerAndFollowsTheMastersMaster) {
  StartYard();
  Car* k = Coupled(Vec3(0, 0.5f, 0));
  Car* m = Coupled(Vec3(10, 0.5f, 0));
  Car* s = Coupled(Vec3(20, 0.5f, 3));
  ASSERT_TRUE(k && m && s);
  ASSERT_TRUE(CoupleCars(*k, *m, true));
  EXPECT_FALSE(m->m_damage.masterCarDamage);  // own damage
  // The first pair: k's back coupler and m's back coupler; m was turned to face it.
  const CarJointRecord& joint = m_joints.joints.begin()->second;
  const Transform& a = EntityIdTable::Get(joint.couplerA)->GetTransform();
  const Transform& b = EntityIdTable::Get(joint.couplerB)->GetTransform();
  const Vec3 gap = a.position - b.position;
  // The dot product is a squared distance, so 1e-6 allows a gap of 1 mm.
  EXPECT_LT(Dot(gap, gap), 1e-6f);
  // Opposite forward axes mean the couplers face each other; equal up axes on the next line rule
  // out a slave placed upside down.
  EXPECT_NEAR(Dot(a.rotation.Rotate(Vec3(0, 0, -1)), b.rotation.Rotate(Vec3(0, 0, -1))), -1.0f, 1e-4f);
  EXPECT_NEAR(Dot(a.rotation.Rotate(Vec3(0, 1, 0)), b.rotation.Rotate(Vec3(0, 1, 0))), 1.0f, 1e-4f);
  // A car coupled behind the slave m becomes k's slave.
  ASSERT_TRUE(CoupleCars(*m, *s, false));
  EXPECT_EQ(s->m_damage.masterCar, k->Handle());
  ASSERT_EQ(k->m_coupling.slaves.Size(), 2u);
  EXPECT_EQ(k->m_coupling.slaves[1], s->Handle());
  EXPECT_EQ(m->m_coupling.slaves.Size(), 0u);
  // Every member holds the same group of three.
  ASSERT_EQ(k->m_coupling.group.Size(), 3u);
  for (Car* c : {k, m, s})
    EXPECT_TRUE(std::equal(c->m_coupling.group.begin(), c->m_coupling.group.end(), k->m_coupling.group.begin(),
                           k->m_coupling.group.end()));
}

TEST_F(CarCoupling, GroupsListEachCarOnceAndASurvivingSlaveLeadsWhatIsLeft) {
  StartYard();
  Car* m = Coupled(Vec3(0, 0.5f, 0));
  Car* s = Coupled(Vec3(10, 0.5f, 0));
  ASSERT_TRUE(m && s);
  ASSERT_TRUE(CoupleCars(*m, *s, false));
  // A second, parallel joint between the same two cars.
  EngineEntity* extraA = Make("Hitch", At(m->GetTransform().position), nullptr);
  EngineEntity* extraB = Make("Hitch", At(s->GetTransform().position), nullptr);
  ASSERT_TRUE(m->AddPart(extraA) && s->AddPart(extraB));
  m_joints.Add(m, extraA);
  m_joints.Add(s, extraB);
  // Made directly, since CoupleCars refuses two cars that already share a group.
  const EntityHandle parallel = m_joints.CreateJoint(*extraA, *extraB);
  EXPECT_EQ(m->m_coupling.group.Size(), 2u);
  EXPECT_EQ(m->m_coupling.joints.Size(), 2u);
  // Both joints go: the slave, cut off, leads its own group of one; the master has no slaves.
  m_joints.Break(parallel);
  EXPECT_EQ(s->m_damage.masterCar, m->Handle());  // still joined by the first
  // Handles count upwards, so the map's first entry is the oldest joint, the one CoupleCars made.
  m_joints.Break(m_joints.joints.begin()->first);
  EXPECT_EQ(s->m_damage.masterCar, kNoEntityHandle);
  EXPECT_EQ(s->m_coupling.group.Size(), 1u);
  EXPECT_EQ(s->m_coupling.slaves.Size(), 0u);
  EXPECT_EQ(m->m_coupling.slaves.Size(), 0u);
  EXPECT_EQ(m->m_coupling.joints.Size(), 0u);
  EXPECT_FALSE(s->IsKilled());
}

TEST_F(CarCoupling, ASlaveThatDoesNotOutliveItsJointEndsWhenCutOff) {
  StartYard();
  // Set before the coupling, because the joint's record takes its value at creation.
  m_joints.slaveSurvives = false;
  Car* m = Coupled(Vec3(0, 0.5f, 0));
  Car* s = Coupled(Vec3(10, 0.5f, 0));
  ASSERT_TRUE(m && s);
  HealthComponent* health = HealthComponentType::GetOrAdd(s);
  health->resists.health = health->resists.maxHealth = 100.0f;
  ASSERT_TRUE(CoupleCars(*m, *s, true));
  m_joints.Break(m_joints.joints.begin()->first);
  // The lists follow the removal, but no master is handed on: the cut-off slave ends.
  EXPECT_EQ(m->m_coupling.slaves.Size(), 1u);
  EXPECT_TRUE(s->IsKilled());
  EXPECT_FALSE(m->IsKilled());
}

TEST_F(CarCoupling, ARingOfThreeListsEveryCarOnce) {
  StartYard();
  Car* a = Coupled(Vec3(0, 0.5f, 0));
  Car* b = Coupled(Vec3(10, 0.5f, 0));
  Car* c = Coupled(Vec3(20, 0.5f, 0));
  ASSERT_TRUE(a && b && c);
  // Gives the car a fresh coupler for each joint end, since each car of the ring holds two joints.
  auto hitch = [&](Car* car) {
    EngineEntity* e = Make("Hitch", At(car->GetTransform().position), nullptr);
    EXPECT_TRUE(car->AddPart(e));
    m_joints.Add(car, e);
    return e;
  };
  // The three joints close the loop a-b, b-c, c-a. Collecting the group must stop at cars already
  // listed, or it would run round the ring or count a car twice.
  m_joints.CreateJoint(*hitch(a), *hitch(b));
  m_joints.CreateJoint(*hitch(b), *hitch(c));
  m_joints.CreateJoint(*hitch(c), *hitch(a));
  for (Car* car : {a, b, c}) {
    ASSERT_EQ(car->m_coupling.group.Size(), 3u);
    for (Car* member : {a, b, c}) EXPECT_TRUE(car->InCoupledGroup(member->Handle()));
  }
}

TEST_F(CarCoupling, AutomaticCouplingJoinsMeetingCouplersWithoutMovingTheCars) {
  StartYard();
  Car* first = Coupled(Vec3(0, 0.5f, 0), false);  // back coupler at z = 2.2, facing +z
  // Puts the two cars' creation in different frames, so that one is clearly the earlier.
  ++g_FrameTimer.frameCounter;
  // The second car's front coupler faces -z, 0.6 m behind the first one's.
  Car* second = Coupled(Vec3(0, 0.5f, 5.0f), true);
  ASSERT_TRUE(first && second);
  // The front coupler is at 5.0 - 2.2 = 2.8, which is 0.6 m from the one at 2.2: too far to join.
  // At 4.7 it is at 2.5, and the gap is 0.3 m.
  second->AutoCouple();
  EXPECT_TRUE(m_joints.joints.empty());
  const Vec3 before = second->GetTransform().position;
  ASSERT_TRUE(second->SetPos(Vec3(0, 0.5f, 4.7f)));  // 0.3 m apart
  first->AutoCouple();  // the earlier car does not look
  EXPECT_TRUE(m_joints.joints.empty());
  second->AutoCouple();
  ASSERT_EQ(m_joints.joints.size(), 1u);
  EXPECT_NE(second->GetTransform().position.z, before.z);
  // Still exactly where SetPos put it: unlike forced coupling, the automatic kind does not pull
  // the car onto the coupler.
  EXPECT_FLOAT_EQ(second->GetTransform().position.z, 4.7f);
  EXPECT_EQ(second->m_damage.masterCar, kNoEntityHandle);  // no master from automatic coupling
  EXPECT_TRUE(second->InCoupledGroup(first->Handle()));
  // A coupler that stops working breaks its joint on the next pass.
  m_joints.couplers[EntityIdTable::Get(m_joints.joints.begin()->second.couplerA)].enabled = false;
  // Usable rejects the disabled coupler too, so this pass cannot join the same pair again after
  // breaking it.
  second->AutoCouple();
  EXPECT_TRUE(m_joints.joints.empty());
  EXPECT_FALSE(second->InCoupledGroup(first->Handle()));
}

TEST_F(CarCoupling, TheAddSlaveCarActionCouplesTheNamedCar) {
  StartYard();
  Car* m = Coupled(Vec3(0, 0.5f, 0));
  Car* s = Coupled(Vec3(10, 0.5f, 0));
  ASSERT_TRUE(m && s);
  s->m_name = NameTable::Intern(StringView("wagon"));
  for (u32 i = 0; i < 7; ++i) {
    const PropertyRow& row = Car::s_properties.rows[i];
    // The row is found by its name; if it were missing from the rows searched, the loop would do
    // nothing and the checks after it would fail.
    if (std::string(row.name) != "AddSlaveCar") continue;
    PropertyValue nobody(StringView("nobody"));
    // A name that no car bears couples nothing.
    row.handler(m, ActionCallContext{nullptr, nullptr, &nobody});
    EXPECT_EQ(s->m_damage.masterCar, kNoEntityHandle);
    PropertyValue wagon(StringView("wagon"));
    row.handler(m, ActionCallContext{nullptr, nullptr, &wagon});
  }
  EXPECT_EQ(s->m_damage.masterCar, m->Handle());
  EXPECT_TRUE(s->m_damage.masterCarDamage);
}

TEST_F(CarCoupling, ANestedCarTakesOverItsParentsTeamScalesAndTimers) {
  StartYard();
  Car* parent = AsCar(Make("Parent", At(Vec3(0, 0.5f, 0)), &m_chassis));
  Car* plain = MakeCar(Vec3(10, 0.5f, 0));
  Car* nested = MakeCar(Vec3(20, 0.5f, 0));
  Car* second = MakeCar(Vec3(30, 0.5f, 0));
  ASSERT_TRUE(parent && plain && nested && second);
  parent->SetRelationshipGroup(2);
  // A negative scale is not passed on as it is: the nested car gets 0.
  parent->m_damage.damageScale = -3.0f;
  parent->SetHealthScale(1.5f);
  parent->SetUpNestedCar(*nested);
  EXPECT_EQ(parent->m_damage.nestedCar, nested->Handle());
  EXPECT_EQ(nested->RelationshipGroup(), 2);
  EXPECT_EQ(nested->m_damage.damageScale, 0.0f);
  EXPECT_FLOAT_EQ(nested->m_healthScale, 1.5f);
  EXPECT_TRUE(nested->m_nestedCar && nested->IsDeployedBySkill());
  EXPECT_TRUE(nested->m_suicidePending);
  EXPECT_DOUBLE_EQ(nested->m_suicideTime, 40.0);
  EXPECT_DOUBLE_EQ(nested->m_coupling.nestedWorkEnd, 40.0);
  // Without a work time: no countdown, yet no delayed suicide for half a second.
  plain->SetUpNestedCar(*second);
  EXPECT_FALSE(second->m_suicidePending);
  // 10 s on the clock plus half a second. The clock has not moved since, so the request below
  // comes too early and is refused.
  EXPECT_DOUBLE_EQ(second->m_damage.suicideAllowedAfter, 10.5);
  second->RequestDelayedSuicide();
  EXPECT_FALSE(second->m_suicidePending);
}

}  // namespace carcoupling_test
}  // namespace Game_Car_CarCoupling_test
