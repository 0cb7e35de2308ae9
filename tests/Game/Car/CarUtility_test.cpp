// The car's small operations that act on other cars and parts: the pushes of what stands on a car, the
// spot perks on what they are welded to, the power-group shares and spawning by definition name.
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Car/CarWelds.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageAbsorption.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Services/ItemTagDef.h"

namespace Game_Car_CarUtility_test {
namespace carutility_test {

using car_test::CarFixture;

class CarUtilityOps : public CarFixture {
 protected:
  // The assertion returns from this helper only; the calling test goes on, with the failure
  // recorded.
  static void Group(Car& car, i32 group) {
    ASSERT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(&car))->SetRelationshipGroup(group));
  }
  static Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
};

// Calls the contact push directly, with a made-up impulse, to check its two effects apart: the hit
// direction and torque gathered on the vehicle, and the additional mass. The rows with the load
// switched off and with an upward pull are pushed without being loaded.
TEST_F(CarUtilityOps, AContactPushesTheCarAndLoadsItFromANonFriend) {
  StartYard();
  Car* under = MakeCar(Vec3(0, 0.3f, 0));
  Car* walker = MakeCar(Vec3(10, 0.3f, 0));
  ASSERT_TRUE(under && walker && under->Vehicle() && walker->Vehicle() && walker->Vehicle()->body);
  Group(*under, 1);
  Group(*walker, 2);
  RelationshipTable& relations = *RelationshipTable::Get();
  CVar* extraMass = CVar::Find("Car.EnableAdditionalMass");
  ASSERT_NE(extraMass, nullptr);
  const RigidObject* body = walker->Vehicle()->body;
  ASSERT_NE(body->body, nullptr);
  // Gravity points down, so its y is negated to get a positive figure; the expected load divides
  // by it.
  const f32 g = -body->body->getGravity().y();
  ASSERT_GT(g, 0.0f);
  // One metre to the side of the centre of mass gives the push a lever arm. For the impulse (0,
  // -300, 0) and the arm (1, 0, 0) the expected torque, impulse cross arm, is (0, 0, 300).
  const Vec3 point = under->GetPhysicsCMassPos() + Vec3(1, 0, 0);
  struct Case {
    const char* what;
    Game::ERelationshipKind relation;
    Vec3 impulse;
    bool underWreck, walkerWreck, massOn;
    bool pushed, loaded;
  } cases[] = {
      {"an enemy's foot", Game::ERelationshipKind::Enemy, Vec3(0, -300, 0), false, false, true, true, true},
      {"a neutral's foot", Game::ERelationshipKind::Neutral, Vec3(0, -300, 0), false, false, true, true, true},
      {"with the load switched off", Game::ERelationshipKind::Enemy, Vec3(0, -300, 0), false, false, false, true, false},
      {"pulling up", Game::ERelationshipKind::Enemy, Vec3(0, 300, 0), false, false, true, true, false},
      {"a friend's foot", Game::ERelationshipKind::Friend, Vec3(0, -300, 0), false, false, true, false, false},
      {"on a wreck", Game::ERelationshipKind::Enemy, Vec3(0, -300, 0), true, false, true, false, false},
      {"from a wreck", Game::ERelationshipKind::Enemy, Vec3(0, -300, 0), false, true, true, false, false},
  };
  for (const Case& c : cases) {
    relations.SetRelationship(1, 2, static_cast<u8>(c.relation));
    extraMass->SetInt(c.massOn ? 1 : 0);
    under->m_wreck = c.underWreck;
    walker->m_wreck = c.walkerWreck;
    IVehiclePhysics& v = *under->Vehicle();
    // The push adds to these sums, so each row starts them from zero; otherwise a row that expects
    // nothing would see the push of the row before.
    v.accumulatedHitDirection = v.accumulatedHitTorque = btVector3(0, 0, 0);
    v.additionalMass = 0.0f;
    under->AddContactPush(walker, body, c.impulse, point);
    const Vec3 direction = V(v.accumulatedHitDirection);
    if (c.pushed) {
      // The direction gathers the unit vector of the impulse, not its size: 300 downward counts as
      // (0, -1, 0). The torque below keeps the full size.
      EXPECT_NEAR((direction - c.impulse.Normalized()).Length(), 0.0f, 1e-5f) << c.what;
      const Vec3 torque = Cross(c.impulse, point - under->GetPhysicsCMassPos());
      EXPECT_NEAR((V(v.accumulatedHitTorque) - torque).Length(), 0.0f, 1e-2f) << c.what;
    } else {
      EXPECT_EQ(direction.LengthSq(), 0.0f) << c.what;
    }
    // The load: a 30 Hz step's share of the downward push over gravity, by the walker's gear off the ground.
    const f32 load = c.loaded ? 29.999998f / g * 300.0f * walker->GetRunningGearRatio() : 0.0f;
    // With a gravity of 9.81 and a gear ratio of 1, for instance, a push of 300 would load about
    // 917.
    EXPECT_NEAR(v.additionalMass, load, 1e-2f) << c.what;
  }
  // The last row left the walker a wreck, which would make the checks below pass for the wrong
  // reason.
  under->m_wreck = walker->m_wreck = false;
  extraMass->SetInt(1);

  // Bodies whose groups do not collide touch nothing; a push of no length adds no direction.
  relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  IVehiclePhysics& v = *under->Vehicle();
  const u32 a = body->Group(), b = v.body->Group();
  CollisionGroupMasks& masks = Physics::GroupMasks();
  // The group masks are shared by all bodies, so both words of the pair are saved before the pair
  // is switched off.
  const u32 savedA = masks.words[a], savedB = masks.words[b];
  masks.SetPair(a, b, false);
  v.accumulatedHitDirection = btVector3(0, 0, 0);
  under->AddContactPush(walker, body, Vec3(0, -300, 0), point);
  EXPECT_EQ(V(v.accumulatedHitDirection).LengthSq(), 0.0f) << "groups that do not collide";
  // The pair must collide again before the next push, so that only the zero impulse can explain
  // why nothing is added.
  masks.words[a] = savedA;
  masks.words[b] = savedB;
  v.additionalMass = 0.0f;
  under->AddContactPush(walker, body, Vec3(), point);
  EXPECT_EQ(V(v.accumulatedHitDirection).LengthSq(), 0.0f);
  EXPECT_EQ(v.additionalMass, 0.0f);
}

// The same load as above, but through real physics steps: the walker's feet make the contacts
// instead of the test calling the push.
TEST_F(CarUtilityOps, AWalkerStandingOnACarLoadsItEveryStep) {
  StartYard();
  Car* under = MakeCar(Vec3(0, 0.3f, 0));
  Car* walker = MakeFourLeggedWalker();
  ASSERT_TRUE(under && walker && under->Vehicle());
  Group(*under, 1);
  Group(*walker, 2);
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  // The walker over the car's roof (its top at 1.7 m).
  Transform t = walker->GetTransform();
  t.position = Vec3(0, 2.6f, 0);
  walker->SetTransformAndNotify(t);
  // Load and downward push need not show in the same frame, so each is remembered once seen. The
  // loop ends as soon as both were, or after 120 frames.
  bool loaded = false, pushedDown = false;
  for (u32 i = 0; i < 120 && !(loaded && pushedDown); ++i) {
    Frames(1, true);
    loaded |= under->Vehicle()->additionalMass > 0.0f;
    pushedDown |= under->Vehicle()->accumulatedHitDirection.y() < 0.0f;
  }
  EXPECT_TRUE(loaded) << "the walker's feet on the roof load the car";
  EXPECT_TRUE(pushedDown);
  // Off the car, the next step's load is gathered anew: nothing stands on it.
  t.position = Vec3(30, 2.6f, 0);
  walker->SetTransformAndNotify(t);
  Frames(3, true);
  EXPECT_EQ(under->Vehicle()->additionalMass, 0.0f);
}

// Welds one perk part to a plain neighbour and to an engine, then refreshes the car's perks under
// several mechanics and checks who received what: the neighbour, the car itself or the car's
// engine.
TEST_F(CarUtilityOps, SpotPerksGiveWhatTheyAreWeldedTo) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_TRUE(car && car->PartCount() >= 4);
  CarPart* spot = car->PartAt(1);
  CarPart* neighbour = car->PartAt(2);
  CarPart* engine = car->PartAt(3);
  ASSERT_TRUE(WeldEntities(spot, neighbour));
  ASSERT_TRUE(WeldEntities(spot, engine));
  ASSERT_NE(WeldGraphComponentType::Get(spot), nullptr);
  // The car is among the spot's neighbours when the part is welded to it.
  const bool carLinked = WeldGraphComponentType::Get(spot)->IsWeldedTo(car->Handle());
  // The tag reader is shared by the whole program; the copy is put back at the end of the test.
  ItemTagDef saved = ItemTagDef::Reader();
  // The stub gives the engine tag bit value 4 and every other name 1. The engine part's mask is 4
  // | 2 = 6, so it still counts as an engine while carrying another tag.
  ItemTagDef::Reader().tagMask = [](StringView name) -> u64 { return name == StringView("engine") ? 4u : 1u; };
  ItemTagComponent* tags = ItemTagComponent::Add(engine);
  ASSERT_NE(tags, nullptr);
  tags->mask = 4u | 2u;
  PerkDef d;
  // Four different values, each exact in binary, so a wrong result tells which field was read:
  // 0.25 is the protection, 0.125 the neighbour's boost, 0.5 the car's and 0.75 the engine's.
  d.perk_protection = 0.25f;
  d.perk_param = 0.5f;
  d.perk_param2 = 0.75f;
  d.perk_damage_mul = 0.125f;
  spot->perk.def = &d;
  // The list is rebuilt by hand with the spot as its only entry, because the perk was put on the
  // part directly.
  car->m_partLists.perkParts.Clear();
  car->m_partLists.perkParts.PushBack(spot->Handle());
  // Taken before the first refresh, so that the rows can check the spot's protection as an
  // addition to what the car already had.
  const f32 protectionBefore = car->GetGlobalProtection(nullptr, 0);
  struct Case {
    PerkMechanic mechanic;
    f32 neighbourProtection, neighbourBoost, carProtection, carBoost, engineBoost;
    bool absorbs;
  } cases[] = {
      {PerkMechanic::FUNC_SPOT_PROTECTION_INC, 0.25f, 0, carLinked ? 0.25f : 0.0f, 0, 0, false},
      {PerkMechanic::FUNC_SPOT_BOOST, 0, 0.125f, 0, carLinked ? 0.5f : 0.0f, 0.75f, false},
      {PerkMechanic::FUNC_SPOT_DAMAGE_ABSORPTION, 0, 0, 0, 0, 0, true},
      {PerkMechanic::ELECTRO, 0, 0, 0, 0, 0, false},
  };
  // The rows clear the parts' fields but not the car's own totals. A refresh has to start those
  // afresh: the engine boost of 0.75 from the second row must be 0 again in the third.
  for (const Case& c : cases) {
    d.mechanics = c.mechanic;
    // What every part read starts from.
    for (CarPart* p : {spot, neighbour, engine}) p->m_spotBoost = p->m_spotProtection = 0.0f;
    // The absorber list outlives a refresh of another mechanic as far as this test assumes, so it
    // is emptied to judge each row by itself.
    if (DamageAbsorptionComponent* n = DamageAbsorptionComponent::Get(neighbour)) n->absorbers.Clear();
    car->ApplyEnginePerks();
    const i32 m = static_cast<i32>(c.mechanic);
    EXPECT_FLOAT_EQ(neighbour->m_spotProtection, c.neighbourProtection) << m;
    EXPECT_FLOAT_EQ(neighbour->m_spotBoost, c.neighbourBoost) << m;
    EXPECT_FLOAT_EQ(engine->m_spotBoost, 0.0f) << m << ": an engine gives its boost to the car's engine";
    EXPECT_FLOAT_EQ(car->m_spotPerks.protection, c.carProtection) << m;
    EXPECT_FLOAT_EQ(car->m_spotPerks.boost, c.carBoost) << m;
    EXPECT_FLOAT_EQ(car->m_spotPerks.engineBoost, c.engineBoost) << m;
    EXPECT_FLOAT_EQ(car->GetGlobalProtection(nullptr, 0), protectionBefore + c.carProtection) << m;
    const DamageAbsorptionComponent* absorbing = DamageAbsorptionComponent::Get(neighbour);
    const bool listed = absorbing && absorbing->absorbers.Size() == 1 && absorbing->absorbers[0] == spot->Handle();
    EXPECT_EQ(listed, c.absorbs) << m;
  }
  // A refresh lists the absorber once, however often it runs.
  d.mechanics = PerkMechanic::FUNC_SPOT_DAMAGE_ABSORPTION;
  // The engine's list was not emptied between the rows, so it may already hold the spot here; two
  // more refreshes must still leave a single entry.
  car->ApplyEnginePerks();
  car->ApplyEnginePerks();
  ASSERT_NE(DamageAbsorptionComponent::Get(engine), nullptr);
  EXPECT_EQ(DamageAbsorptionComponent::Get(engine)->absorbers.Size(), 1u);
  // The definition is a local of this test while the part lives on until the teardown, so the
  // pointer must not outlast it.
  spot->perk.def = nullptr;
  ItemTagDef::Reader() = saved;
}

// Needs no yard, as the share functions work on a plain group. The budget of 60 over 3 members
// gives a share of 20. One member asks for more than that, so its 20 is split between the other
// two, which makes the extra 10.
TEST(CarPowerShare, SharesExcessAndFactors) {
  const f32 demands[3] = {10.0f, 40.0f, 10.0f};
  Car::PowerGroup group;
  group.on = true;
  group.budget = 60.0f;
  group.factor = 1.0f;
  group.demands = demands;
  group.memberCount = 3;
  Car::ComputePowerShare(group, 3);
  EXPECT_FLOAT_EQ(group.share, 20.0f);
  EXPECT_FLOAT_EQ(group.extra, 10.0f) << "the one member over its share gives 20 to the other two";
  // The 10 in the first three expectations is the share less the extra, 20 - 10. A demand of 5
  // gives 10 / 5 - 1 = 1, and one of 20 gives 1 - 20 / 10 = -1. At 25 with a factor of 0.5 the
  // weighted demand is 12.5, still under 20, so the result is 1 - 25 / 10 = -1.5. Demands of zero
  // or less, and a group that is off, give 0.
  struct Case {
    f32 x, factor;
    bool on;
    f32 expected;
  } cases[] = {
      {5.0f, 1.0f, true, (20.0f - 10.0f) / 5.0f - 1.0f},  // below the share
      {20.0f, 1.0f, true, 1.0f - 20.0f / 10.0f},          // at the share
      {25.0f, 0.5f, true, 1.0f - 25.0f / 10.0f},          // over the share, its weighted demand under it
      {40.0f, 1.0f, true, 1.0f - 40.0f / 40.0f},          // weighted demand over the share
      {0.0f, 1.0f, true, 0.0f},
      {-3.0f, 1.0f, true, 0.0f},
      {5.0f, 1.0f, false, 0.0f},
  };
  for (const Case& c : cases) {
    // The copy keeps the share and the extra computed above; only the switch and the factor change
    // from row to row.
    Car::PowerGroup g = group;
    g.on = c.on;
    g.factor = c.factor;
    EXPECT_FLOAT_EQ(Car::GetPowerShareFactor(g, c.x), c.expected) << c.x << " x " << c.factor;
  }
  // No members and no budget share nothing, and never divide by zero.
  Car::PowerGroup none = group;
  // The count passed in is what divides the budget: it is 0 here although the copy's own
  // memberCount is still 3.
  Car::ComputePowerShare(none, 0);
  EXPECT_EQ(none.share, 0.0f);
  EXPECT_EQ(Car::GetPowerShareFactor(none, 5.0f), 0.0f);
  Car::PowerGroup even = group;
  // With share and extra equal, the plain formula for a demand of 5 would give 0 / 5 - 1 = -1. The
  // expected 0 shows that this case is caught beforehand.
  even.extra = even.share = 20.0f;
  EXPECT_EQ(Car::GetPowerShareFactor(even, 5.0f), 0.0f) << "nothing left of the share";
}

// The layer mask and the transform passed in must arrive on the entity. An unknown name, an empty
// one or a missing world yields null, so callers have to check the result.
TEST_F(CarUtilityOps, SpawningByDefinitionName) {
  StartYard();
  EntityWorld* world = GameLogic::MainWorld();
  Transform t;
  t.position = Vec3(3, 4, 5);
  EngineEntity* e = Car::SpawnEntityByDefName(StringView("Decor"), world, 2, t, ENTITY_CREATE_NO_NETWORK_ID);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Def(), EntityDefTable::Get()->Find(NameTable::Intern("Decor")));
  EXPECT_EQ(e->m_layerMask, 2u);
  EXPECT_NEAR((e->GetTransform().position - t.position).Length(), 0.0f, 1e-5f);
  EXPECT_EQ(Car::SpawnEntityByDefName(StringView("NoSuchDefinition"), world, 2, t), nullptr);
  EXPECT_EQ(Car::SpawnEntityByDefName(StringView(""), world, 2, t), nullptr);
  EXPECT_EQ(Car::SpawnEntityByDefName(StringView("Decor"), nullptr, 2, t), nullptr);
}

// The car's callback adds 1 and the stranger's adds 10, so the total names the listeners: 10 is
// the stranger alone, 11 would be both. It is at file level because the callbacks capture nothing.
u32 s_heardRemovals = 0;
TEST_F(CarUtilityOps, TheLinkedEntityGoesWithoutTellingTheCar) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  EngineEntity* linked = Make("Decor", At(Vec3(5, 0, 0)), nullptr);
  ASSERT_TRUE(car && linked && linked->IsA(BaseEntity::s_class));
  // The car listens to its linked entity's removal, as does a stranger.
  EngineEntity* stranger = Make("Decor", At(Vec3(9, 0, 0)), nullptr);
  ASSERT_NE(stranger, nullptr);
  s_heardRemovals = 0;
  // This downcast relies on the IsA check above.
  auto* base = static_cast<BaseEntity*>(linked);
  base->m_destroyCallbacks.Add(car->Handle(), [](EngineEntity*) { ++s_heardRemovals; });
  base->m_destroyCallbacks.Add(stranger->Handle(), [](EngineEntity*) { s_heardRemovals += 10; });
  car->m_linkedEntity = linked->Handle();
  // Both callbacks are registered on the linked entity itself, so the car's must be taken off
  // before the entity goes, while the other stays. The handle is cleared as well, leaving the car
  // no reference to a removed entity.
  car->RemoveLinkedEntity();
  EXPECT_TRUE(linked->IsRemoved());
  EXPECT_EQ(car->m_linkedEntity, kNoEntityHandle);
  EXPECT_EQ(s_heardRemovals, 10u) << "the stranger hears it, the car does not";
}

// The perk flag: the car's own perk machine or that of an attached part that still stands.
class CarPerkFlag : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    // The definitions are written before the yard starts, so that the Glowing perk is there when
    // the test looks it up.
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) +
                                     "Perk = { Glowing = { perk_stages = { { stage_type = \"SHOT_COUNTER\", "
                                     "max_stack = 10, max_value = 1, need_perk_effect = true, flag = true } } } }\n");
    StartYard();
  }
};

// The perk's effect stays active throughout; only the state of the part that carries it changes. A
// flag that goes out is therefore due to the part being hidden, dead or destroyed in place.
TEST_F(CarPerkFlag, FollowsThePartsThatStillStand) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_TRUE(car && car->PartCount() > 1);
  const PerkDef* glowing = PerkDefTable::Get().Find(NameTable::Intern("Glowing"));
  ASSERT_NE(glowing, nullptr);
  CarPart* part = car->PartAt(1);
  PerkComponent* c = PerkComponent::CreateForPart(glowing, *part);
  ASSERT_NE(c, nullptr);
  // One update brings the effect up. It is asserted right after, since with an inactive effect the
  // rows expecting no flag would pass without testing anything.
  c->Update(nullptr);
  ASSERT_TRUE(c->IsPerkEffectActive());
  // Each change can be applied and undone, and the flag words keep their other bits. The standing
  // row changes nothing and shows that the flag is set to begin with.
  const struct {
    const char* what;
    void (*change)(CarPart& p, bool on);
    bool flag;
  } cases[] = {
      {"standing", [](CarPart&, bool) {}, true},
      {"hidden", [](CarPart& p, bool on) { p.m_sceneFlags = on ? p.m_sceneFlags | ENTITY_SCENE_HIDDEN : p.m_sceneFlags & ~ENTITY_SCENE_HIDDEN; }, false},
      {"dead", [](CarPart& p, bool on) { p.m_stateFlags = on ? p.m_stateFlags | ENTITY_DEAD : p.m_stateFlags & ~ENTITY_DEAD; }, false},
      {"destroyed in place", [](CarPart& p, bool on) { p.destroyedInPlace = on; }, false},
  };
  for (const auto& k : cases) {
    k.change(*part, true);
    car->UpdatePerkFlag();
    EXPECT_EQ(car->m_perkFlag, k.flag) << k.what;
    // Undone before the next row, so that the states do not add up and the part stands again after
    // the loop.
    k.change(*part, false);
  }
  // The car's thinking keeps it.
  car->m_perkFlag = false;
  // The flag was cleared by hand just before, so finding it set proves that this call refreshes it
  // without a direct call to UpdatePerkFlag.
  car->UpdateCabinPerk(0.016f);
  EXPECT_TRUE(car->m_perkFlag);
}

}  // namespace carutility_test
}  // namespace Game_Car_CarUtility_test
