// The running gear's skid marks over a recording strip manager: a skidding wheel starts and grows its
// strip, lifting off finishes it with its ground's time to live, leaving view ends it (and the strip it
// continues) at once, a change of ground decal closes it and starts a linked one, a requested mark
// runs out after its length, tracks lay from their middle roller and walkers only while slipping.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Engine/VehiclePhysics/WalkerController.h"
#include "Game/App/WorldEntityServices.h"
#include "Game/Car/Services/SkidMarkManager.h"
#include "Game/WorldEntities/SkidMarks.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace Game_Car_CarSkidMarks_test {

using car_test::CarFixture;

struct Call {
  char op = 0;  // S start, A add, F finish, E end
  u16 strip = kNoSkidStrip;
  i32 decal = -1, previousDecal = -1;
  f32 intensity = 0.0f, ttl = 0.0f, width = 0.0f;
  u16 linked = kNoSkidStrip;
  bool flag = false;  // add: last; finish: continued
  Vec3 at, direction;
};

// Strips are numbered as they start; a last point hands back the same strip; links are remembered.
class RecordingSkidMarks final : public SkidMarkManager {
 public:
  std::vector<Call> calls;
  std::vector<u16> links;  // per strip: the strip it continues
  u16 StartStrip(i32 decal, i32 previousDecal, f32 intensity, EntityWorld*, u32, u16 linked,
                 const SkidMarkPoint& point) override {
    if (decal < 0) return kNoSkidStrip;
    const u16 id = static_cast<u16>(links.size());
    links.push_back(linked);
    Call c;
    c.op = 'S';
    c.strip = id;
    c.decal = decal;
    c.previousDecal = previousDecal;
    c.intensity = intensity;
    c.linked = linked;
    c.at = point.position;
    c.direction = point.direction;
    calls.push_back(c);
    return id;
  }
  u16 AddPoint(u16 strip, const SkidMarkPoint& point, f32 ttl, f32 width, bool last) override {
    Call c;
    c.op = 'A';
    c.strip = strip;
    c.ttl = ttl;
    c.width = width;
    c.flag = last;
    c.at = point.position;
    calls.push_back(c);
    return strip;
  }
  void FinishStrip(u16 strip, f32 ttl, bool continued) override {
    Call c;
    c.op = 'F';
    c.strip = strip;
    c.ttl = ttl;
    c.flag = continued;
    calls.push_back(c);
  }
  void EndStrip(u16 strip, f32 fade) override {
    Call c;
    c.op = 'E';
    c.strip = strip;
    c.ttl = fade;
    calls.push_back(c);
  }
  u16 LinkedStrip(u16 strip) const override { return strip < links.size() ? links[strip] : kNoSkidStrip; }
  std::string Ops() const {
    std::string s;
    for (const Call& c : calls) s += c.op;
    return s;
  }
};

class CarSkidMarksTest : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs(car_test::kDefs);
    defs.insert(defs.rfind('}'),
                "  WalkCar = { class = \"Car\", physics = { material = \"Default\", mass = 1500 } },\n"
                "  SlipLeg = { class = \"CarPart\", type = \"VerticalLeg\", step_radius = 0.3, height = 1.0,\n"
                "              suspension_length = 0.5, physics = { mass = 60 } },\n");
    Put("gamedata/def/main.lua", defs);
    Put("gamedata/materials/main.lua",
        "Materials = { Default = { phys = { friction = 0.5 } },\n"
        "  Asphalt = { skidmark_desc = { decal = 4, leg_decal = 9, ttl = 30 } },\n"
        "  Tarmac = { skidmark_desc = { decal = 4, ttl = 12 } },\n"
        "  Sand = { skidmark_desc = { decal = 7, leg_decal = 11 } },\n"
        "  Ice = { } }\n");
    g_FrameTimer.gameDelta = 1.0 / 60.0;
    g_FrameTimer.gameTime = 100.0;
    StartYard();
    m_saved = GetSkidMarkManager();
    SetSkidMarkManager(&m_marks);
    car_skidmarks.SetInt(1);
  }
  void TearDown() override {
    SetSkidMarkManager(m_saved);
    car_skidmarks.SetInt(1);
    CarFixture::TearDown();
  }
  static i32 Material(const char* name) {
    const GameEntityServices* s = FindGameEntityServices(GameLogic::MainWorld());
    return s && s->materials ? s->materials->FindByName(StringView(name)) : -1;
  }
  static void Touch(CarContactRecord& r, const Vec3& at, i32 material) {
    r.touching = true;
    r.position = at;
    r.normal = Vec3(0, 1, 0);
    r.material = material;
  }
  Car* SkiddingCar() {
    Car* car = MakeCar(Vec3(0, 0.3f, 0), true);
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    car->UpdateGroundContacts(true);
    EXPECT_EQ(car->Wheels().Size(), 4u);
    car->Wheels()[0].unit->m_skidding = 1;
    return car;
  }
  // Wheel 0 on `material` at z, the others in the air.
  void Roll(Car& car, f32 z, i32 material) {
    for (CarContactPair& p : car.m_contacts.wheels) p.ground.touching = false;
    Touch(car.m_contacts.wheels[0].ground, Vec3(-1, 0, z), material);
  }

  RecordingSkidMarks m_marks;
  SkidMarkManager* m_saved = nullptr;
};

TEST_F(CarSkidMarksTest, SkiddingWheelStartsAndGrowsItsStripAndLiftingOffFinishesIt) {
  Car* car = SkiddingCar();
  ASSERT_NE(car, nullptr);
  const i32 asphalt = Material("Asphalt");
  ASSERT_GE(asphalt, 0);
  Roll(*car, 0.0f, asphalt);
  car->UpdateSkidMarks(true);
  Roll(*car, -0.5f, asphalt);
  car->UpdateSkidMarks(true);
  Roll(*car, -1.0f, asphalt);
  car->UpdateSkidMarks(true);
  ASSERT_EQ(m_marks.Ops(), "SAA");
  EXPECT_EQ(m_marks.calls[0].decal, 4);
  EXPECT_EQ(m_marks.calls[0].previousDecal, -1);
  EXPECT_EQ(m_marks.calls[0].linked, kNoSkidStrip);
  // A body at rest travels along the car's forward.
  EXPECT_NEAR(m_marks.calls[0].direction.z, -1.0f, 1e-4f);
  // Grown with the ground's time to live and the tyre's width (the definition's 0.3 m).
  EXPECT_FLOAT_EQ(m_marks.calls[1].ttl, 30.0f);
  EXPECT_NEAR(m_marks.calls[1].width, 0.3f, 1e-5f);
  EXPECT_FALSE(m_marks.calls[1].flag);
  // Lifting off: finished with the ground's time to live, not continued; then nothing more.
  car->m_contacts.wheels[0].ground.touching = false;
  car->UpdateSkidMarks(true);
  car->UpdateSkidMarks(true);
  ASSERT_EQ(m_marks.Ops(), "SAAF");
  EXPECT_FLOAT_EQ(m_marks.calls[3].ttl, 30.0f);
  EXPECT_FALSE(m_marks.calls[3].flag);
  // Rolling without a skid lays nothing; a skid on a ground without a decal starts nothing.
  car->Wheels()[0].unit->m_skidding = 0;
  Roll(*car, -2.0f, asphalt);
  car->UpdateSkidMarks(true);
  car->Wheels()[0].unit->m_skidding = 1;
  Roll(*car, -2.5f, Material("Ice"));
  car->UpdateSkidMarks(true);
  EXPECT_EQ(m_marks.Ops(), "SAAF");
  // The switch off: nothing is started, grown or ended, even out of view.
  car_skidmarks.SetInt(0);
  Roll(*car, -3.0f, asphalt);
  car->UpdateSkidMarks(true);
  car->UpdateSkidMarks(false);
  EXPECT_EQ(m_marks.Ops(), "SAAF");
  // The skip-once flag skips one frame.
  car_skidmarks.SetInt(1);
  car->m_presentation.skidMarks.skipOnce = true;
  car->UpdateSkidMarks(true);
  EXPECT_EQ(m_marks.Ops(), "SAAF");
  car->UpdateSkidMarks(true);
  EXPECT_EQ(m_marks.Ops(), "SAAFS");
}

TEST_F(CarSkidMarksTest, CrossingOntoAnotherDecalChainsTwoLinkedStripsAndLeavingViewEndsBoth) {
  Car* car = SkiddingCar();
  ASSERT_NE(car, nullptr);
  const i32 asphalt = Material("Asphalt"), tarmac = Material("Tarmac"), sand = Material("Sand");
  Roll(*car, 0.0f, asphalt);
  car->UpdateSkidMarks(true);
  // Another material with the same decal just grows the strip, at the stored ground's time to live.
  Roll(*car, -0.5f, tarmac);
  car->UpdateSkidMarks(true);
  ASSERT_EQ(m_marks.Ops(), "SA");
  EXPECT_FLOAT_EQ(m_marks.calls[1].ttl, 30.0f);
  // Onto sand: the point closes the strip, a strip fading in from the old decal continues it, and the
  // closed one is finished as continued with the old ground's time to live (tarmac's now).
  Roll(*car, -1.0f, sand);
  car->UpdateSkidMarks(true);
  ASSERT_EQ(m_marks.Ops(), "SAASF");
  EXPECT_TRUE(m_marks.calls[2].flag);
  EXPECT_FLOAT_EQ(m_marks.calls[2].ttl, 12.0f);
  const Call& start = m_marks.calls[3];
  EXPECT_EQ(start.decal, 7);
  EXPECT_EQ(start.previousDecal, 4);
  EXPECT_EQ(start.linked, 0);
  EXPECT_EQ(m_marks.calls[4].strip, 0);
  EXPECT_FLOAT_EQ(m_marks.calls[4].ttl, 12.0f);
  EXPECT_TRUE(m_marks.calls[4].flag);
  // Out of view: the open strip and the one it continues end at once.
  car->UpdateSkidMarks(false);
  ASSERT_EQ(m_marks.Ops(), "SAASFEE");
  EXPECT_EQ(m_marks.calls[5].strip, 0);
  EXPECT_EQ(m_marks.calls[6].strip, 1);
  EXPECT_FLOAT_EQ(m_marks.calls[5].ttl, 0.0f);
  EXPECT_FLOAT_EQ(m_marks.calls[6].ttl, 0.0f);
  // Nothing open is left to end; a wreck or a removal ends what it still has.
  car->UpdateSkidMarks(false);
  EXPECT_EQ(m_marks.Ops(), "SAASFEE");
  Roll(*car, -1.5f, sand);
  car->UpdateSkidMarks(true);
  car->Remove();
  EXPECT_EQ(m_marks.Ops(), "SAASFEESE");
}

TEST_F(CarSkidMarksTest, RequestedMarkStopsAfterItsLengthOnceItsTimeHasPassed) {
  Car* car = SkiddingCar();
  ASSERT_NE(car, nullptr);
  const i32 asphalt = Material("Asphalt");
  EXPECT_FALSE(car->RequestSkidMark(0, 4, 1.0f, 2.0f, 0.0));  // no fifth wheel
  EXPECT_FALSE(car->RequestSkidMark(1, 0, 1.0f, 2.0f, 0.0));  // tracks take no marks
  ASSERT_TRUE(car->RequestSkidMark(0, 0, 0.5f, 2.0f, g_FrameTimer.gameTime + 0.5));
  struct Row {
    f32 z;
    f64 dt;
    char op;
    f32 intensity;  // of the strip laid this frame
  } rows[] = {
      {0.0f, 0.0, 'S', 0.5f},
      {-1.0f, 0.1, 'A', 0.5f},
      {-2.0f, 0.1, 'A', 0.5f},  // 2 m travelled, but its time has not passed
      {-2.5f, 1.0, 'A', 0.0f},  // time passed: the mark ends, a plain strip takes over
      {-3.0f, 0.1, 'A', 0.0f},
  };
  for (const Row& r : rows) {
    g_FrameTimer.gameTime += r.dt;
    const size_t before = m_marks.calls.size();
    Roll(*car, r.z, asphalt);
    car->UpdateSkidMarks(true);
    ASSERT_GT(m_marks.calls.size(), before) << r.z;
    const Call& last = m_marks.calls.back();
    EXPECT_EQ(m_marks.calls[before].op, r.op) << r.z;
    if (r.op == 'S') {
      EXPECT_FLOAT_EQ(last.intensity, r.intensity);
    }
  }
  // The change of intensity closed the marked strip and started a plain one linked to it.
  EXPECT_EQ(m_marks.Ops(), "SAAASFA");
  EXPECT_FLOAT_EQ(m_marks.calls[4].intensity, 0.0f);
  EXPECT_EQ(m_marks.calls[4].linked, 0);
  EXPECT_EQ(m_marks.calls[4].previousDecal, 4);
}

TEST_F(CarSkidMarksTest, TrackLaysFromItsMiddleRollerAndWalkersOnlyWhileSlipping) {
  const Vec3 at(0, 0.3f, 0);
  const i32 sand = Material("Sand");
  {
    Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
    for (const Vec3& s : {Vec3(-1, 0.8f, 0), Vec3(1, 0.8f, 0)}) ASSERT_TRUE(car->AddPart(Make("TestTrack", At(at + s), &m_track)));
    InitPhysics(car);
    car->UpdateGroundContacts(true);
    ASSERT_EQ(car->Tracks().Size(), 2u);
    const CarTrackRecord& r = car->Tracks()[0];
    ASSERT_GE(r.uprightReference, 0);
    for (CarContactPair& p : car->m_contacts.trackRollers) p.ground.touching = false;
    // Only a roller away from the middle touches: no strip. The middle one: a strip of the wheel decal.
    const u32 base = 0;
    const u32 other = r.uprightReference == 0 ? 1u : 0u;
    Touch(car->m_contacts.trackRollers[base + other].ground, at + Vec3(-1, -0.3f, 0), sand);
    r.unit->m_skidding = 1;
    car->UpdateSkidMarks(true);
    EXPECT_EQ(m_marks.Ops(), "");
    Touch(car->m_contacts.trackRollers[base + static_cast<u32>(r.uprightReference)].ground, at + Vec3(-1, -0.3f, 0), sand);
    car->UpdateSkidMarks(true);
    ASSERT_EQ(m_marks.Ops(), "S");
    EXPECT_EQ(m_marks.calls[0].decal, 7);
    EXPECT_FLOAT_EQ(m_marks.calls[0].intensity, 0.0f);
    // No longer skidding: finished with sand's default time to live.
    r.unit->m_skidding = 0;
    car->UpdateSkidMarks(true);
    ASSERT_EQ(m_marks.Ops(), "SF");
    EXPECT_FLOAT_EQ(m_marks.calls[1].ttl, 20.0f);
    car->Remove();
  }
  m_marks.calls.clear();
  m_marks.links.clear();
  Car* car = AsCar(Make("WalkCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  for (const Vec3& s : {Vec3(-0.8f, 0.8f, 0), Vec3(0.8f, 0.8f, 0)})
    ASSERT_TRUE(car->AddPart(Make("SlipLeg", At(at + s), &m_verticalLeg)));
  InitPhysics(car);
  car->UpdateGroundContacts(true);
  ASSERT_EQ(car->VerticalLegs().Size(), 2u);
  WalkerController* walker = car->Vehicle()->GetWalkerController();
  ASSERT_NE(walker, nullptr);
  for (CarContactPair& p : car->m_contacts.verticalLegs) Touch(p.ground, at, sand);
  walker->gaitState = 2;
  car->UpdateSkidMarks(true);
  EXPECT_EQ(m_marks.Ops(), "");
  // Slipping: both feet lay the leg decal, as wide as the foot.
  walker->gaitState = 3;
  car->UpdateSkidMarks(true);
  ASSERT_EQ(m_marks.Ops(), "SS");
  EXPECT_EQ(m_marks.calls[0].decal, 11);
  for (CarContactPair& p : car->m_contacts.verticalLegs) p.ground.position.z -= 0.5f;
  car->UpdateSkidMarks(true);
  ASSERT_EQ(m_marks.Ops(), "SSAA");
  EXPECT_NEAR(m_marks.calls[2].width, 1.0f, 1e-5f);  // "foot_width" 1 at scale 1
  // A foot that lifts ends (not finishes) its strip, fading as its ground's marks do.
  car->m_contacts.verticalLegs[0].ground.touching = false;
  car->UpdateSkidMarks(true);
  ASSERT_EQ(m_marks.Ops(), "SSAAEA");
  EXPECT_EQ(m_marks.calls[4].strip, 0);
  EXPECT_FLOAT_EQ(m_marks.calls[4].ttl, 20.0f);
  // Walking again: the other strip ends at once.
  walker->gaitState = 1;
  car->UpdateSkidMarks(true);
  ASSERT_EQ(m_marks.Ops(), "SSAAEAE");
  EXPECT_EQ(m_marks.calls[6].strip, 1);
  EXPECT_FLOAT_EQ(m_marks.calls[6].ttl, 0.0f);
}

TEST_F(CarSkidMarksTest, TheWorldsStripsIgnoreUnknownIdsAndStartNoneForAPresetTheyCannotMeasure) {
  // The manager the game logic installed over the world's store.
  SkidMarkManager* world = m_saved;
  ASSERT_NE(world, nullptr);
  SkidMarks* store = GameLogic::SkidMarkStore();
  ASSERT_NE(store, nullptr);
  const SkidMarkPoint p{Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1)};
  for (u16 id : {u16(0), u16(255), u16(256), kNoSkidStrip}) {
    EXPECT_EQ(world->AddPoint(id, p, 20.0f, 0.3f, false), kNoSkidStrip) << id;
    EXPECT_EQ(world->LinkedStrip(id), kNoSkidStrip) << id;
    world->FinishStrip(id, 20.0f, true);
    world->EndStrip(id, 0.0f);
  }
  // Decal -1, and a preset the store has no size for: no strip, so none stops at once every frame.
  EXPECT_EQ(world->StartStrip(-1, -1, 0.0f, GameLogic::MainWorld(), 1u, kNoSkidStrip, p), kNoSkidStrip);
  if (!store->CanLay(4)) {
    EXPECT_EQ(world->StartStrip(4, -1, 0.0f, GameLogic::MainWorld(), 1u, kNoSkidStrip, p), kNoSkidStrip);
  }
  EXPECT_EQ(store->StripCount(), 0u);
}

TEST_F(CarSkidMarksTest, TheThinkPassLaysTheMarksOfACarOnScreen) {
  Car* car = SkiddingCar();
  ASSERT_NE(car, nullptr);
  ASSERT_NE(CarThink().step, nullptr);
  CarThinkFrame frame;
  frame.dt = 1.0f / 60.0f;
  frame.onScreen = true;
  // The sound step samples no contacts of its own: the wheel stays where the test put it.
  Roll(*car, 0.0f, Material("Asphalt"));
  CarThink().step(*car, CarThinkStep::Sounds, frame);
  EXPECT_EQ(m_marks.Ops(), "S");
  // Off screen: the strip ends at once.
  frame.onScreen = false;
  CarThink().step(*car, CarThinkStep::Sounds, frame);
  EXPECT_EQ(m_marks.Ops(), "SE");
}

}  // namespace Game_Car_CarSkidMarks_test
