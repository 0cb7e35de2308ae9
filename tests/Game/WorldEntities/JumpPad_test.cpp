/*
 * Launches bodies from a jump pad and checks their velocities, the notifications the pad sends and
 * the values it loads and saves. A test spawns a pad from a definition text, places bodies in or
 * beside its trigger box and calls Think or Launch by hand. The fixture sets two gameplay hooks:
 * sent notifications land in a static log, which SetUp empties, and an entity counts as a car by
 * its name. The client test feeds the bytes recorded from a server launch back into the same pad,
 * now marked as a replica.
 */
#include "Game/WorldEntities/JumpPad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/Memory/GlobalHeap.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/WorldEntities/Services/CharacterJumpServices.h"
#include "HazardFixture.h"

namespace Game_WorldEntities_JumpPad_test {
namespace {

// The payload is a copy of the bytes, so it stays usable after the sender's stream is gone; the
// entity is only pointed at.
struct Sent {
  EngineEntity* entity;
  u32 number;
  std::vector<u8> payload;
};
std::vector<Sent>& SentLog() {
  static std::vector<Sent> log;
  return log;
}
// Takes the place of the network send and reports success. A null payload is stored as an empty
// one, and whole bytes are kept, not the bit count.
bool RecordNotification(EngineEntity* entity, u32 number, const BitStream* payload) {
  Sent s{entity, number, {}};
  if (payload) s.payload.assign(payload->data, payload->data + payload->BytesUsed());
  SentLog().push_back(s);
  return true;
}
// Entities named "car…" are cars.
bool NamedCar(const EngineEntity* e) { return e->GetName().sv().starts_with("car"); }

void ExpectNear(const Vec3& got, const Vec3& want, f32 tolerance = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

class JumpPadTest : public hazardtest::HazardFixture {
 protected:
  void SetUp() override {
    HazardFixture::SetUp();
    Rtti::RegisterClass(&JumpPad::s_class);
    SentLog().clear();
    Gameplay().sendEntityNotification = &RecordNotification;
    Gameplay().isCar = &NamedCar;
  }
  // The table is the definition's text; node, when given, is the level element whose attributes
  // are laid over it. The definition is called pad_def, which the log checks rely on.
  JumpPad* Pad(const char* table, const Vec3& at = Vec3(), const XmlNode* node = nullptr) {
    EngineEntity* e = Spawn(Definition(JumpPad::s_class, "pad_def", table), "pad", at, node);
    EXPECT_TRUE(e && e->IsA(JumpPad::s_class));
    return static_cast<JumpPad*>(e);
  }
  static void Still(EngineEntity* e) {
    btRigidBody* b = e->GetRigidObject()->mainBody->body;
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
  }
  static u32 Count(u32 number) {
    u32 n = 0;
    for (const Sent& s : SentLog()) n += s.number == number;
    return n;
  }
};

// A car's speed is target_velocity_mass / mass + target_velocity_base, so a mass of 10 gives 20 /
// 10 + 10 = 12; a body that is no car gets target_chunk_velocity, 4. Around a pad at the origin
// the box reaches from -3 to 3 in x and z.
constexpr const char* kPad =
    "{ trigger_half_extent = vec(3, 2, 3), cooldown = 0.1, target_velocity_base = 10, target_velocity_mass = 20,"
    " target_velocity_edge = 0, target_chunk_velocity = 4 }";

// Everything inside is thrown in the same frame, the pad fires once, and rests for at least 0.25 s.
TEST_F(JumpPadTest, EveryoneInsideIsThrownOnceThenThePadRests) {
  JumpPad* pad = Pad(kPad);
  EXPECT_FLOAT_EQ(pad->m_cooldown, 0.25f) << "0.1 is raised to the least rest";
  struct Case {
    const char* name;
    Vec3 at;
    f32 mass;
    f32 speed;  // upwards
  } cases[] = {
      {"car_light", Vec3(-1.5f, 0, 0), 10.0f, 12.0f},       // 20 / 10 + 10
      {"car_heavy", Vec3(1.5f, 0, 1.5f), 1e6f, 10.00002f},  // almost the base alone
      {"piece", Vec3(1.5f, 0, -1.5f), 5.0f, 4.0f},          // not a car: the chunk speed
      {"far", Vec3(9.0f, 0, 0), 10.0f, 0.0f},               // outside the box
  };
  std::vector<BaseEntity*> boxes;
  for (const Case& c : cases) boxes.push_back(Box(c.name, c.at, c.mass));
  pad->Think();
  for (size_t i = 0; i < boxes.size(); ++i) ExpectNear(Velocity(boxes[i]), Vec3(0, cases[i].speed, 0));
  // The pad reports its firing once although it threw three bodies; the launch notification is
  // separate and needs a network id.
  EXPECT_EQ(Count(JumpPad::kNotifyFired), 1u);
  EXPECT_EQ(Count(JumpPad::kNotifyLaunch), 0u) << "nobody has a network id";

  for (BaseEntity* b : boxes) Still(b);
  // The bodies were stopped first, so a speed seen now can only come from a new launch. With the
  // unraised cooldown of 0.1 the pad would already fire here.
  g_FrameTimer.gameTime = 100.2;
  pad->Think();
  ExpectNear(Velocity(boxes[0]), Vec3());
  g_FrameTimer.gameTime = 100.25;
  pad->Think();
  ExpectNear(Velocity(boxes[0]), Vec3(0, 12.0f, 0));
  EXPECT_EQ(Count(JumpPad::kNotifyFired), 2u);
}

// A pad watches its box every frame: once its first search has been made, an empty box and one with a
// piece in it take no heap block.
TEST_F(JumpPadTest, WatchingTheBoxFrameAfterFrameTakesNoHeap) {
  JumpPad* pad = Pad(kPad);
  BaseEntity* far = Box("far", Vec3(9.0f, 0, 0), 10.0f);
  ASSERT_NE(far, nullptr);
  pad->Think();
  // Read after the first Think, which may still take memory for its search, so the difference
  // covers the eight later passes alone.
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (int i = 0; i < 8; ++i) pad->Think();
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(Count(JumpPad::kNotifyFired), 0u) << "nothing was inside";
}

// In a stepping world: a piece in the box is thrown and rises, and the pad rests meanwhile.
TEST_F(JumpPadTest, ThePadThrowsAPieceThatTheWorldThenCarriesUp) {
  JumpPad* pad = Pad("{ trigger_half_extent = vec(2, 1, 2), target_chunk_velocity = 6, cooldown = 5 }");
  BaseEntity* piece = Box("piece", Vec3(0, 0.5f, 0), 4.0f);
  const f32 start = piece->GetRigidObject()->mainBody->motionState.world.getOrigin().y();
  f32 highest = start;
  u32 firedAt = 0;
  for (u32 frame = 0; frame < 30; ++frame) {
    // Think comes before the step, so the physics carries out the throw of frame 0 in that same
    // frame.
    pad->Think();
    // Stores frame + 1, which leaves 0 free to mean that the pad has not fired.
    if (Count(JumpPad::kNotifyFired) > 0 && !firedAt) firedAt = frame + 1;
    physics->Step(1.0f / 30.0f);
    g_FrameTimer.gameTime += 1.0 / 30.0;
    highest = std::max(highest, piece->GetRigidObject()->mainBody->motionState.world.getOrigin().y());
  }
  EXPECT_EQ(firedAt, 1u);
  EXPECT_EQ(Count(JumpPad::kNotifyFired), 1u) << "resting for 5 s";
  EXPECT_GT(highest, start + 1.0f);
}

// The launch turns with the pad; a zero direction leaves only the edge impulse, which spins a body
// whose centre is off the pad's.
TEST_F(JumpPadTest, TheDirectionTurnsWithThePadAndTheEdgeImpulseActsAtThePad) {
  JumpPad* turned = Pad(kPad, Vec3(0, 0, 0));
  // A quarter turn about z takes the upward direction (0, 1, 0) to (-1, 0, 0), and the chunk speed
  // 4 makes that (-4, 0, 0). The turn follows the spawn, so a direction fixed at spawn would fail.
  turned->SetRot(Quat::FromAxisAngle(Vec3(0, 0, 1), 1.5707963f));
  BaseEntity* piece = Box("piece", Vec3(0.5f, 0, 0));
  turned->Think();
  ExpectNear(Velocity(piece), Vec3(-4.0f, 0, 0));
  turned->Remove();

  // With no direction, 1.5 upwards is all that is left. It is a change of velocity, not a raw
  // impulse: mass 8 needs an impulse of 8 * 1.5 = 12 to reach it.
  JumpPad* flat = Pad("{ impulse_dir = vec(0, 0, 0), target_velocity_edge = 1.5 }", Vec3(20, 0, 0));
  EXPECT_FLOAT_EQ(flat->m_launchDirection.LengthSq(), 0.0f);
  BaseEntity* centred = Box("car_centred", Vec3(20, 0, 0), 8.0f);
  BaseEntity* aside = Box("car_aside", Vec3(21, 0, 0), 8.0f);
  flat->Think();
  ExpectNear(Velocity(centred), Vec3(0, 1.5f, 0));
  ExpectNear(Velocity(aside), Vec3(0, 1.5f, 0));
  const btVector3 spinCentred = centred->GetRigidObject()->mainBody->body->getAngularVelocity();
  const btVector3 spinAside = aside->GetRigidObject()->mainBody->body->getAngularVelocity();
  EXPECT_NEAR(spinCentred.length(), 0.0f, 1e-5f);
  // Seen from this car's centre the pad lies at (-1, 0, 0); an upward impulse of 12 there gives a
  // turning moment of (0, 0, -12), so the spin is about z.
  EXPECT_GT(std::fabs(spinAside.z()), 0.1f) << "the impulse acts 1 unit beside the centre";
}

TEST_F(JumpPadTest, DefinitionBoxAndPlacementValues) {
  {
    TestLog log;
    // One negative half extent drops the whole box, centre included: the box expected below lies
    // around the origin and not around y = 5.
    JumpPad* bad = Pad("{ trigger_half_extent = vec(1, -2, 1), trigger_center = vec(0, 5, 0) }");
    EXPECT_EQ(log.Count(LOG_ERROR, "trigger box is invalid for JumpPad pad_def, default is used"), 1);
    ExpectNear(bad->m_triggerMin, Vec3(-1, -1, -1));
    ExpectNear(bad->m_triggerMax, Vec3(1, 1, 1));
    bad->Remove();
  }
  const char* def = "{ activation_sound = 'pad_whoosh', activation_effect = 'pad_flash', target_velocity_base = 50 }";
  // Empty text depends on the type. For a name it is a value, so an empty activation_effect means
  // no effect, while "@" asks for the definition's name. For a number it counts as not given, so
  // target_velocity_mass stays at the default of 2. An absent attribute keeps the definition's
  // value.
  struct Case {
    const char* attributes;
    f32 base, mass;
    const char* sound;
    const char* effect;
  } cases[] = {
      {"", 50.0f, 2.0f, "pad_whoosh", "pad_flash"},
      {"activation_sound=\"@\" activation_effect=\"\"", 50.0f, 2.0f, "pad_whoosh", ""},
      {"activation_sound=\"boing\" target_velocity_base=\"70.5\" target_velocity_mass=\"\"", 70.5f, 2.0f, "boing",
       "pad_flash"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    const std::string text = std::string("<Entity ") + c.attributes + "/>";
    ASSERT_TRUE(doc.LoadBuffer(text.data(), text.size()));
    const XmlNode node = doc.DocumentElement();
    JumpPad* pad = Pad(def, Vec3(), &node);
    EXPECT_FLOAT_EQ(pad->m_velocityBase, c.base) << c.attributes;
    EXPECT_FLOAT_EQ(pad->m_velocityMass, c.mass) << c.attributes;
    PropertyValue sound, effect;
    ASSERT_TRUE(pad->GetAttribute(StringView("activation_sound"), sound));
    ASSERT_TRUE(pad->GetAttribute(StringView("activation_effect"), effect));
    EXPECT_EQ(sound.Text().sv(), c.sound) << c.attributes;
    EXPECT_EQ(effect.Text().sv(), c.effect) << c.attributes;
    pad->Remove();
  }
  // Text that is no number is refused and the value kept.
  JumpPad* pad = Pad(def);
  TestLog log;
  EXPECT_FALSE(pad->SetAttribute(StringView("target_velocity_mass"), StringView("fast")));
  // A float parser may accept nan, so the value must be tested for being finite as well.
  EXPECT_FALSE(pad->SetAttribute(StringView("target_velocity_base"), StringView("nan")));
  EXPECT_EQ(log.Count(LOG_ERROR, "is not a finite number, kept"), 2);
  EXPECT_FLOAT_EQ(pad->m_velocityMass, 2.0f);
  EXPECT_FLOAT_EQ(pad->m_velocityBase, 50.0f);
}

// Saving writes a number only where it differs from the definition (or the definition lacks it),
// and "@" for a name equal to the definition's.
TEST_F(JumpPadTest, SavingWritesWhatDiffersFromTheDefinition) {
  JumpPad* pad = Pad("{ activation_sound = 'pad_whoosh', target_velocity_base = 50 }");
  // 50.0004 is 0.0004 away from the definition's 50, under the limit of 0.001, so it is not
  // written; 51 further down is.
  ASSERT_TRUE(pad->SetAttribute(StringView("target_velocity_base"), StringView("50.0004")));
  ASSERT_TRUE(pad->SetAttribute(StringView("activation_effect"), StringView("spark")));
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer("<Entity/>", 9));
  XmlNode node = doc.DocumentElement();
  pad->Save(&node, false);
  EXPECT_FALSE(node.HasAttribute("target_velocity_base")) << "within 0.001 of the definition's";
  EXPECT_STREQ(node.GetAttribute("target_velocity_mass"), "2.000000") << "the definition has none";
  EXPECT_STREQ(node.GetAttribute("activation_sound"), "@");
  EXPECT_STREQ(node.GetAttribute("activation_effect"), "spark");
  ASSERT_TRUE(pad->SetAttribute(StringView("target_velocity_base"), StringView("51")));
  XmlDocument again;
  ASSERT_TRUE(again.LoadBuffer("<Entity/>", 9));
  XmlNode second = again.DocumentElement();
  pad->Save(&second, false);
  EXPECT_STREQ(second.GetAttribute("target_velocity_base"), "51.000000");
}

// The server names whom it launched; a client launches its own copy from that notification and plays
// the activation from notification 0 without sending anything.
TEST_F(JumpPadTest, NotificationsCarryTheLaunchToClients) {
  // The ids lie on either side of the 16-bit limit: 5 takes 17 bits, 70000 takes 33. The reader
  // gets whole bytes and must ignore the spare bits.
  for (u32 id : {5u, 70000u}) {
    BitStream out;
    WriteJumpPadLaunch(out, id);
    EXPECT_EQ(out.bitsUsed, id < 65535 ? 17u : 33u);
    BitStream in(out.data, out.BytesUsed());
    u32 got = 0;
    EXPECT_TRUE(ReadJumpPadLaunch(in, got));
    EXPECT_EQ(got, id);
  }
  BitStream none;
  none.WriteCompactIndex(-1);  // the value 0: no entity
  for (BitStream* payload : {&none, static_cast<BitStream*>(nullptr)}) {
    BitStream in(payload ? payload->data : nullptr, payload ? payload->BytesUsed() : 0);
    u32 got = 9;
    EXPECT_FALSE(ReadJumpPadLaunch(in, got));
    EXPECT_EQ(got, 9u);
  }

  JumpPad* pad = Pad(kPad);
  BaseEntity* car = Box("car", Vec3(30, 0, 0), 10.0f);
  EntityList::AddForceId(car, EntityList::kNone, 0);  // the server hands out an id
  ASSERT_NE(car->NetworkId(), kNoNetworkId);
  pad->Launch(car);
  ASSERT_EQ(Count(JumpPad::kNotifyLaunch), 1u);
  // A copy and not a reference, since the log is cleared below while the payload is still needed.
  const Sent sent = SentLog().back();
  EXPECT_EQ(sent.entity, pad);
  ExpectNear(Velocity(car), Vec3(0, 12.0f, 0));

  Still(car);
  SentLog().clear();
  pad->m_stateFlags |= ENTITY_REPLICA;
  Gameplay().sendEntityNotification = nullptr;  // a client sends nothing
  BitStream in(sent.payload.data(), static_cast<u32>(sent.payload.size()));
  // The payload names only the car. The replica works out the speed again from its own values, 20
  // / 10 + 10 = 12.
  pad->OnEntityNotification(JumpPad::kNotifyLaunch, in);
  ExpectNear(Velocity(car), Vec3(0, 12.0f, 0));
  // A replica detects nothing itself, and bad payloads are logged and dropped.
  Still(car);
  car->SetPos(Vec3());
  pad->Think();
  ExpectNear(Velocity(car), Vec3());
  TestLog log;
  BitStream empty(nullptr, 0);
  pad->OnEntityNotification(JumpPad::kNotifyLaunch, empty);
  pad->OnEntityNotification(7, empty);
  EXPECT_EQ(log.Count(LOG_ERROR, "launch notification without an entity dropped"), 1);
  EXPECT_EQ(log.Count(LOG_ERROR, "unknown notification 7 dropped"), 1);
}

struct Jumps final : CharacterJumpServices {
  bool Jump(EngineEntity* character, const Vec3& velocity) override {
    calls.push_back({character, velocity});
    return true;
  }
  struct Call {
    EngineEntity* character;
    Vec3 velocity;
  };
  std::vector<Call> calls;
};

// A body the solver does not move (here kinematic, as a character's) is no velocity target: a
// networked character with a ghost jumps through its own call with the launch plus the edge.
TEST_F(JumpPadTest, CharactersJumpThroughTheirOwnCall) {
  Jumps jumps;
  CharacterJumpServices::Install(&jumps);
  JumpPad* pad = Pad("{ target_chunk_velocity = 6, target_velocity_edge = 0.5 }");
  EntityDef& d = defs.emplace_back();
  d.classRecord = &BaseEntity::s_class;
  d.nameId = NameTable::Intern(StringView("walker_def"));
  d.solidType = 2;
  d.physicsFlags = ENTITY_PHYSICS_KINEMATIC;
  EngineEntity* walker = Spawn(d, "walker", Vec3(40, 0, 0));
  RigidObject* o = walker->GetRigidObject()->mainBody;
  btCollisionObject ghost;
  // The same call is made three times with one more condition met each time: no ghost and no id,
  // then a ghost, then both. Only the last reaches the service.
  pad->Launch(walker);
  EXPECT_TRUE(jumps.calls.empty()) << "no ghost";
  o->ghost = &ghost;
  pad->Launch(walker);
  EXPECT_TRUE(jumps.calls.empty()) << "no network id";
  EntityList::AddForceId(walker, EntityList::kNone, 0);
  pad->Launch(walker);
  ASSERT_EQ(jumps.calls.size(), 1u);
  EXPECT_EQ(jumps.calls[0].character, walker);
  ExpectNear(jumps.calls[0].velocity, Vec3(0, 6.5f, 0));
  // The ghost and the service are locals of this test, so both are detached before they go out of
  // scope.
  o->ghost = nullptr;
  CharacterJumpServices::Install(nullptr);
}

// The player set below captures nothing and cannot reach a test's locals, so it needs a static
// list.
std::vector<EngineEntity*>& Blown() {
  static std::vector<EngineEntity*> blown;
  return blown;
}

TEST_F(JumpPadTest, AKilledPadBlowsUpAndGoes) {
  Blown().clear();
  BlowEffects::SetPlayer([](const BlowEffectPlay& play) { Blown().push_back(play.entity); });
  EntityDef& d = Definition(JumpPad::s_class, "pad_def", "{ }");
  d.health = 20.0f;
  d.damageable = true;
  JumpPad* pad = static_cast<JumpPad*>(Spawn(d, "pad"));
  ASSERT_NE(HealthComponentType::Get(pad), nullptr);
  EXPECT_FLOAT_EQ(HealthComponentType::Get(pad)->Health(), 20.0f);
  HealthComponent::Kill(pad);
  EXPECT_TRUE(pad->IsRemoved());
  ASSERT_EQ(Blown().size(), 1u);
  EXPECT_EQ(Blown()[0], pad);
  BlowEffects::SetPlayer(nullptr);
}

}  // namespace
}  // namespace Game_WorldEntities_JumpPad_test
