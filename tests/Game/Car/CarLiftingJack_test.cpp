// The lifting jack: the throw (12 m/s, or the high jump from the car's size), the sideways shove of a car
// stuck on an obstacle, the upright turn, the shortest-arc rotation; the need evaluation on a fake clock
// (confirmation after 1 s, postponed by speed, the tilt share, the help search radius, the race kinds);
// and a flipped car that lifts itself and is upright again on the server and on a client copy replaying
// notifications 3 and 4.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "CarTestSupport.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Control/CarController.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Car_CarLiftingJack_test {
namespace carjack_test {

using car_test::CarFixture;

struct SentNote {
  EntityHandle car;
  u32 number;
  std::shared_ptr<BitStream> payload;
};
std::vector<SentNote> s_sent;
i32 s_kind = -1;

class CarLiftingJack : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    s_sent.clear();
    s_kind = -1;
    m_savedSend = Gameplay().sendEntityNotification;
    Gameplay().sendEntityNotification = [](EngineEntity* e, u32 number, const BitStream* payload) {
      SentNote n{e->Handle(), number, std::make_shared<BitStream>()};
      if (payload) n.payload->AppendRange(*payload, 0, payload->bitsUsed);
      s_sent.push_back(n);
      return true;
    };
    CarLiftingJackHooks().gameplayKind = [] { return s_kind; };
  }
  void TearDown() override {
    Gameplay().sendEntityNotification = m_savedSend;
    CarLiftingJackHooks() = CarLiftingJackServices{};
    CVar::Find("Car.LiftingJack.HighJump.BlueprintTypes")->SetString("Car,Leviathan,Helicopter");
    CarFixture::TearDown();
  }
  static void Orient(Car* car, const Quat& q) {
    Transform t = car->GetTransform();
    t.rotation = q;
    car->SetTransform(t);
  }
  // Every wheel's ground record: the first `touching` touch.
  static void TouchWheels(Car* car, u32 touching) {
    car->m_contacts.wheels.Resize(car->Wheels().Size());
    for (u32 i = 0; i < car->m_contacts.wheels.Size(); ++i) car->m_contacts.wheels[i].ground.touching = i < touching;
  }
  // Frames with one think each (the think pass thinks once per frame counter).
  static void Tick(u32 n) {
    for (u32 i = 0; i < n; ++i) {
      ++g_FrameTimer.frameCounter;
      Frames(1, true);
    }
  }
  bool (*m_savedSend)(EngineEntity*, u32, const BitStream*) = nullptr;
};

TEST_F(CarLiftingJack, ShortestArcRotation) {
  const Vec3 a(0.3f, 0.4f, -0.5f);
  const Quat same = ShortestArcRotation(a, a * 2.0f);
  EXPECT_EQ(same, Quat::Identity());
  const Quat half = ShortestArcRotation(Vec3(0, 1, 0), Vec3(0, -1, 0));
  EXPECT_NEAR(half.w, 0.0f, 1e-6f) << "a half turn";
  const Vec3 r = half.Rotate(Vec3(0, 1, 0));
  EXPECT_NEAR(r.y, -1.0f, 1e-5f);
  const Quat quarter = ShortestArcRotation(Vec3(1, 0, 0), Vec3(0, 0, -1));
  const Vec3 q = quarter.Rotate(Vec3(1, 0, 0));
  EXPECT_NEAR(q.x, 0.0f, 1e-5f);
  EXPECT_NEAR(q.z, -1.0f, 1e-5f);
  EXPECT_EQ(ShortestArcRotation(Vec3(), Vec3(1, 0, 0)), Quat(0, 0, 0, 0)) << "a zero vector stays zero";
}

TEST_F(CarLiftingJack, HighJumpMaskFromTheTypesText) {
  EXPECT_EQ(ParseHighJumpMask("Car,Leviathan,Helicopter"), 7u);
  EXPECT_EQ(ParseHighJumpMask(" Leviathan , Walker"), 2u);
  EXPECT_EQ(ParseHighJumpMask(""), 0u);
  EXPECT_EQ(ParseHighJumpMask("car"), 0u) << "case counts";
}

TEST_F(CarLiftingJack, TheThrowIsTwelveOrTheHighJumpOfTheCarsSize) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Vehicle(), nullptr);
  // Width 4 and height 2: h = 1 × 2 × max(2, 1) = 4.
  car->m_localBoundsMin = Vec3(-2, -1, -2);
  car->m_localBoundsMax = Vec3(2, 1, 2);
  car->SetLinearVelocity(Vec3());
  car->Vehicle()->body->body->setGravity(btVector3(0, -9.81f, 0));
  const f64 now = g_FrameTimer.gameTime;
  car->m_netSetup.needsJack = car->m_netSetup.asksHelp = true;
  car->LiftWithJack(car);
  EXPECT_NEAR(car->GetLinearVelocity().y, std::sqrt(2.0f * 9.81f * 4.0f), 0.05f);  // about 8.86
  EXPECT_FALSE(car->m_netSetup.needsJack);
  EXPECT_FALSE(car->m_netSetup.asksHelp);
  EXPECT_NEAR(car->m_jack.needConfirmationTime, now + 1.0, 1e-9);
  EXPECT_NEAR(car->m_jack.uprightStartTime, now + 0.1, 1e-9);
  EXPECT_NEAR(car->m_jack.liftSettleTime, now + 2.0, 1e-9);
  // A kind outside the mask jumps with 12.
  CVar::Find("Car.LiftingJack.HighJump.BlueprintTypes")->SetString("Leviathan");
  car->SetLinearVelocity(Vec3());
  car->LiftWithJack(car);
  EXPECT_NEAR(car->GetLinearVelocity().y, 12.0f, 1e-3f);
}

TEST_F(CarLiftingJack, AStuckStillCarIsShovedSideways) {
  CVar::Find("Car.LiftingJack.HighJump.BlueprintTypes")->SetString("");
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  TouchWheels(car, 0);
  car->m_jack.resting = true;
  struct Case {
    Vec3 velocity;
    f32 side;
  } cases[] = {{Vec3(), 6.0f}, {Vec3(0.5f, 0, 0.5f), 6.0f}, {Vec3(1.2f, 0, 0), 0.0f}};
  for (const Case& c : cases) {
    car->SetLinearVelocity(c.velocity);
    car->LiftWithJack(car);
    EXPECT_NEAR(car->GetLinearVelocity().x - c.velocity.x, c.side, 1e-3f) << c.velocity.x;
  }
  // Not resting on an object: no shove.
  car->m_jack.resting = false;
  car->SetLinearVelocity(Vec3());
  car->LiftWithJack(car);
  EXPECT_NEAR(car->GetLinearVelocity().x, 0.0f, 1e-4f);
}

TEST_F(CarLiftingJack, AnUprightCarStopsTurningAndKeepsAQuarterOfItsSpin) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->m_uprighting = true;
  car->SetAngularVelocity(Vec3(0, 4, 0));
  car->LiftingJackUprightStep();
  EXPECT_FALSE(car->m_uprighting);
  EXPECT_NEAR(car->GetAngularVelocity().y, 1.0f, 1e-4f);
}

// The turn steers from the body's attitude of this very step: the car's transform follows the body only
// once a frame, and a turn measured from it overshoots back and forth around the roof.
TEST_F(CarLiftingJack, TheUprightTurnMeasuresTheBodyOfThisStep) {
  Car* car = MakeCar(Vec3(0, 3.0f, 0));
  ASSERT_TRUE(car && car->Vehicle() && car->Vehicle()->body && car->Vehicle()->body->body);
  btRigidBody& rb = *car->Vehicle()->body->body;
  btTransform t = rb.getWorldTransform();
  t.setRotation(btQuaternion(btVector3(0, 0, 1), 156.0f * 3.14159265f / 180.0f));  // nearly on its roof
  rb.setWorldTransform(t);
  ASSERT_GT(car->GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y, 0.97f) << "the transform still shows it upright";
  car->m_liftDirection = Vec3(0, 0, -1);
  car->m_airborne = true;
  car->m_uprighting = true;
  car->LiftingJackUprightStep();
  EXPECT_TRUE(car->m_uprighting);
  EXPECT_NEAR(rb.getAngularVelocity().z(), -156.0f * 3.14159265f / 180.0f * kCarUprightRate, 1e-3f);
  EXPECT_NEAR(rb.getAngularVelocity().x(), 0.0f, 1e-3f);
  EXPECT_NEAR(rb.getAngularVelocity().y(), 0.0f, 1e-3f);
}

TEST_F(CarLiftingJack, TheNeedIsConfirmedAfterASecondAndPostponedBySpeed) {
  Car* car = MakeCar(Vec3(0, 2.0f, 0));
  ASSERT_NE(car, nullptr);
  TouchWheels(car, 4);
  car->UpdateLiftingJackNeed();  // upright on its wheels: no need
  EXPECT_FALSE(car->m_netSetup.needsJack);
  Orient(car, Quat::FromAxisAngle(Vec3(0, 0, 1), 3.14159265f));  // on its roof
  TouchWheels(car, 0);
  car->SetLinearVelocity(Vec3());
  car->UpdateLiftingJackNeed();
  EXPECT_FALSE(car->m_netSetup.needsJack) << "not before the second has passed";
  g_FrameTimer.gameTime += 0.5;
  car->UpdateLiftingJackNeed();
  EXPECT_FALSE(car->m_netSetup.needsJack);
  // Moving at 14 m/s keeps postponing it.
  car->SetLinearVelocity(Vec3(14, 0, 0));
  g_FrameTimer.gameTime += 0.6;
  car->UpdateLiftingJackNeed();
  EXPECT_FALSE(car->m_netSetup.needsJack);
  car->SetLinearVelocity(Vec3());
  g_FrameTimer.gameTime += 0.6;
  car->UpdateLiftingJackNeed();
  EXPECT_FALSE(car->m_netSetup.needsJack) << "the fast frame restarted the second";
  g_FrameTimer.gameTime += 0.5;
  car->UpdateLiftingJackNeed();
  EXPECT_TRUE(car->m_netSetup.needsJack);
  EXPECT_TRUE(car->m_netSetup.asksHelp);
  EXPECT_NEAR(car->m_jack.selfLiftTime, g_FrameTimer.gameTime + 20.0, 1e-6);
  EXPECT_FALSE(car->IsLiftingJackAvailable()) << "the self-lift waits 20 s";
  g_FrameTimer.gameTime += 20.0;
  EXPECT_TRUE(car->IsLiftingJackAvailable());
  // A player whose controller disables friendly lifting never asks for help.
  CarLiftingJackHooks().friendlyLiftDisabled = [](i32) { return true; };
  car->UpdateLiftingJackNeed();
  EXPECT_TRUE(car->m_netSetup.asksHelp) << "the car has no player slot";
  // Upright again on all wheels: both flags drop at once.
  Orient(car, Quat::Identity());
  TouchWheels(car, 4);
  car->UpdateLiftingJackNeed();
  EXPECT_FALSE(car->m_netSetup.needsJack);
  EXPECT_FALSE(car->m_netSetup.asksHelp);
}

TEST_F(CarLiftingJack, TheTiltTestCountsTheShareOfTouchingGear) {
  Car* car = MakeCar(Vec3(0, 2.0f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->CountRunningGear(), 4u);
  // Up axis y 0.5: turned 60 degrees about z.
  Orient(car, Quat::FromAxisAngle(Vec3(0, 0, 1), 1.0471976f));
  car->SetLinearVelocity(Vec3());
  struct Case {
    u32 touching;
    bool need;
  } cases[] = {{3, false}, {2, true}, {0, true}};
  for (const Case& c : cases) {
    car->m_netSetup.needsJack = false;
    car->m_jack.needConfirmationTime = 0.0;
    TouchWheels(car, c.touching);
    EXPECT_EQ(car->CountGroundedRunningGear(), c.touching);
    car->UpdateLiftingJackNeed();
    EXPECT_EQ(car->m_netSetup.needsJack, c.need) << c.touching << " of 4";
  }
}

TEST_F(CarLiftingJack, RaceKindsLetTheCarLiftItselfAfterFiveSeconds) {
  Car* car = MakeCar(Vec3(0, 2.0f, 0));
  ASSERT_NE(car, nullptr);
  Orient(car, Quat::FromAxisAngle(Vec3(0, 0, 1), 3.14159265f));
  TouchWheels(car, 0);
  car->SetLinearVelocity(Vec3());
  s_kind = 16;
  car->UpdateLiftingJackNeed();
  ASSERT_TRUE(car->m_netSetup.needsJack);
  EXPECT_NEAR(car->m_jack.selfLiftTime, g_FrameTimer.gameTime + 5.0, 1e-6);
}

TEST_F(CarLiftingJack, AFriendAskingForHelpIsPickedWithinTheRadius) {
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  ASSERT_TRUE(relations->SetRelationship(0, 0, static_cast<u8>(Game::ERelationshipKind::Friend)));
  Car* helper = MakeCar(Vec3(0, 0.3f, 0));
  Car* asker = MakeCar(Vec3(9.9f, 0.3f, 0));
  ASSERT_NE(helper, nullptr);
  ASSERT_NE(asker, nullptr);
  asker->m_netSetup.asksHelp = true;
  helper->UpdateLiftingJackNeed();
  EXPECT_EQ(Game::ResolveEntityReference(helper->m_jack.helpTarget), asker);
  EXPECT_EQ(helper->GetUseAction(), CarUseAction::LiftFriend);
  // The use lifts the friend: its need starts over.
  helper->Use();
  EXPECT_FALSE(asker->m_netSetup.asksHelp);
  // At 10 m (squared distance 100, not below 100) it is not picked.
  asker->m_netSetup.asksHelp = true;
  Transform t = asker->GetTransform();
  t.position = Vec3(10.0f, 0.3f, 0);
  asker->SetTransform(t);
  helper->UpdateLiftingJackNeed();
  EXPECT_EQ(Game::ResolveEntityReference(helper->m_jack.helpTarget), nullptr);
  // A car that is not a friend is never picked.
  t.position = Vec3(5.0f, 0.3f, 0);
  asker->SetTransform(t);
  ASSERT_TRUE(asker->SetRelationshipGroup(3));
  helper->UpdateLiftingJackNeed();
  EXPECT_EQ(Game::ResolveEntityReference(helper->m_jack.helpTarget), nullptr);
}

TEST_F(CarLiftingJack, AFlippedCarLiftsItselfAndIsUprightOnBothSides) {
  Car* server = MakeCar(Vec3(0, 1.0f, 0));
  Car* client = MakeCar(Vec3(30, 1.0f, 0));
  ASSERT_NE(server, nullptr);
  ASSERT_NE(client, nullptr);
  server->m_networkId = 41;
  client->m_stateFlags |= ENTITY_REPLICA;
  const Quat roof = Quat::FromAxisAngle(Vec3(0, 0, 1), 3.14159265f);
  Orient(server, roof);
  Orient(client, roof);
  Tick(60);  // both settle on their roofs
  // The need is confirmed; the self-lift waits, then the use lifts it.
  Tick(90);
  ASSERT_TRUE(server->m_netSetup.needsJack);
  g_FrameTimer.gameTime += 21.0;
  ASSERT_EQ(server->GetUseAction(), CarUseAction::LiftSelf);
  server->Use();
  ASSERT_FALSE(s_sent.empty());
  EXPECT_EQ(s_sent.back().number, static_cast<u32>(kCarNoteLiftingJack));
  auto replay = [&] {
    for (SentNote& n : s_sent) client->OnEntityNotification(n.number, *n.payload);
    s_sent.clear();
  };
  replay();
  EXPECT_GT(client->GetLinearVelocity().y, 10.0f) << "the client copy was thrown too";
  bool direction = false;
  for (u32 i = 0; i < 240; ++i) {
    Tick(1);
    for (const SentNote& n : s_sent) direction |= n.number == kCarNoteLiftDirection;
    replay();
  }
  EXPECT_TRUE(direction) << "notification 4 carried the heading";
  EXPECT_GT(server->GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y, 0.9f);
  EXPECT_GT(client->GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y, 0.9f);
}

// On the game's own answers: a player whose controller turned friendly lifting off has its car need the
// jack without asking for help; a master's lift brings its coupled slave that asks for help up too.
TEST_F(CarLiftingJack, APlayersSettingAndACoupledSlaveOnTheGamesAnswers) {
  static Car* s_player = nullptr;
  const auto savedEntity = Gameplay().playerEntity;
  Car* car = MakeCar(Vec3(0, 2.0f, 0));
  ASSERT_NE(car, nullptr);
  s_player = car;
  Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 3 ? s_player : nullptr; };
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 3));
  Orient(car, Quat::FromAxisAngle(Vec3(0, 0, 1), 3.14159265f));
  TouchWheels(car, 0);
  car->SetLinearVelocity(Vec3());
  struct Case {
    bool disabled;
    bool asks;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    CarController::ForSlot(3).disableFriendlyLiftingJack = c.disabled;
    car->m_netSetup.needsJack = car->m_netSetup.asksHelp = false;
    car->m_jack.needConfirmationTime = 0.0;
    car->UpdateLiftingJackNeed();
    EXPECT_TRUE(car->m_netSetup.needsJack);
    EXPECT_EQ(car->m_netSetup.asksHelp, c.asks) << "disabled " << c.disabled;
  }
  CarController::ForSlot(3).disableFriendlyLiftingJack = false;
  Gameplay().playerEntity = savedEntity;

  Car* master = MakeCar(Vec3(20, 0.3f, 0));
  Car* slave = MakeCar(Vec3(25, 0.3f, 0));
  Car* loose = MakeCar(Vec3(30, 0.3f, 0));
  ASSERT_TRUE(master && slave && loose);
  master->m_coupling.slaves.PushBack(slave->Handle());
  slave->m_damage.masterCar = master->Handle();
  for (Car* c : {slave, loose}) c->m_netSetup.asksHelp = c->m_netSetup.needsJack = true;
  master->LiftWithJack(master);
  EXPECT_FALSE(slave->m_netSetup.asksHelp) << "lifted with its master";
  EXPECT_FALSE(slave->m_netSetup.needsJack);
  EXPECT_TRUE(loose->m_netSetup.asksHelp) << "not coupled: left alone";
}

// The server credits a player whose jack lifted another player's car: one lifted car, and stripe
// type 7 only for a friend's car; the line of sentence 30 is spoken where the lifter is the player
// this client shows (the spectated one too), never on a machine without a local player.
TEST_F(CarLiftingJack, ALiftCreditsTheLifterAndSpeaksForTheViewedLifter) {
  static Car* s_slots[8] = {};
  static std::vector<std::string> s_heard;
  static i32 s_local = -1, s_viewed = -1;
  s_heard.clear();
  const auto savedEntity = Gameplay().playerEntity;
  const auto savedLocal = Gameplay().localPlayerSlot;
  const auto savedViewed = CarPresentation().viewedPlayerSlot;
  Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot >= 0 && slot < 8 ? s_slots[slot] : nullptr; };
  Gameplay().localPlayerSlot = [] { return s_local; };
  CarPresentation().viewedPlayerSlot = [] { return s_viewed; };
  CarLiftingJackHooks().countLiftedCar = [](i32 slot) { s_heard.push_back("count " + std::to_string(slot)); };
  CarLiftingJackHooks().raiseStripe = [](i32 slot, u32 type) {
    s_heard.push_back("stripe " + std::to_string(slot) + " " + std::to_string(type));
  };
  CarLiftingJackHooks().speakSentence = [](u32 n, const Vec3&) { s_heard.push_back("say " + std::to_string(n)); };
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  Car* lifted = MakeCar(Vec3(0, 0.3f, 0));
  Car* lifter = MakeCar(Vec3(5, 0.3f, 0));
  Car* foe = MakeCar(Vec3(-5, 0.3f, 0));
  ASSERT_TRUE(lifted && lifter && foe);
  const std::pair<Car*, i32> slots[] = {{lifted, 2}, {lifter, 5}, {foe, 6}};
  for (const auto& [car, slot] : slots) {
    ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, slot));
    s_slots[slot] = car;
  }
  ASSERT_TRUE(lifted->SetRelationshipGroup(1) && lifter->SetRelationshipGroup(1) && foe->SetRelationshipGroup(2));
  struct Case {
    Car* by;
    i32 local, viewed;
    std::vector<std::string> heard;
    const char* what;
  } cases[] = {
      {lifter, -1, 0, {"count 5", "stripe 5 7"}, "a friend on a dedicated server"},
      {foe, -1, 0, {"count 6"}, "an enemy earns no stripe"},
      {lifter, 5, 5, {"count 5", "stripe 5 7", "say 30"}, "the local player lifted"},
      {lifter, 0, 5, {"count 5", "stripe 5 7", "say 30"}, "the spectated player lifted"},
      {lifter, 5, 0, {"count 5", "stripe 5 7"}, "another player is shown"},
      {lifted, 5, 5, {}, "a self-lift is no credit"},
  };
  for (const Case& c : cases) {
    s_heard.clear();
    s_local = c.local;
    s_viewed = c.viewed;
    lifted->LiftWithJack(c.by);
    EXPECT_EQ(s_heard, c.heard) << c.what;
  }
  // A client's copy replays the lift without crediting it.
  s_heard.clear();
  s_local = s_viewed = 5;
  lifted->m_stateFlags |= ENTITY_REPLICA;
  lifted->LiftWithJack(lifter);
  lifted->m_stateFlags &= ~ENTITY_REPLICA;
  EXPECT_EQ(s_heard, (std::vector<std::string>{"say 30"}));
  for (Car*& c : s_slots) c = nullptr;
  Gameplay().playerEntity = savedEntity;
  Gameplay().localPlayerSlot = savedLocal;
  CarPresentation().viewedPlayerSlot = savedViewed;
}

// The scripts' game constants set the self-lift wait; a missing one keeps the default.
class CarLiftingJackConstants : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + "KepGameData = { lift_jack_yourself_time = 12 }\n");
    StartYard();
  }
};

TEST_F(CarLiftingJackConstants, TheSelfLiftWaitsTheScriptsConstant) {
  ASSERT_NE(CarLiftingJackHooks().gameConstant, nullptr);
  struct Case {
    const char* name;
    f32 fallback;
    f32 value;
  } cases[] = {{"lift_jack_yourself_time", 20.0f, 12.0f}, {"lift_jack_yourself_time_race", 5.0f, 5.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(CarLiftingJackHooks().gameConstant(c.name, c.fallback), c.value) << c.name;
  Car* car = MakeCar(Vec3(0, 2.0f, 0));
  ASSERT_NE(car, nullptr);
  Transform t = car->GetTransform();
  t.rotation = Quat::FromAxisAngle(Vec3(0, 0, 1), 3.14159265f);
  car->SetTransform(t);
  car->m_contacts.wheels.Resize(car->Wheels().Size());
  for (u32 i = 0; i < car->m_contacts.wheels.Size(); ++i) car->m_contacts.wheels[i].ground.touching = false;
  car->SetLinearVelocity(Vec3());
  car->UpdateLiftingJackNeed();
  ASSERT_TRUE(car->m_netSetup.needsJack);
  EXPECT_NEAR(car->m_jack.selfLiftTime, g_FrameTimer.gameTime + 12.0, 1e-6);
}

// The start-up's answer: a lift plays the lifter's own "liftingjack_sound" (a lifter without one is
// silent).
class CarLiftingJackSound : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) +
                                     "Def.JackCar = { class = \"Car\", physics = { material = \"Default\", mass = 1500 },"
                                     " liftingjack_sound = \"jack_snd\" }\n");
    StartYard();
  }
};

TEST_F(CarLiftingJackSound, ALiftPlaysTheLiftersJackSound) {
  FakeSoundSystem sound;
  ASSERT_NE(CarLiftingJackHooks().liftSound, nullptr);
  Car* lifted = MakeCar(Vec3(0, 0.3f, 0));
  Car* plain = MakeCar(Vec3(4, 0.3f, 0));
  Car* helper = AsCar(Make("JackCar", At(Vec3(-4, 0.3f, 0)), &m_chassis));
  ASSERT_TRUE(lifted && plain && helper);
  const u32 cue = NameTable::Intern(StringView("jack_snd"));
  auto count = [&] {
    size_t n = 0;
    for (const FakeSoundSystem::Instance* i : sound.Started()) n += i->cue == cue;
    return n;
  };
  lifted->LiftWithJack(plain);
  EXPECT_EQ(count(), 0u);
  lifted->LiftWithJack(helper);
  EXPECT_EQ(count(), 1u);
}

}  // namespace carjack_test
}  // namespace Game_Car_CarLiftingJack_test
