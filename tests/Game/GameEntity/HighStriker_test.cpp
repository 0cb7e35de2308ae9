// The high striker's score and height, its cooldown, its sensor's contacts on real bodies (the flag
// filters, the bone's axis, the reported mass), what its definitions load, and the contact detector's
// dispatch to listeners (a listener added during a call hears only the next contact; a gone listener is
// skipped and kept).
#include "Game/Entity/WorldEntityTally.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/GameEntity/HighStriker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AnimatedFixture.h"
#include "ContentFixture.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/ContactDetector.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_HighStriker_test {

// What the striker takes for a car: the class registry's "Car".
class StrikingCar : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
// The class is registered under the name "Car", not its C++ name, and that name is how the striker
// recognises it.
DURN_RTTI_CLASS_NAMED(StrikingCar, BaseEntity, "Car");

namespace {

TEST(HighStrikerContactCounts, LandscapeAndUnacceptedMarkedBodiesNeverScore) {
  // The flags are tested on both sides alike. The bit 0x8 on either side rules a contact out, and
  // a body with 0x10000 counts only if the other side has 0x20000. In the last but one row each
  // side is marked and also accepts the other, so it counts.
  const struct {
    u32 a, b;
    bool counts;
  } cases[] = {
      {0, 0, true},
      {0x8, 0, false},            // a landscape tile on either side
      {0, 0x8, false},
      {0x10000, 0, false},        // marked, and the other side does not accept it
      {0, 0x10000, false},
      {0x10000, 0x20000, true},   // marked and accepted
      {0x20000, 0x10000, true},
      {0x30000, 0x30000, true},
      {0x800, 0x20000, true},     // the sensor's own mark and an accepting body
  };
  for (const auto& c : cases) EXPECT_EQ(HighStrikerContactCounts(c.a, c.b), c.counts) << std::hex << c.a << " " << c.b;
}

class HighStrikerTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    Rtti::RegisterClass(&StrikingCar::s_class);
    // The striker keeps its hit effect in this component, so the component type has to be
    // registered before a striker is made.
    AssetsHolderComponentType::Register();
    StartWorld();
    carDef = Def(StrikingCar::s_class, "car_def");
    crateDef = Def(BaseEntity::s_class, "crate_def");
    // Car and crate get the same solid type and physics flags, so a strike that scores for one and
    // not the other is decided by the class.
    for (EntityDef* d : {carDef, crateDef}) {
      d->solidType = 2;
      d->physicsFlags = ENTITY_PHYSICS_DYNAMIC;
    }
  }
  void TearDown() override {
    // The installed table is a member of this fixture. It is uninstalled first so that the process
    // keeps no pointer to it after the test.
    EntityDefTable::Install(nullptr);
    ContentFixture::TearDown();
  }
  // The named definitions, each from the text of its table's fields, installed as the process's table.
  void InstallDefinitions(std::initializer_list<std::tuple<const char*, const ClassDescriptor*, const char*>> rows) {
    // This has to run before the striker is made: a striker looks up its sensor definition by name
    // while it is being spawned.
    std::vector<EntityDefEntry> entries;
    for (const auto& [name, cls, fields] : rows) {
      // The reference is used only within this round, because a later emplace_back may move the
      // entries.
      EntityDefEntry& e = entries.emplace_back();
      e.nameId = NameTable::Intern(StringView(name));
      e.classRecord = cls;
      e.table = animtest::DefinitionTable(fields);
    }
    named.AddDefinitions(entries.data(), static_cast<u32>(entries.size()));
    EntityDefTable::Install(&named);
  }
  HighStriker* Striker(const char* fields, const Quat& rotation = Quat::Identity()) {
    auto* s = AsHighStriker(Make(*Def(HighStriker::s_class, "striker_def", fields), "striker", Vec3()));
    // A failed cast is passed on as null, and the tests assert on it. The rotation is set after
    // the spawn, so the strike axis must follow the bone's present rotation and not the one it was
    // made with.
    if (s) {
      Transform t = s->GetTransform();
      t.rotation = rotation;
      s->SetTransform(t);
    }
    return s;
  }
  // A begin contact of `body` on the sensor (side 0), as the step reported the two objects.
  static ContactEvent Contact(const EngineEntity& sensor, const EngineEntity& body, const ReportedObject* own,
                              const ReportedObject* theirs, i32 state = ContactRecord::BEGIN) {
    // The event keeps only pointers to the two reported objects, so the caller's objects must live
    // until the event has been handled. Fields not set here stay zero.
    ContactEvent c{};
    c.state = state;
    c.first = sensor.Handle();
    c.second = body.Handle();
    c.data.sides[0].object = own;
    c.data.sides[1].object = theirs;
    c.data.sides[1].point = body.GetTransform().position;
    return c;
  }
  EntityDef* carDef = nullptr;
  EntityDef* crateDef = nullptr;
  EntityDefTable named;
};

TEST_F(HighStrikerTest, ARamOnTheSensorScoresTheReportedMassTimesTheSpeedAlongTheBoneAxis) {
  InstallDefinitions({{"sensor_box", &ContactDetector::s_class, ""}});
  // Copied by value, so that it keeps the old counts while the strikes below change the tally. The
  // test compares differences because earlier strikers may already have been counted.
  const WorldEntityTally::Counts before = WorldEntityTally::Of(WorldEntityTally::Kind::HighStriker);
  // Turned a quarter about Y, the bone's Z axis points along world X.
  const Quat turned = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f);
  HighStriker* striker = Striker(R"(sensor_def = "sensor_box", cooldown = 0.5)", turned);
  ASSERT_TRUE(striker);
  EXPECT_EQ(WorldEntityTally::Of(WorldEntityTally::Kind::HighStriker).placed, before.placed + 1);
  // The striker made this sensor itself during its spawn, from the definition named in sensor_def.
  ContactDetector* sensor = AsContactDetector(EntityIdTable::Get(striker->Sensor()));
  ASSERT_TRUE(sensor);
  EXPECT_EQ(sensor->ListenerCount(), 1u);
  EXPECT_EQ(sensor->Parent(), striker);
  EXPECT_EQ(striker->SensorBone(), 0) << "a model without a \"sensor\" bone measures along its own axes";
  EXPECT_NEAR(striker->StrikeAxis().x, 1.0f, 1e-5f);

  EngineEntity* car = Make(*carDef, "car", Vec3(-3, 0, 0));
  EngineEntity* crate = Make(*crateDef, "crate", Vec3(-3, 0, 3));
  ASSERT_TRUE(car && crate && car->GetRigidObject() && crate->GetRigidObject());
  // The mass is set on the reported object while the car's definition has none given, so a score
  // of 6000 shows that the reported mass is used: 1500 times the 4 along the axis.
  ReportedObject plain, heavy, landscape, marked, accepting;
  heavy.mass = 1500.0f;
  landscape.mass = marked.mass = accepting.mass = 1500.0f;
  landscape.collisionFlags = 0x8;
  marked.collisionFlags = 0x10000;
  accepting.collisionFlags = 0x20000;
  // The first row scores, and the later ones change one condition at a time: direction, contact
  // state, flags, then the class of the body. The velocity (0, 0, 4) would score on an unturned
  // striker but lies across the turned axis, so it gives 0.
  const struct {
    const char* what;
    EngineEntity* body;
    Vec3 velocity;
    const ReportedObject* own;
    const ReportedObject* theirs;
    i32 state;
    u32 score;
  } cases[] = {
      {"1500 at 4 along the axis", car, Vec3(4, 0, 0), &plain, &heavy, ContactRecord::BEGIN, 6000},
      {"against the axis", car, Vec3(-4, 0, 0), &plain, &heavy, ContactRecord::BEGIN, 0},
      {"across the axis: the world Z the unturned bone had", car, Vec3(0, 0, 4), &plain, &heavy, ContactRecord::BEGIN, 0},
      {"a contact that goes on is not new", car, Vec3(4, 0, 0), &plain, &heavy, ContactRecord::STAY, 0},
      {"on a landscape tile", car, Vec3(4, 0, 0), &plain, &landscape, ContactRecord::BEGIN, 0},
      {"marked, the sensor not accepting", car, Vec3(4, 0, 0), &plain, &marked, ContactRecord::BEGIN, 0},
      {"marked and accepted", car, Vec3(4, 0, 0), &accepting, &marked, ContactRecord::BEGIN, 6000},
      {"a body that is not a car", crate, Vec3(4, 0, 0), &plain, &heavy, ContactRecord::BEGIN, 0},
  };
  for (const auto& c : cases) {
    // One second is longer than the cooldown of 0.5, so the think below clears the last score and
    // every row starts ready for a strike.
    g_FrameTimer.gameTime += 1.0;
    striker->Think();  // any earlier score has fallen back
    ASSERT_EQ(striker->Score(), 0u) << c.what;
    c.body->SetLinearVelocity(c.velocity);
    // The contact is handed to the sensor and not to the striker, so the way through the sensor's
    // listener is tested too. The two numbers are the sides: 0 is the sensor's own, 1 the body's.
    sensor->OnCollision(Contact(*sensor, *c.body, c.own, c.theirs, c.state), 0, 1);
    EXPECT_EQ(striker->Score(), c.score) << c.what;
  }
  // Only the two scoring strikes are counted, with their scores.
  const WorldEntityTally::Counts& after = WorldEntityTally::Of(WorldEntityTally::Kind::HighStriker);
  EXPECT_EQ(after.acted, before.acted + 2);
  // Two strikes of 6000 each make the 12000; the ignored contacts must add nothing.
  EXPECT_DOUBLE_EQ(after.amount, before.amount + 12000.0);
}

TEST_F(HighStrikerTest, TheCooldownIgnoresStrikesUntilItsEndAndThenFallsBack) {
  InstallDefinitions({{"sensor_box", &ContactDetector::s_class, ""}});
  // This striker is not turned, so its axis is world Z, and the car's speed is given along Z.
  HighStriker* striker = Striker(R"(sensor_def = "sensor_box", cooldown = 0.5, top_score = 12000)");
  ASSERT_TRUE(striker);
  ContactDetector* sensor = AsContactDetector(EntityIdTable::Get(striker->Sensor()));
  EngineEntity* car = Make(*carDef, "car", Vec3(0, 0, -3));
  ASSERT_TRUE(sensor && car);
  ReportedObject plain, body;
  body.mass = 1500.0f;
  // Sends one begin contact at the given speed without moving the clock, so the test alone decides
  // where in the cooldown each strike falls.
  const auto ram = [&](f32 speed) {
    car->SetLinearVelocity(Vec3(0, 0, speed));
    sensor->OnCollision(Contact(*sensor, *car, &plain, &body), 0, 1);
  };
  ram(4.0f);
  EXPECT_EQ(striker->Score(), 6000u);
  // 6000 of a top score of 12000 is half the height.
  EXPECT_FLOAT_EQ(striker->Height(), 0.5f);
  g_FrameTimer.gameTime += 0.25;
  ram(2.0f);
  EXPECT_EQ(striker->Score(), 6000u) << "during the cooldown a strike does not count, nor add up";
  // The two quarters add up to exactly the cooldown of 0.5, so this strike falls on its last
  // instant. The new score of 1500 x 2 = 3000 replaces the old one.
  g_FrameTimer.gameTime += 0.25;
  ram(2.0f);
  EXPECT_EQ(striker->Score(), 3000u) << "at the cooldown's very end it counts";
  g_FrameTimer.gameTime += 0.5;
  striker->Think();
  EXPECT_EQ(striker->Score(), 0u);
  // The score is already 0, but the height is still that of the last strike, 3000 / 12000 = 0.25.
  EXPECT_FLOAT_EQ(striker->Height(), 0.25f) << "falling back shows the previous score's height";
  EXPECT_EQ(striker->NextStrikeTime(), 0.0);
}

// The score reaches a copy through the net state, which shows it at its height; both ends are counted.
TEST_F(HighStrikerTest, TheNetStateCarriesTheScoreToACopy) {
  const char* fields = "top_score = 12000";
  HighStriker* striker = Striker(fields);
  // The copy is built from the same fields, so it has the same top score and 6000 must show at the
  // same height of 0.5.
  auto* copy = AsHighStriker(Make(*Def(HighStriker::s_class, "striker_def", fields), "copy", Vec3(4, 0, 0)));
  EngineEntity* car = Make(*carDef, "car", Vec3(0, 0, -3));
  ASSERT_TRUE(striker && copy && car);
  // No sensor definition is given here, so the strike is made directly: 1500 times 4 along Z gives
  // 6000.
  ASSERT_TRUE(striker->Strike(car, Vec3(0, 0, 4), 1500.0f, Vec3(0, 0, 1)));
  // Taken after the strike, so the differences below come from one write and one read alone.
  const WorldEntityTally::Counts before = WorldEntityTally::Of(WorldEntityTally::Kind::HighStriker);
  BitStream out, written;
  BitStreamDelta writer(nullptr, &written, &out, nullptr);
  striker->WriteNetState(SnapshotContext(), writer);
  BitStream in(out.data, out.BytesUsed()), read;
  BitStreamDelta reader(nullptr, &read, nullptr, &in);
  ASSERT_TRUE(copy->ReadNetState(SnapshotContext(), reader));
  EXPECT_EQ(copy->Score(), 6000u);
  EXPECT_FLOAT_EQ(copy->Height(), 0.5f);
  const WorldEntityTally::Counts& after = WorldEntityTally::Of(WorldEntityTally::Kind::HighStriker);
  EXPECT_EQ(after.written, before.written + 1);
  EXPECT_EQ(after.replicated, before.replicated + 1);
}

TEST_F(HighStrikerTest, TheHitEffectIsHeldAndAWronglySyncedSensorIsRefused) {
  // The network_sync field is what makes this sensor unacceptable; the definition has no other
  // fields.
  InstallDefinitions({{"synced_box", &ContactDetector::s_class, "network_sync = true"}});
  HighStriker* striker = Striker(R"(sensor_def = "synced_box", sensor_hit_effect = "fx/strike")");
  ASSERT_TRUE(striker);
  const AssetsHolderComponent* holder = AssetsHolderComponentType::Get(striker);
  ASSERT_TRUE(holder);
  EXPECT_TRUE(holder->HoldsEffect(NameTable::Intern(StringView("fx/strike"))));
  EngineEntity* sensor = EntityIdTable::Get(striker->Sensor());
  // Either outcome is accepted, because a removed entity may still be found by its id for a while.
  EXPECT_TRUE(!sensor || sensor->IsRemoved()) << "a network-synced sensor is removed, the striker keeps no sensor";
}

TEST_F(HighStrikerTest, PrecacheLoadsTheDigitsAndTheSensorAndStopsOnADefinitionCycle) {
  InstallDefinitions({{"digit", &BaseEntity::s_class, R"(model = "models/digit")"},
                      {"sensor_box", &ContactDetector::s_class, R"(model = "models/sensor")"},
                      {"striker", &HighStriker::s_class, R"(sensor_def = "sensor_box", digit_def = "digit")"},
                      {"loop_a", &HighStriker::s_class, R"(sensor_def = "loop_b")"},
                      {"loop_b", &HighStriker::s_class, R"(sensor_def = "loop_a")"}});
  const auto id = [](const char* n) { return NameTable::Intern(StringView(n)); };
  PreservedAssetSet set;
  SensorMeterPreviewPrecache(set, *named.Find(id("striker")));
  const auto has = [](const std::vector<u32>& v, u32 x) { return std::find(v.begin(), v.end(), x) != v.end(); };
  EXPECT_TRUE(has(set.models, id("models/digit")));
  EXPECT_TRUE(has(set.models, id("models/sensor")));
  // The digits are one model with a skin for each character shown, so it is loaded once per skin.
  // Four skins are sampled here, the minus sign among them.
  for (const char* skin : {"0", "7", "9", "-"})
    EXPECT_NE(std::find(set.skinnedModels.begin(), set.skinnedModels.end(),
                        PreservedAssetSet::Skinned{id("models/digit"), id(skin)}),
              set.skinnedModels.end())
        << skin;
  // The two definitions name each other as their sensor, so following the names without a stop
  // would never return.
  PreservedAssetSet loop;
  EXPECT_TRUE(PrecacheHandlerTable::Precache(loop, *named.Find(id("loop_a")), nullptr)) << "ends despite the cycle";
}

// The speed meter loads its digits and nothing of its own; the spook loads every listed skin of its model.
// The meter takes the first body in its 5 m sphere, shows how fast it moved up to the next think in
// km/h, holds the number for its duration and then shows 0 again.
TEST_F(HighStrikerTest, TheSpeedMeterShowsTheSpeedOfWhatEntersItsSphere) {
  // The counts are cleared first because this test compares them with exact values and not with an
  // earlier copy.
  WorldEntityTally::ResetCounts();
  // Bound by reference on purpose: it is read at the end, after the meter has been placed and has
  // measured.
  const WorldEntityTally::Counts& tally = WorldEntityTally::Of(WorldEntityTally::Kind::SpeedMeter);
  SpeedMeter* meter =
      static_cast<SpeedMeter*>(Make(*Def(SpeedMeter::s_class, "meter_def", "duration = 0.5"), "meter", Vec3()));
  ASSERT_TRUE(meter && meter->IsA(SpeedMeter::s_class));
  g_FrameTimer.gameTime = 10.0;
  meter->Think();
  EXPECT_EQ(meter->State(), 1) << "nobody near";
  EngineEntity* crate = Make(*crateDef, "crate", Vec3(3, 0, 0));
  ASSERT_TRUE(crate && crate->GetRigidObject());
  // At 3 m the crate is inside the sphere. This think only notes its position and the time 10.0;
  // the speed needs a second think.
  meter->Think();
  ASSERT_EQ(meter->State(), 2) << "the crate entered the sphere";
  Transform t = crate->GetTransform();
  t.position = Vec3(4, 0, 0);
  crate->SetTransform(t);
  // The crate moved from x = 3 to x = 4 in 0.1 s, which is 10 m/s, or 36 km/h.
  g_FrameTimer.gameTime = 10.1;
  meter->Think();
  EXPECT_EQ(meter->Shown(), 36u) << "1 m in 0.1 s";
  // The meter leaves the measuring state at once, although the number stays on show for its
  // duration.
  EXPECT_EQ(meter->State(), 1);
  g_FrameTimer.gameTime = 10.7;
  // The crate is moved far out of the sphere before the think at 10.7, which comes 0.6 s after the
  // measurement and so past the 0.5 s hold. Left inside, it could start a new measurement.
  t.position = Vec3(40, 0, 0);
  crate->SetTransform(t);
  meter->Think();
  EXPECT_EQ(meter->Shown(), 0u) << "held for 0.5 s, then 0 with nobody near";
  EXPECT_EQ(meter->State(), 1);
  // The battle's tally: the meter, and the one speed it measured (not the 0 it fell back to).
  EXPECT_EQ(tally.placed, 1u);
  EXPECT_EQ(tally.acted, 1u);
  EXPECT_DOUBLE_EQ(tally.amount, 36.0);
  WorldEntityTally::ResetCounts();
}

TEST_F(HighStrikerTest, TheSpeedMeterLoadsItsDigitsAndTheSpookItsListedSkins) {
  // The meter has a model of its own beside its digit definition, so the test can tell whether
  // only the digits are loaded. The ghost's list has an empty entry in the middle, and the entry
  // after it must still be loaded.
  InstallDefinitions({{"digit", &BaseEntity::s_class, R"(model = "models/digit")"},
                      {"meter", &SpeedMeter::s_class, R"(model = "models/meter", digit_def = "digit")"},
                      {"ghost", &Spook::s_class, R"(model = "models/ghost", spook_skins = {"pale", "", "grim"})"}});
  const auto id = [](const char* n) { return NameTable::Intern(StringView(n)); };
  const auto has = [](const std::vector<u32>& v, u32 x) { return std::find(v.begin(), v.end(), x) != v.end(); };
  const auto skinned = [](const PreservedAssetSet& set, u32 model, u32 skin) {
    return std::find(set.skinnedModels.begin(), set.skinnedModels.end(), PreservedAssetSet::Skinned{model, skin}) !=
           set.skinnedModels.end();
  };
  PreservedAssetSet meter;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(meter, *named.Find(id("meter")), nullptr));
  EXPECT_TRUE(has(meter.models, id("models/digit")));
  EXPECT_TRUE(skinned(meter, id("models/digit"), id("7")));
  EXPECT_FALSE(has(meter.models, id("models/meter"))) << "the digits alone";

  PreservedAssetSet ghost;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(ghost, *named.Find(id("ghost")), nullptr));
  EXPECT_TRUE(has(ghost.models, id("models/ghost")));
  EXPECT_TRUE(skinned(ghost, id("models/ghost"), id("pale")));
  EXPECT_TRUE(skinned(ghost, id("models/ghost"), id("grim")));
  EXPECT_FALSE(skinned(ghost, id("models/ghost"), id(""))) << "an empty name loads nothing";
}

TEST(HighStrikerScore, MomentumAlongTheAxisTimesTheScale) {
  // The score is mass x speed along the axis x scale, plus 0.5 and cut to a whole number. In the
  // last row the product is too large for a 32-bit float, and a value like that must be caught
  // before it is converted to an integer.
  const struct {
    f32 mass, along, scale;
    i32 score;
  } cases[] = {
      {1500.0f, 4.0f, 1.0f, 6000},   // 1500 mass units at 4 along the axis
      {1500.0f, -4.0f, 1.0f, 0},     // against the axis: nothing
      {1500.0f, 4.0f, 0.5f, 3000},
      {10.0f, 0.04f, 1.0f, 0},       // 0.4 + 0.5 truncates to 0
      {10.0f, 0.05f, 1.0f, 1},       // 0.5 + 0.5
      {3.4e38f, 10.0f, 1.0f, 0},     // beyond 32 bits: no score
  };
  for (const auto& c : cases)
    EXPECT_EQ(HighStrikerScore(c.mass, c.along, c.scale), c.score) << c.mass << " " << c.along << " " << c.scale;
  // The height is the score's share of the top score, 4500 / 9000 = 0.5, held at 1 from above.
  EXPECT_EQ(HighStrikerHeight(4500, 9000), 0.5f);
  EXPECT_EQ(HighStrikerHeight(12000, 9000), 1.0f) << "above the top score: the full height";
  EXPECT_EQ(HighStrikerHeight(0, 9000), 0.0f);
}

// The listeners are plain functions without state of their own, so they record their order in this
// shared list. SetUp empties it for each test.
std::vector<int>& Calls() {
  static std::vector<int> calls;
  return calls;
}
void First(ContactDetector& d, const ContactEvent&, u32, u32);
void Second(ContactDetector&, const ContactEvent&, u32, u32) { Calls().push_back(2); }
void First(ContactDetector& d, const ContactEvent&, u32, u32) {
  Calls().push_back(1);
  // The test starts with three listeners, so the first contact adds a fourth and the second adds
  // none. Without the limit the list would grow with every contact.
  if (d.ListenerCount() < 4) d.AddListener(ContactListener{kNoEntityHandle, nullptr, &Second});
}
void Method(EngineEntity*, ContactDetector&, const ContactEvent&, u32, u32) { Calls().push_back(3); }

class ContactDetectorTest : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    Rtti::RegisterClass(&ContactDetector::s_class);
    detectorDef.classRecord = &ContactDetector::s_class;
    detectorDef.nameId = NameTable::Intern(StringView("sensor_box"));
    Calls().clear();
  }
  EntityDef detectorDef;
};

TEST_F(ContactDetectorTest, ListenersAddedDuringADispatchHearTheNextContact) {
  ContactDetector* d = Make<ContactDetector>(world, detectorDef, "sensor");
  BaseEntity* listener = Make<BaseEntity>(world, animatedDef, "listener");
  BaseEntity* gone = Make<BaseEntity>(world, animatedDef, "gone");
  ASSERT_TRUE(d && listener && gone);
  // A listener is either a free function with no entity, as here, or a method with the handle of
  // the entity it belongs to, as in the next two.
  d->AddListener(ContactListener{kNoEntityHandle, nullptr, &First});
  d->AddListener(ContactListener{gone->Handle(), &Method, nullptr});
  d->AddListener(ContactListener{listener->Handle(), &Method, nullptr});
  // The entity is removed after it was registered, so its listener stays in the list with a handle
  // that no longer leads to a usable entity.
  gone->Remove();
  ContactEvent contact{};
  contact.state = ContactRecord::BEGIN;
  d->OnCollision(contact, 0, 1);
  // Listeners run in the order they were added: First gives 1 and adds Second, the removed
  // entity's is passed over, and the remaining method gives 3. Second is heard from the next
  // contact on, after the others.
  EXPECT_EQ(Calls(), (std::vector<int>{1, 3})) << "the gone listener is skipped; the new one waits";
  EXPECT_EQ(d->ListenerCount(), 4u) << "nothing is dropped";
  Calls().clear();
  d->OnCollision(contact, 0, 1);
  EXPECT_EQ(Calls(), (std::vector<int>{1, 3, 2}));
}

// The activity a transition picks keeps playing until the next one: it does not stop at its end.
TEST_F(ContactDetectorTest, TheSpooksPickedActivityKeepsPlaying) {
  Rtti::RegisterClass(&Spook::s_class);
  EntityDef spookDef;
  spookDef.classRecord = &Spook::s_class;
  spookDef.nameId = NameTable::Intern(StringView("ghost"));
  Spook* spook = Make<Spook>(world, spookDef, "ghost");
  ASSERT_NE(spook, nullptr);
  // The model must be set before the activity is played, since the activity is one of the model's
  // sequences.
  spook->SetAnimationModel(&rig.model);
  spook->PlayTransitionActivity(kActivityClose);
  ASSERT_EQ(spook->CurrentActivity(), kActivityClose);
  for (int i = 0; i < 30; ++i) spook->ThinkFor(0.1f);  // three times the sequence's length
  // A sequence played only once would have finished long before, after the first second of the
  // three.
  EXPECT_FALSE(spook->IsActivityFinished());
  EXPECT_EQ(spook->CurrentActivity(), kActivityClose);
}

TEST(SpeedMeterKmh, MetresPerSecondToWholeKilometresPerHour) {
  EXPECT_EQ(SpeedMeterKmh(10.0f, 1.0f), 36u);
  EXPECT_EQ(SpeedMeterKmh(1.0f, 0.1f), 36u);
  EXPECT_EQ(SpeedMeterKmh(0.1f, 1.0f), 0u) << "0.36 rounds to 0";
  // An elapsed time of zero or less gives 0, which also keeps the division by it from happening.
  EXPECT_EQ(SpeedMeterKmh(5.0f, 0.0f), 0u) << "two thinks at one game time measure nothing";
  EXPECT_EQ(SpeedMeterKmh(5.0f, -1.0f), 0u);
}

TEST(SpookWatch, ChangesOnlyAfterBeingSeenAndOutOfView) {
  SpookWatch w;
  w.transitionTime = 2.0f;
  int traces = 0;
  // The comma counts the call and then gives the result, so the test can see how often the line is
  // really tested and not only what the watch decides.
  const auto clear = [&] { return ++traces, true; };
  const auto wall = [&] { return ++traces, false; };
  EXPECT_FALSE(w.Step(10.0, false, clear)) << "never seen: no transition";
  // The first line test, at 10.0, is blocked. At 10.2 the view is clear, but no new test is due,
  // so the watch still counts as not seen.
  EXPECT_FALSE(w.Step(10.0, true, wall));
  EXPECT_FALSE(w.seen) << "behind a wall it is not seen";
  EXPECT_FALSE(w.Step(10.2, true, clear));
  EXPECT_EQ(traces, 1) << "the line is tested at most every 0.5 s";
  // Exactly 0.5 s after the first test a new one is allowed, and this time the line is clear.
  EXPECT_FALSE(w.Step(10.5, true, clear));
  EXPECT_TRUE(w.seen);
  // The change clears the seen mark, so the next one needs a new sighting as well as the waiting
  // time.
  EXPECT_TRUE(w.Step(10.6, false, clear)) << "seen, then out of view: it changes";
  EXPECT_FALSE(w.seen);
  // Set by hand, so that the transition time is the only thing left to hold the change back. The
  // last change was at 10.6: at 11.0 only 0.4 s have passed, and at 12.6 the full 2 s.
  w.seen = true;
  EXPECT_FALSE(w.Step(11.0, false, clear)) << "not before the transition time has passed";
  EXPECT_TRUE(w.Step(12.6, false, clear));
}

}  // namespace
}  // namespace Game_GameEntity_HighStriker_test
