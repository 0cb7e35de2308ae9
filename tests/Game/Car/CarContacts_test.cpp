// Where a car's movers touch the ground: the choice of a point's ground or water contact, the surface
// sound type, the landing window, the touching counts of a car standing on its wheels, and the
// airborne state's landing and air-distance credit.
#include <algorithm>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Memory/GlobalHeap.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Core/FileSystem/TempDir.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Entity/GameplayHooks.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarContacts.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Car_CarContacts_test {
namespace carcontacts_test {

using car_test::CarFixture;

CarContactPair Pair(bool ground, f32 groundY, bool water, f32 waterY) {
  CarContactPair p;
  p.ground.touching = ground;
  p.ground.position = Vec3(0, groundY, 0);
  p.water.touching = water;
  p.water.position = Vec3(0, waterY, 0);
  return p;
}

TEST(CarContactSelection, GroundOrWaterByHeightAndTilt) {
  struct Row {
    const char* what;
    CarContactPair pair;
    Vec3 up;
    bool flipped;
    int expect;  // 0 none, 1 ground, 2 water
  } rows[] = {
      {"both at one height", Pair(true, 1, true, 1), Vec3(0, 1, 0), false, 1},
      {"water higher", Pair(true, 1, true, 1.5f), Vec3(0, 1, 0), false, 2},
      {"water only", Pair(false, 0, true, 0.2f), Vec3(0, 1, 0), false, 2},
      {"on its side", Pair(true, 1, true, 1.5f), Vec3(1, 0, 0), false, 2},
      {"turned over", Pair(true, 1, true, 1.5f), Vec3(0, -0.5f, 0.866f), false, 1},
      {"turned over, flipped wheel", Pair(true, 1, true, 1.5f), Vec3(0, -0.5f, 0.866f), true, 2},
      {"nothing", Pair(false, 0, false, 0), Vec3(0, 1, 0), false, 0},
      {"turned over, water only", Pair(false, 0, true, 1), Vec3(0, -1, 0), false, 0},
  };
  for (const Row& r : rows) {
    const CarContactRecord* got = Contact::SelectForCar(r.pair, r.up, r.flipped);
    const int kind = !got ? 0 : got == &r.pair.ground ? 1 : 2;
    EXPECT_EQ(kind, r.expect) << r.what;
  }
}

TEST(CarContactSelection, TireSoundTypeAndLandingWindow) {
  GameMaterial m;
  LogCapture log(LOG_WARNING);
  for (const auto& [type, expect] : std::vector<std::pair<u32, f32>>{{0, 0.0f}, {9, 9.0f}, {10, 10.0f}, {200, 10.0f}}) {
    m.tire_sound_type = type;
    EXPECT_EQ(GameMaterialSound::GetTireSoundType(m, "TireTestSand"), expect) << type;
  }
  // The invalid type is reported once for the material however often it is asked; another material
  // has its own report.
  GameMaterial other;
  other.tire_sound_type = 12;
  EXPECT_EQ(GameMaterialSound::GetTireSoundType(other, "TireTestMud"), 10.0f);
  u32 sand = 0, mud = 0;
  for (const auto& [level, text] : log.lines) {
    sand += text.find("material 'TireTestSand'") != std::string::npos;
    mud += text.find("material 'TireTestMud'") != std::string::npos;
  }
  EXPECT_EQ(sand, 1u);
  EXPECT_EQ(mud, 1u);
  struct Row {
    f32 vy, seconds, input;
  } rows[] = {{0.5f, 0.0f, 0.0f}, {-0.2f, 0.0f, 0.0f}, {-33.43f, 0.5f, 0.5f}, {-66.6667f, 1.0f, 1.0f}, {-90.0f, 1.0f, 1.0f}};
  for (const Row& r : rows) {
    const CarLandingWindow w = ComputeLandingWindow(r.vy);
    EXPECT_NEAR(w.seconds, r.seconds, 0.01f) << r.vy;
    EXPECT_NEAR(w.input, r.input, 0.01f) << r.vy;
  }
}

struct Credit {
  i32 player = -1;
  u32 metres = 0;
  u32 calls = 0;
  f32 landing = -1.0f;
};
Credit* s_credit = nullptr;

class CarContacts : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    s_credit = &m_credit;
    CarAirborne().airDistance = [](Car&, i32 player, u32 metres) {
      s_credit->player = player;
      s_credit->metres = metres;
      ++s_credit->calls;
    };
    CarAirborne().landingInput = [](Car&, f32 input) { s_credit->landing = input; };
  }
  void TearDown() override {
    CarAirborne() = CarAirborneHooks{};
    s_credit = nullptr;
    CarFixture::TearDown();
  }
  Credit m_credit;
};

TEST_F(CarContacts, ACarOnItsWheelsTouchesWithEachAndIsDry) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // Settle on the wheels; the think pass samples every frame (one think per frame counter).
  for (u32 i = 0; i < 30; ++i) {
    ++g_FrameTimer.frameCounter;
    Frames(1, true);
  }
  ASSERT_EQ(car->m_contacts.wheels.Size(), car->Wheels().Size());
  EXPECT_EQ(car->m_contacts.touching, static_cast<i32>(car->Wheels().Size()));
  EXPECT_EQ(car->m_contacts.touchingJets, 0);
  EXPECT_FALSE(car->m_contacts.inWater);
  for (const CarContactPair& p : car->m_contacts.wheels) {
    EXPECT_TRUE(p.ground.touching);
    EXPECT_FALSE(p.water.touching);
    EXPECT_NEAR(p.ground.position.y, 0.0f, 0.1f);
  }
  EXPECT_FALSE(car->m_airborne);
}

// A car's contact lists live on the vehicle line blocks, which a gone car gives back: a respawn of the
// same running gear (its build and its first contact pass) takes fewer heap blocks than the first car
// did, and the car touches as the first one did.
TEST_F(CarContacts, TheNextCarOfTheSameGearTakesTheContactListsTheLastOneGaveBack) {
  const auto settle = [] {
    for (u32 i = 0; i < 30; ++i) {
      ++g_FrameTimer.frameCounter;
      Frames(1, true);
    }
  };
  const auto heap = [] { return GlobalMemoryHeap::ThreadCounters().allocCount; };
  u64 before = heap();
  Car* first = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(first, nullptr);
  first->UpdateGroundContacts(false);
  const u64 firstTook = heap() - before;
  settle();
  ASSERT_EQ(first->m_contacts.touching, 4);
  EXPECT_EQ(first->m_contacts.wheels.Allocator(), VehicleInternal::LineAllocator());
  EXPECT_EQ(first->m_contacts.wheelExtension.Allocator(), VehicleInternal::LineAllocator());
  const EntityHandle gone = first->Handle();
  for (const EntityHandle part : first->m_parts)
    if (EngineEntity* e = EntityIdTable::Get(part)) e->Remove();
  first->Remove();
  Frames(2, true);
  ASSERT_EQ(EntityIdTable::Get(gone), nullptr);
  EXPECT_GT(VehicleInternal::LineBlocksKept(64), 0u);

  before = heap();
  Car* second = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(second->m_contacts.wheels.Empty()) << "a new car starts with no contacts";
  second->UpdateGroundContacts(false);
  EXPECT_LT(heap() - before, firstTook);
  ASSERT_EQ(second->m_contacts.wheels.Size(), 4u);
  EXPECT_EQ(second->m_contacts.wheels.Allocator(), VehicleInternal::LineAllocator());
  settle();
  EXPECT_EQ(second->m_contacts.touching, 4);
  EXPECT_FALSE(second->m_contacts.inWater);
  for (const CarContactPair& p : second->m_contacts.wheels) {
    EXPECT_TRUE(p.ground.touching);
    EXPECT_NEAR(p.ground.position.y, 0.0f, 0.1f);
  }
}

// A wreck keeps no running gear: its contact lists go back to the line blocks at once (the next car's
// to take), and its later frames read none.
TEST_F(CarContacts, AWrecksContactListsGoBackAndItsFramesReadNone) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  for (u32 i = 0; i < 30; ++i) {
    ++g_FrameTimer.frameCounter;
    Frames(1, true);
  }
  ASSERT_EQ(car->m_contacts.touching, 4);
  ASSERT_GT(car->m_contacts.wheels.Capacity(), 0u);
  car->BecomeWreck();
  EXPECT_EQ(car->m_contacts.wheels.Capacity(), 0u);
  EXPECT_EQ(car->m_contacts.wheelExtension.Capacity(), 0u);
  for (u32 i = 0; i < 5; ++i) {
    ++g_FrameTimer.frameCounter;
    Frames(1, true);
    if (car->m_vehicle) car->UpdateGroundContacts(true);
  }
  EXPECT_TRUE(car->m_contacts.wheels.Empty());
  EXPECT_EQ(car->m_contacts.wheels.Capacity(), 0u);
  EXPECT_EQ(car->m_contacts.touching, 0);
}

// The solver reports contacts in the body's pose; the records follow the drawn pose of the car, so a
// drawn pose ahead of the body carries every wheel contact along with it.
TEST_F(CarContacts, ContactsFollowTheDrawnPoseOfTheCar) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  for (u32 i = 0; i < 30; ++i) {
    ++g_FrameTimer.frameCounter;
    Frames(1, true);
  }
  car->UpdateGroundContacts(true);
  std::vector<Vec3> inBodyPose;
  for (const CarContactPair& p : car->m_contacts.wheels) {
    ASSERT_TRUE(p.ground.touching);
    inBodyPose.push_back(p.ground.position);
  }
  ASSERT_FALSE(inBodyPose.empty());
  car->m_transform.position = car->m_transform.position + Vec3(3.0f, 0.5f, 0.0f);
  car->UpdateGroundContacts(true);
  for (u32 i = 0; i < inBodyPose.size(); ++i) {
    const Vec3& drawn = car->m_contacts.wheels[i].ground.position;
    EXPECT_NEAR(drawn.x - inBodyPose[i].x, 3.0f, 0.05f) << i;
    EXPECT_NEAR(drawn.y - inBodyPose[i].y, 0.5f, 0.05f) << i;
    EXPECT_NEAR(drawn.z - inBodyPose[i].z, 0.0f, 0.05f) << i;
  }
}

// The deep water search below a car belongs to rotor flight: a car merely in the air looks only half
// a metre below its bounds, one flying on its rotors four metres.
TEST_F(CarContacts, TheDeepWaterSearchNeedsRotorFlight) {
  Car* car = MakeCar(Vec3(0, 10, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_FALSE(car->Wheels().Empty());
  const CarWheelRecord& wheel = car->Wheels()[0];
  ASSERT_NE(wheel.unit, nullptr);
  EngineEntity* part = EntityIdTable::Get(wheel.part);
  ASSERT_NE(part, nullptr);
  // A thin water sheet through the lower half of the wheels, level with the wheel centres' trace.
  const f32 sheetTop = part->GetTransform().position.y - 0.5f * wheel.unit->GetRadius();
  RigidObject* water = Physics::CreateBoxObject(BaseEntity::BodyMaker()->World(), Vec3(20, 0.05f, 20),
                                                Pose{Vec3(0, sheetTop - 0.05f, 0), Quat::Identity()}, Vec3(1, 1, 1),
                                                true, nullptr, 15, static_cast<i32>(car->m_layerMask),
                                                Pose{Vec3(), Quat::Identity()});
  ASSERT_NE(water, nullptr);
  // Bounds ending 1.5 m above the sheet: out of the shallow search, within the deep one.
  car->m_localBoundsMin.y = sheetTop + 1.5f - car->GetTransform().position.y;
  car->m_localBoundsMax.y = std::max(car->m_localBoundsMax.y, car->m_localBoundsMin.y + 1.0f);
  car->m_airborne = true;
  auto anyWater = [&] {
    car->UpdateGroundContacts(true);
    bool any = false;
    for (const CarContactPair& p : car->m_contacts.wheels) any |= p.water.touching;
    return any;
  };
  car->m_flightActive = false;
  EXPECT_FALSE(anyWater());
  car->m_flightActive = true;
  EXPECT_TRUE(anyWater());
  EXPECT_NEAR(car->m_contacts.waterSurface.y, sheetTop, 0.05f);
  water->Destroy();
}

// A leg's water trace starts above its foot by the foot's size (as a wheel's by its radius), the leg's
// extension and head room: water just under that start is found, water just over it is not.
TEST_F(CarContacts, ALegLooksForWaterFromAboveItsFootBySize) {
  const Vec3 at(0, 10, 0);
  Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  ASSERT_TRUE(car->AddPart(Make("TestLeg", At(at + Vec3(-1, 1.2f, -0.5f)), &m_leg)));
  InitPhysics(car);
  ASSERT_EQ(car->Legs().Size(), 1u);
  const CarLegRecord& leg = car->Legs()[0];
  ASSERT_NE(leg.unit, nullptr);
  EngineEntity* part = EntityIdTable::Get(leg.owner.hasSubPart ? leg.owner.subPart : leg.owner.part);
  ASSERT_NE(part, nullptr);
  WheelContactInfo info;
  const f32 extension = leg.unit->GetContactInfo(info);
  const f32 size = leg.unit->GetFootRadius();
  // The test leg reaches further than its foot is wide, so a start taken from the reach twice over
  // would lie above the sheet over the true start.
  ASSERT_GT(extension - size, 0.05f);
  const Vec3 foot = car->GetTransform().TransformPoint(cargear::BoneInCarFrame(*car, *part, leg.footBone));
  const f32 start = foot.y + 1.2f * size + extension + 0.5f;
  // Bounds over the whole trace, so the search near the car always finds the sheet.
  car->m_localBoundsMax.y = std::max(car->m_localBoundsMax.y, start + 1.0f - car->GetTransform().position.y);
  auto waterAt = [&](f32 top) {
    RigidObject* water = Physics::CreateBoxObject(BaseEntity::BodyMaker()->World(), Vec3(20, 0.01f, 20),
                                                  Pose{Vec3(0, top - 0.01f, 0), Quat::Identity()}, Vec3(1, 1, 1),
                                                  true, nullptr, 15, static_cast<i32>(car->m_layerMask),
                                                  Pose{Vec3(), Quat::Identity()});
    EXPECT_NE(water, nullptr);
    car->UpdateGroundContacts(true);
    const CarContactRecord r = car->m_contacts.legs[0].water;
    if (water) water->Destroy();
    return r;
  };
  const CarContactRecord below = waterAt(start - 0.05f);
  EXPECT_TRUE(below.touching);
  EXPECT_NEAR(below.position.y, start - 0.05f, 0.02f);
  EXPECT_FALSE(waterAt(start + 0.05f).touching);
}

TEST_F(CarContacts, AFlightCreditsWholeMetresFromThree) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 6));
  struct Row {
    f32 metres;
    u32 credited;
  } rows[] = {{2.9f, 0}, {3.7f, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.metres);
    m_credit = Credit{};
    car->SetLinearVelocity(Vec3(10, 0, 0));
    car->m_contacts.touching = 0;
    car->UpdateAirborne(r.metres / 10.0f);
    EXPECT_TRUE(car->m_airborne);
    EXPECT_EQ(car->m_contacts.landingWindowEnd, 0.0);
    EXPECT_NEAR(car->m_contacts.airDistance, r.metres, 1e-3f);
    // Landing at 33.43 m/s downward: a window of about half a second.
    car->SetLinearVelocity(Vec3(0, -33.43f, 0));
    car->m_contacts.touching = 4;
    car->UpdateAirborne(0.016f);
    EXPECT_FALSE(car->m_airborne);
    EXPECT_NEAR(car->m_contacts.landingWindowEnd - g_FrameTimer.gameTime, 0.5, 0.01);
    EXPECT_NEAR(m_credit.landing, 0.5f, 0.01f);
    EXPECT_EQ(m_credit.calls, r.credited ? 1u : 0u);
    EXPECT_EQ(m_credit.metres, r.credited);
    if (r.credited) {
      EXPECT_EQ(m_credit.player, 6);
    }
    EXPECT_EQ(car->m_contacts.airDistance, 0.0f);
  }
  // Resting on three hover jets only is not flying and counts as hover-only; two jets are not.
  car->m_contacts.touching = car->m_contacts.touchingJets = 3;
  car->UpdateAirborne(0.016f);
  EXPECT_FALSE(car->m_airborne);
  EXPECT_TRUE(car->m_contacts.hoverOnly);
  car->m_contacts.touching = car->m_contacts.touchingJets = 2;
  car->UpdateAirborne(0.016f);
  EXPECT_FALSE(car->m_contacts.hoverOnly);
}

// Without any running gear on the ground a car whose body rests on the level is not flying; falling
// it is, and a trigger it touches changes nothing.
TEST_F(CarContacts, ABodyRestingOnTheLevelIsNotFlying) {
  Car* car = MakeCar(Vec3(0, 4, 0));
  ASSERT_NE(car, nullptr);
  Transform t = car->GetTransform();
  t.rotation = Quat::FromAxisAngle(Vec3(0, 0, 1), 3.14159265f);  // on its roof
  ASSERT_TRUE(car->SetTransformAndNotify(t));
  ++g_FrameTimer.frameCounter;
  Frames(1, true);
  EXPECT_FALSE(CarBodyTouchesSolid(*car));
  EXPECT_TRUE(car->m_airborne);
  for (u32 i = 0; i < 120; ++i) {
    ++g_FrameTimer.frameCounter;
    Frames(1, true);
  }
  EXPECT_EQ(car->m_contacts.touching, 0) << "the wheels point at the sky";
  EXPECT_TRUE(CarBodyTouchesSolid(*car));
  EXPECT_FALSE(car->m_airborne);
  EXPECT_FALSE(car->m_contacts.hoverOnly);
  EXPECT_EQ(car->m_contacts.airDistance, 0.0f) << "the fall ended on the roof";
}

// Only a live game entity friendly to the car counts as a friendly touch; the car's own parts and the
// static world never do.
TEST_F(CarContacts, AFriendlyTouchIsALiveFriendlyGameEntity) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  Car* other = MakeCar(Vec3(6, 1, 0));
  ASSERT_TRUE(car && other);
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  car->SetRelationshipGroup(1);
  other->SetRelationshipGroup(2);
  RigidObjectComponent* rigid = car->GetRigidObject();
  ASSERT_NE(rigid, nullptr);
  car->PartAt(1)->SetRelationshipGroup(2);  // friendly to the car in the rows that make 1 and 2 friends
  struct Row {
    EntityHandle touched;
    Game::ERelationshipKind kind;
    bool friendly;
  } rows[] = {
      {other->Handle(), Game::ERelationshipKind::Friend, true},
      {other->Handle(), Game::ERelationshipKind::Enemy, false},
      {car->PartAt(1)->Handle(), Game::ERelationshipKind::Friend, false},
      {kNoEntityHandle, Game::ERelationshipKind::Friend, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<i32>(r.kind));
    ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(r.kind)));
    rigid->touching.Clear();
    rigid->touching.PushBack(r.touched);
    EXPECT_EQ(CarBodyTouchesFriend(*car), r.friendly);
  }
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Friend)));
  rigid->touching.Clear();
  rigid->touching.PushBack(other->Handle());
  other->Remove();
  EXPECT_FALSE(CarBodyTouchesFriend(*car));
  rigid->touching.Clear();
}

EngineEntity* s_own = nullptr;

TEST_F(CarContacts, TheOwnCarsLandingRumblesByTheDistanceFlown) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  Car* other = MakeCar(Vec3(20, 1, 0));
  ASSERT_TRUE(car && other);
  EXPECT_FALSE(car->IsWalker());  // wheels only
  const bool ownRumble = RumbleSystem::Get() == nullptr;
  if (ownRumble) RumbleSystem::Create();
  RumbleSystem* rumble = RumbleSystem::Get();
  const GameplayHooks saved = Gameplay();
  s_own = car;
  Gameplay().localPlayerSlot = [] { return 0; };
  Gameplay().playerEntity = [](i32) { return s_own; };
  g_FrameTimer.gameTime = 50.0;
  // 20 m flown: the event at full strength and the feedback at 20^2 x 0.0016 = 0.64; another car's
  // landing shakes nothing.
  for (Car* c : {car, other}) {
    rumble->EndFrame();
    c->SetLinearVelocity(Vec3(20, 0, 0));
    c->m_contacts.touching = 0;
    c->UpdateAirborne(1.0f);
    c->m_contacts.touching = 4;
    c->UpdateAirborne(0.016f);
    f32 landing = -1.0f, feedback = -1.0f;
    for (u32 i = 0; i < rumble->EventCount(); ++i) {
      if (rumble->EventAt(i).number == RUMBLE_LANDING) landing = rumble->EventAt(i).strength;
      if (rumble->EventAt(i).number == RumbleSystem::kFeedbackBase + 1) feedback = rumble->FeedbackAt(i).strength;
    }
    if (c == car) {
      EXPECT_FLOAT_EQ(landing, 1.0f);
      EXPECT_NEAR(feedback, 0.64f, 1e-3f);
    } else {
      EXPECT_LT(landing, 0.0f);
      EXPECT_LT(feedback, 0.0f);
    }
  }
  Gameplay() = saved;
  if (ownRumble) RumbleSystem::Destroy();
}

TEST_F(CarContacts, RotorsWithinTenMetresShareOneSmokeLeader) {
  CarAirborne().propellerSmoke = [](const CarPart& part, i32* mode, f32* strength) {
    *mode = 1;
    *strength = part.GetTransform().position.x < 1.0f ? 2.0f : 4.0f;
    return true;
  };
  for (const f32 gap : {9.0f, 11.0f}) {
    SCOPED_TRACE(gap);
    Car* car = AsCar(Make("TestCar", At(Vec3(0, 2, 50 * gap)), &m_chassis));
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 2, 50 * gap)), nullptr)));
    ASSERT_TRUE(car->AddPart(Make("TestPropeller", At(Vec3(0, 3, 50 * gap)), nullptr)));
    ASSERT_TRUE(car->AddPart(Make("TestPropeller", At(Vec3(gap, 3, 50 * gap)), nullptr)));
    InitPhysics(car);
    ASSERT_EQ(car->Propellers().Size(), 2u);
    car->MergePropellerSmoke();
    const CarPropellerContacts& a = car->m_contacts.rotors[0];
    const CarPropellerContacts& b = car->m_contacts.rotors[1];
    if (gap < 10.0f) {
      EXPECT_TRUE(a.leader != b.leader);
      const CarPropellerContacts& lead = a.leader ? a : b;
      EXPECT_FLOAT_EQ(lead.groupStrength, 3.0f);
      EXPECT_TRUE(lead.grouped);
    } else {
      EXPECT_TRUE(a.leader && b.leader);
      EXPECT_FLOAT_EQ(a.groupStrength + b.groupStrength, 6.0f);
    }
  }
  // Without a smoke mode nobody leads.
  CarAirborne().propellerSmoke = nullptr;
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 2, -100)), &m_chassis));
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 2, -100)), nullptr)));
  ASSERT_TRUE(car->AddPart(Make("TestPropeller", At(Vec3(0, 3, -100)), nullptr)));
  InitPhysics(car);
  car->MergePropellerSmoke();
  ASSERT_EQ(car->m_contacts.rotors.Size(), car->Propellers().Size());
  for (const CarPropellerContacts& p : car->m_contacts.rotors) EXPECT_FALSE(p.leader);
}

}  // namespace carcontacts_test
}  // namespace Game_Car_CarContacts_test
