// The garage editor's passes over real parts: a chain saw's blade marks the design's parts its box
// sinks into with the saw's handle, and nothing else; the power pass sets the parts' requirements after
// the subtype penalty and switches off what the supply cannot carry.
#include <gtest/gtest.h>

#include <string>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/CarParts/Garage/EditorPartMarks.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/SawTestSupport.h"

extern CVar Car_CuttingBladeCollision;
extern CVar Car_LeviathanPowerBonus;

namespace Game_CarParts_EditorBladeGroups_test {
namespace {

const char* const kBladeDefs = R"(
Def.EditorSaw = { class = "ChainSaw", saw_damage = 10 }
)";

class EditorBladeGroups : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kBladeDefs);
    StartYard();
    g_FrameTimer.gameTime = 100.0;
    // A 2 × 2 × 4 m box whose centre lies 1 m ahead of the blade.
    saw_test::SetVec(DefTable("EditorSaw"), "saw_damage_box", Vec3(1, 1, 2));
    saw_test::SetVec(DefTable("EditorSaw"), "saw_position", Vec3(0, 0, -1));
  }
  void TearDown() override {
    Car_CuttingBladeCollision.SetInt(1);
    Car_LeviathanPowerBonus.SetInt(50);
    CarFixture::TearDown();
  }
  static void PutInGroup(Car* car, u32 group) {
    ASSERT_TRUE(car->GetRigidObject() && car->GetRigidObject()->mainBody);
    car->GetRigidObject()->mainBody->SetCollisionGroup(group);
  }
  static EditorPartRecord Record(const EngineEntity* e) {
    EditorPartRecord r;
    r.handle = e->Handle();
    return r;
  }
};

TEST_F(EditorBladeGroups, TheSawMarksOnlyTheDesignsPartsItsBladeSinksInto) {
  // The saw's own car sits in a group the editor's query leaves out; the two bodies in its reach and
  // the one far away sit in one it asks for.
  Car* own = MakeCar(Vec3(0, 0.5f, 0));
  Car* reached = MakeCar(Vec3(0, 0.5f, -6));
  Car* outsider = MakeCar(Vec3(0, 0.5f, -6));  // in reach, but no part of the design
  Car* far = MakeCar(Vec3(40, 0.5f, 0));
  ASSERT_TRUE(own && reached && outsider && far);
  EngineEntity* sawEntity = Make("EditorSaw", At(Vec3(0, 1.5f, -2.5f)), nullptr);
  ASSERT_TRUE(sawEntity && sawEntity->IsA(ChainSaw::s_class));
  ASSERT_TRUE(own->AddPart(sawEntity));
  ASSERT_FALSE(static_cast<ChainSaw*>(sawEntity)->saw.boxes.Empty());
  for (Car* c : {own, reached, outsider, far}) c->RefreshHitCollision();
  PutInGroup(own, 4);
  for (Car* c : {reached, outsider, far}) PutInGroup(c, 8);
  ASSERT_EQ(kEditorBladeQueryMask & (1u << 4), 0u);

  EditorPartRecords records;
  records.cabin = Record(own);
  records.parts.PushBack(Record(sawEntity));
  records.parts.PushBack(Record(reached));
  records.parts.PushBack(Record(far));
  records.decorations.PushBack(Record(outsider));  // decorations are not the design's parts
  records.decorations[0].bladeGroup = 77;          // a stale mark goes

  struct Case {
    int collide;
    EntityHandle reachedMark;
  } cases[] = {{1, sawEntity->Handle()}, {0, EditorPartRecord::kNoHandle}};
  for (const Case& c : cases) {
    Car_CuttingBladeCollision.SetInt(c.collide);
    RefreshBladeGroups(records);
    EXPECT_EQ(records.parts[1].bladeGroup, c.reachedMark) << c.collide;
    EXPECT_EQ(records.cabin.bladeGroup, EditorPartRecord::kNoHandle) << c.collide;
    EXPECT_EQ(records.parts[0].bladeGroup, EditorPartRecord::kNoHandle) << "the saw never marks itself";
    EXPECT_EQ(records.parts[2].bladeGroup, EditorPartRecord::kNoHandle) << c.collide;
    EXPECT_EQ(records.decorations[0].bladeGroup, EditorPartRecord::kNoHandle) << c.collide;
  }

  // The touched part is invalid, and so is the saw whose blade touches a record of its group; the saw
  // knows itself as the cutter from its entity.
  Car_CuttingBladeCollision.SetInt(1);
  RefreshBladeGroups(records);
  const EditorPartFacts sawFacts = ReadEditorPartFacts(sawEntity->Handle());
  EXPECT_EQ(sawFacts.cutter, sawEntity->Handle());
  EXPECT_EQ(ReadEditorPartFacts(reached->Handle()).cutter, EditorPartRecord::kNoHandle);
  EXPECT_FALSE(IsPartValid(records.parts[1], records.parts, false, false, ReadEditorPartFacts(reached->Handle())));
  EXPECT_FALSE(IsPartValid(records.parts[0], records.parts, false, false, sawFacts));
  EXPECT_TRUE(IsPartValid(records.parts[2], records.parts, false, false, ReadEditorPartFacts(far->Handle())));

  // Moved out of reach, the saw touches nothing.
  reached->SetPos(Vec3(0, 0.5f, -30));
  outsider->SetPos(Vec3(0, 0.5f, -30));
  RefreshBladeGroups(records);
  EXPECT_EQ(records.parts[1].bladeGroup, EditorPartRecord::kNoHandle);
}

// A part is unwelded only when it has a weld node that is not connected; an entity that is gone has no
// facts.
TEST_F(EditorBladeGroups, ThePartsOwnWeldNodeTellsWhetherItIsUnwelded) {
  EngineEntity* plain = Make("Decor", At(Vec3(0, 5, 0)), nullptr);
  EngineEntity* loose = Make("Decor", At(Vec3(3, 5, 0)), nullptr);
  EngineEntity* welded = Make("Decor", At(Vec3(6, 5, 0)), nullptr);
  ASSERT_TRUE(plain && loose && welded);
  WeldGraphComponent* looseNode = WeldGraphComponentType::GetOrAdd(loose);
  WeldGraphComponent* weldedNode = WeldGraphComponentType::GetOrAdd(welded);
  ASSERT_TRUE(looseNode && weldedNode);
  looseNode->connected = 0;
  weldedNode->connected = 1;
  EXPECT_FALSE(ReadEditorPartFacts(plain->Handle()).unwelded);
  EXPECT_TRUE(ReadEditorPartFacts(loose->Handle()).unwelded);
  EXPECT_FALSE(ReadEditorPartFacts(welded->Handle()).unwelded);
  EXPECT_FALSE(ReadEditorPartFacts(EditorPartRecord::kNoHandle).unwelded);
  // Unwelded is invalid while the car is not selected.
  EditorPartRecord r = Record(loose);
  const Vector<EditorPartRecord> group;
  EXPECT_FALSE(IsPartValid(r, group, false, true, ReadEditorPartFacts(loose->Handle())));
  EXPECT_TRUE(IsPartValid(r, group, false, false, ReadEditorPartFacts(loose->Handle())));
}

// Two consumers of one subtype needing 6 each and one of another needing 3, with a supply of 15 (the
// cabin's 10, a part's 5, no bonus): with the penalty the second costs 12 and is the one switched off.
TEST_F(EditorBladeGroups, ThePowerPassPenalisesASubtypeAndSwitchesOffWhatTheSupplyCannotCarry) {
  Car_LeviathanPowerBonus.SetInt(0);
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_TRUE(car);
  EngineEntity* parts[4];
  for (u32 i = 0; i < 4; ++i) {
    parts[i] = Make("Decor", At(Vec3(static_cast<f32>(i) * 3.0f, 5, 0)), nullptr);
    ASSERT_TRUE(parts[i] && FindPowerComponent(parts[i]));
  }
  struct Case {
    bool penalty;
    i32 secondNeeds;
    bool secondOn;
  } cases[] = {{true, 12, false}, {false, 6, true}};
  for (const Case& c : cases) {
    EditorPartRecords records;
    records.cabin = Record(car);
    records.cabin.power = 10;
    const i32 subtype[4] = {3, 3, 4, 3}, need[4] = {6, 6, 3, 0}, supplies[4] = {0, 0, 0, 5};
    for (u32 i = 0; i < 4; ++i) {
      EditorPartRecord r = Record(parts[i]);
      r.itemSubtype = subtype[i];
      r.itemPowerRequire = need[i];
      r.power = supplies[i];
      r.powerRequire = 99;  // what the record held before the pass
      records.parts.PushBack(r);
      FindPowerComponent(parts[i])->SwitchOn();
      FindPowerComponent(parts[i])->demand = 0;
    }
    RefreshPowerMarks(c.penalty, records);
    EXPECT_EQ(records.parts[0].powerRequire, 6) << c.penalty;
    EXPECT_EQ(records.parts[1].powerRequire, c.secondNeeds) << c.penalty;
    EXPECT_EQ(records.parts[2].powerRequire, 3) << c.penalty;
    EXPECT_EQ(records.parts[3].powerRequire, 0) << "a part that needs nothing takes its component's 0";
    EXPECT_TRUE(FindPowerComponent(parts[0])->on) << c.penalty;
    EXPECT_EQ(FindPowerComponent(parts[1])->on, c.secondOn) << c.penalty;
    EXPECT_TRUE(FindPowerComponent(parts[2])->on) << "the cheaper one fits again";
  }

  // Without the car the cabin supplies nothing: 5 carries the 3 alone.
  EditorPartRecords records;
  const i32 need[2] = {6, 3};
  for (u32 i = 0; i < 2; ++i) {
    EditorPartRecord r = Record(parts[i]);
    r.itemSubtype = static_cast<i32>(i);
    r.itemPowerRequire = need[i];
    records.parts.PushBack(r);
  }
  records.parts[1].power = 5;
  records.cabin.power = 100;  // no entity behind it
  RefreshPowerMarks(false, records);
  EXPECT_FALSE(FindPowerComponent(parts[0])->on);
  EXPECT_TRUE(FindPowerComponent(parts[1])->on);
}

}  // namespace
}  // namespace Game_CarParts_EditorBladeGroups_test
