// The car's developer views: the debug window's options file, its rows, the innate perk texts and the
// repair overlay's colour and bar.
#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "DebugTableRows.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarDebug.h"
#include "Game/Car/PerkComponent.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarAbility.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/DebugTable.h"

namespace Game_Car_CarDebug_test {
namespace cardebug_test {

using car_test::CarFixture;

// Options() and Loaded() hand out references to state that outlives a test, so the fixture resets
// both before and after. Without that, options loaded by one test would be the starting values of
// the next.
class CarDebugOptions : public testing::Test {
 protected:
  // The process id in the name keeps test processes running side by side from sharing a file.
  // Tests within one process reuse the same path and rely on TearDown removing it.
  void SetUp() override {
    CarDebugInfoWnd::Options() = CarDebugInfoOptions();
    CarDebugInfoWnd::Loaded() = false;
    char name[64];
    std::snprintf(name, sizeof(name), "/tmp/cardebug_%d.json", static_cast<int>(getpid()));
    path = name;
  }
  // Removing the file gives the missing-file test its missing file, whatever order the tests run
  // in. A test that wrote nothing loses nothing here, as the result of remove is ignored.
  void TearDown() override {
    std::remove(path.c_str());
    CarDebugInfoWnd::Options() = CarDebugInfoOptions();
    CarDebugInfoWnd::Loaded() = false;
  }
  // Opening with "wb" truncates, so a later call replaces the whole former text. The ASSERT
  // returns from this helper only: a failed open marks the test as failed, but the caller goes on.
  void Write(const char* text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  }
  // An unreadable file gives an empty string, so the key checks then fail with their own message.
  // The text is appended by byte count, since fread adds no terminator.
  std::string Read() {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  }
  std::string path;
};

TEST_F(CarDebugOptions, MissingFileKeepsDefaultsAndSavingWritesTheElevenKeys) {
  // Nothing has written the file yet, so this load finds none. It must still set Loaded, and the
  // options must stay at their constructed values.
  CarDebugInfoWnd::LoadOptions(path.c_str());
  EXPECT_TRUE(CarDebugInfoWnd::Loaded());
  const CarDebugInfoOptions& o = CarDebugInfoWnd::Options();
  EXPECT_TRUE(o.basicInformation && o.parameters && o.carEngine && o.physics && o.parts && o.auras && o.calcination &&
              o.carCamera && o.aimAssistPreset);
  EXPECT_FALSE(o.virtualGearBox);
  EXPECT_FLOAT_EQ(o.alpha, 0.4f);
  ASSERT_TRUE(CarDebugInfoWnd::SaveOptions(path.c_str()));
  const std::string text = Read();
  // The switches are written as the integers 0 and 1, without a space after the colon. For alpha
  // only the key is matched, so the digits of 0.4 are not pinned.
  const char* const keys[] = {"\"enableBasicInformation\":1", "\"enableParameters\":1", "\"enableCarEngine\":1",
                              "\"enableVirtualGearBox\":0", "\"enablePhisics\":1", "\"enableParts\":1", "\"enableAuras\":1",
                              "\"enableCalcination\":1", "\"enableCarCamera\":1", "\"enableAimAssistPreset\":1", "\"alpha\":"};
  // Each search starts where the last key was found, which makes this a check of order as well as
  // presence. A missing key leaves the position alone, so the keys after it are still tested.
  size_t at = 0;
  for (const char* key : keys) {
    const size_t found = text.find(key, at);
    EXPECT_NE(found, std::string::npos) << key << " in " << text;
    if (found != std::string::npos) at = found;
  }
}

TEST_F(CarDebugOptions, ValuesConvertAndAbsentKeysKeepTheirOptions) {
  // Alpha is limited to 0..1, so 3 loads as 1 and -1 as 0, while the string "0.25" and the value
  // true convert to 0.25 and 1. A null reads as false. In the malformed case enableAuras comes
  // before the error, yet must not take effect.
  struct Case {
    const char* file;
    f32 alpha;
    bool auras;
    bool parts;
  } const cases[] = {
      {R"({"alpha": 3})", 1.0f, true, true},
      {R"({"alpha": -1})", 0.0f, true, true},
      {R"({"enableAuras": 0})", 0.4f, false, true},
      {R"({"enableParts": "false", "alpha": "0.25"})", 0.25f, true, true},  // a non-empty string reads true
      {R"({"enableParts": null, "alpha": true})", 1.0f, true, false},
      {R"({"enableAuras": 0,)", 0.4f, true, true},  // malformed: every option kept
  };
  for (const Case& c : cases) {
    // Loading leaves absent keys untouched, so without this reset a case would inherit the values
    // of the one before. The third case, for example, expects alpha 0.4 right after a case that
    // set it to 0.
    CarDebugInfoWnd::Options() = CarDebugInfoOptions();
    Write(c.file);
    CarDebugInfoWnd::LoadOptions(path.c_str());
    const CarDebugInfoOptions& o = CarDebugInfoWnd::Options();
    EXPECT_FLOAT_EQ(o.alpha, c.alpha) << c.file;
    EXPECT_EQ(o.auras, c.auras) << c.file;
    EXPECT_EQ(o.parts, c.parts) << c.file;
    // No case names these two switches, so they prove that a load touches nothing but the keys it
    // finds.
    EXPECT_TRUE(o.basicInformation) << c.file;
    EXPECT_FALSE(o.virtualGearBox) << c.file;
  }
}

TEST(CarDebugTexts, PerkTextsColoursAndBars) {
  InnatePerkDefinition piercing;
  piercing.mechanic = 5;
  piercing.count = 3;
  InnatePerkRecord r;
  // The record only points at its definition, so the change to piercing.count further down alters
  // what the same record prints.
  r.def = &piercing;
  r.stack = 2;
  char text[512];
  // A stack of 2 with a count of 3 already reads as charged, and a stack of 1 does not. The
  // uncharged text keeps its trailing space.
  PerkDebugText(r, 0.0, text, sizeof(text));
  EXPECT_STREQ(text, "stack 2/3 charged!");
  r.stack = 1;
  PerkDebugText(r, 0.0, text, sizeof(text));
  EXPECT_STREQ(text, "stack 1/3 ");
  // With a count of 1 there is nothing to stack, so the text has length 0. The record stays in
  // this state and is used again below for the node without a debug string.
  piercing.count = 1;
  EXPECT_EQ(PerkDebugText(r, 0.0, text, sizeof(text)), 0u);
  // A running energy-shifting timer shows no energy bonus yet.
  InnatePerkDefinition shifting;
  shifting.mechanic = 78;
  // This is the full time in "2.0/5.0". The time left is timerEnd minus the passed clock, 12 - 10
  // = 2.0. The 0.3 set next must not show as a bonus while the timer runs.
  shifting.perkValue[1] = 5.0f;
  shifting.perkValue[5] = 0.3f;
  InnatePerkRecord e;
  e.def = &shifting;
  e.timerEnd = 12.0;
  PerkDebugText(e, 10.0, text, sizeof(text));
  EXPECT_STREQ(text, "time 2.0/5.0, energy damage +0.0%");
  // Texts that read the car: power-is-power by state, speed-vs-damage by mode with its two timers.
  struct CarText {
    // The clock is 10 for all rows, so a timerEnd of 12 prints "next in 2.0s" and a subTimerEnd of
    // 11.5 prints "dyn bonus 1.5s"; an end of 0 prints no time. For mechanic 112 the number in
    // brackets is part of the total before it: 20% and 10% make 30.0%, 50% and 15% make 65.0%.
    i32 mechanic, stack;
    f32 value, param;
    f64 timerEnd, subTimerEnd;
    const char* text;
  } const carTexts[] = {
      {87, 0, 0, 0, 12.0, 0.0, "state 0 [next in 2.0s], speed 10.0%, power 20.0%, heat_dec 0.0%, cooldown 0.0%"},
      {87, 1, 0, 0, 0.0, 0.0, "state 1, speed 0.0%, power 0.0%, heat_dec 30.0%, cooldown 40.0%"},
      {112, 0, 0.5f, 0, 0.0, 11.5, "max speed 30.0%(10%), power 30.0%(10%), damage 0.0%(0%), state 0 [dyn bonus 1.5s]"},
      {112, 1, 0, 0.5f, 13.0, 0.0, "max speed 0.0%(0%), power 0.0%(0%), damage 65.0%(15%), state 1 [next in 3.0s]"},
      {112, 2, 0.5f, 0.5f, 0.0, 0.0, "max speed 0.0%(0%), power 0.0%(0%), damage 0.0%(0%), state 2"},
  };
  for (const CarText& c : carTexts) {
    // The definition and the record that points at it are both built anew per row, so no stack,
    // timer or bonus carries over.
    InnatePerkDefinition d;
    d.mechanic = c.mechanic;
    d.perkValue[2] = 0.3f;  // perkValue3
    d.perkValue[3] = 0.2f;  // perkValue4
    d.perkValue[4] = 0.2f;  // perkValue5
    d.perkValue[5] = 0.5f;  // perkValue6
    InnatePerkRecord k;
    k.def = &d;
    k.stack = c.stack;
    k.value = c.value;
    k.param = c.param;
    k.timerEnd = c.timerEnd;
    k.subTimerEnd = c.subTimerEnd;
    k.carSpeedBonus = 0.2f;
    k.carPowerBonus = 0.2f;
    // Four different values show which ones a state picks: state 0 prints the first two as speed
    // and power, state 1 the last two as heat and cooldown. The others print as 0.0%.
    const f32 bonuses[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (u32 i = 0; i < 4; ++i) k.powerIsPower[i] = bonuses[i];
    PerkDebugText(k, 10.0, text, sizeof(text));
    EXPECT_STREQ(text, c.text) << c.mechanic << " state " << c.stack;
  }
  // Mechanic 0: no node at all; the piercing record without a text: no debug string row.
  DebugTable table;
  InnatePerkDefinition none;
  InnatePerkRecord n;
  n.def = &none;
  // The table must still be empty after this call, which is why it comes before the piercing
  // record adds its node.
  InnatePerkNode(table, n, 0.0);
  EXPECT_TRUE(table.Rows().Empty());
  InnatePerkNode(table, r, 0.0);
  EXPECT_NE(table.Find("innate perk"), nullptr);
  EXPECT_EQ(table.Find("debug string"), nullptr);

  // The colour is ARGB and runs from green over yellow to red. At 0.25 green is still full and red
  // is halfway up: 0.25 * 2 * 255 = 127.5, rounded to 0x80.
  struct Colour {
    f32 f;
    u32 argb;
  } const colours[] = {{0.0f, 0xFF00FF00u}, {0.5f, 0xFFFFFF00u}, {1.0f, 0xFFFF0000u}, {0.25f, 0xFF80FF00u}};
  for (const Colour& c : colours) EXPECT_EQ(HealthGradientColour(c.f), c.argb) << c.f;

  // The bar has ten cells and rounds to the nearest: 44% is 4.4 cells and draws 4, 45% is 4.5 and
  // draws 5. A maximum of 0 gives an empty bar, and progress outside 0..maximum is held at the
  // ends.
  struct Bar {
    f32 progress, maximum;
    const char* text;
  } const bars[] = {{44, 100, "[####      ]"}, {45, 100, "[#####     ]"}, {1, 0, "[          ]"},
                    {150, 100, "[##########]"}, {-5, 100, "[          ]"}};
  // Thirteen chars are an exact fit: two brackets, ten cells and the terminator.
  char bar[13];
  for (const Bar& b : bars) {
    RepairBarText(RepairFraction(b.progress, b.maximum), bar);
    EXPECT_STREQ(bar, b.text) << b.progress << "/" << b.maximum;
  }
}

// It adds nothing to CarFixture and so resets no window state. The tests below that draw the
// window set Options and Loaded themselves, and a new one must do the same.
class CarDebugWindow : public CarFixture {};

TEST_F(CarDebugWindow, GroupsAsRows) {
  StartYard();
  CarDebugInfoWnd::Loaded() = true;  // no options file in this run
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  // One table serves all the draws of this test. Rows seen after one draw are expected to be gone
  // after another, so Draw replaces the rows and does not add to them.
  DebugTable table;
  // Without a car the window still draws exactly one row, the message, and no groups.
  CarDebugInfoWnd::Draw(table, nullptr);
  ASSERT_EQ(table.Rows().Size(), 1u);
  EXPECT_STREQ(table.Rows()[0].label.Data(), "there is no selected or spectated car");
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  CarDebugInfoWnd::Draw(table, car);
  EXPECT_NE(table.Find("basic information"), nullptr);
  EXPECT_EQ(table.Find("virtual gearbox"), nullptr);
  // This is the one group that is off by default, so its rows can appear only after the switch is
  // set and the window is drawn again.
  CarDebugInfoWnd::Options().virtualGearBox = true;
  CarDebugInfoWnd::Draw(table, car);
  ASSERT_NE(table.Find("state"), nullptr);
  EXPECT_STREQ(table.Find("state")->value.Data(), "Free");
  // A number that is no known gearbox state gives a fallback text, so a row can be filled whatever
  // the value.
  EXPECT_STREQ(CarDebugInfoWnd::GearboxStateName(9), "unknown state");
  // The motion rows of the engine group; the walker grades by their two bits.
  EXPECT_NE(table.Find("lin vel khm"), nullptr);
  EXPECT_NE(table.Find("world yaw"), nullptr);
  // Two bits give the values 0 to 3. The last of them has no grade and reads as an empty string.
  const char* const grades[] = {"Best", "Good", "Bad", ""};
  for (u32 g = 0; g < 4; ++g) EXPECT_STREQ(CarDebugInfoWnd::WalkerGradeName(g), grades[g]) << g;
  // Minor nodes: closed by default, forced open for one frame by the header button's request, and
  // the default open ones forced closed by the other.
  EXPECT_EQ(table.Find("forward"), nullptr);
  EXPECT_NE(table.Find("throttle"), nullptr);
  // Closed, the gear and engine nodes sum up their first value.
  ASSERT_NE(car->Vehicle(), nullptr);
  // The gear summary takes the sign and the engine summary the reserve of the same forward record,
  // so two different values tell the rows apart.
  car->Vehicle()->driveState.forward.sign = -1;
  car->Vehicle()->driveState.forward.reserve = 2.5f;
  CarDebugInfoWnd::Draw(table, car);
  ASSERT_NE(table.Find("gear"), nullptr);
  EXPECT_STREQ(table.Find("gear")->value.Data(), "forward: -1");
  ASSERT_NE(table.Find("engines"), nullptr);
  EXPECT_STREQ(table.Find("engines")->value.Data(), "forward: 2.500000");
  // The request lasts for one Draw, which sets it back to None. Setting it again is the only way
  // to keep the nodes open for another frame.
  CarDebugInfoWnd::MinorRequest() = CarDebugInfoWnd::CarDebugMinorRequest::OpenAll;
  CarDebugInfoWnd::Draw(table, car);
  EXPECT_NE(table.Find("forward"), nullptr);
  EXPECT_EQ(CarDebugInfoWnd::MinorRequest(), CarDebugInfoWnd::CarDebugMinorRequest::None);
  CarDebugInfoWnd::MinorRequest() = CarDebugInfoWnd::CarDebugMinorRequest::CloseAll;
  CarDebugInfoWnd::Draw(table, car);
  EXPECT_EQ(table.Find("throttle"), nullptr);
  // With no request pending the defaults return: "forward" is closed again and "throttle" is open,
  // so CloseAll left no lasting mark.
  CarDebugInfoWnd::Draw(table, car);
  EXPECT_EQ(table.Find("forward"), nullptr);
  EXPECT_NE(table.Find("throttle"), nullptr);
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  CarDebugInfoWnd::Loaded() = false;
}

// The power, torque, load, reverse and smoothed motion rows read the car and its vehicle.
TEST_F(CarDebugWindow, PowerTorqueReverseAndMotionRows) {
  StartYard();
  CarDebugInfoWnd::Loaded() = true;
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Vehicle(), nullptr);
  // The inputs are chosen to give different numbers within the power and torque rows, so a swapped
  // source would show.
  car->m_cabinPowerOutput = 120;
  car->m_nonWeaponPowerUsage = 30;
  car->m_torqueLoad = 5.0f;
  car->m_torqueAvailable = 9.0f;
  IVehiclePhysics& v = *car->Vehicle();
  // The reverse row shows km/h: 20 m/s * 0.5 * 3.6 = 36.
  v.maxSpeed = 20.0f;
  v.reverseSpeedRatio = 0.5f;
  v.criticalMass = 3000.0f;
  v.additionalMass = 0.0f;  // no load: the plain critical mass
  // The perk speed is also stored in m/s and shown in km/h, 10 * 3.6 = 36.
  car->m_smoothedSpeed = 10.0f;
  // The row shows the length of the vector, sqrt(9 + 16) = 5, not one of its axes.
  car->m_smoothedAcceleration = Vec3(3, 0, 4);
  // The two drive speeds combine as the sides of a right angle: sqrt(36 + 64) = 10 m/s, shown as
  // 36 km/h. Their mean would give 25.2, so the row is not an average.
  car->m_wheelDriveSpeed[0] = 6.0f;
  car->m_wheelDriveSpeed[1] = 8.0f;
  DebugTable table;
  CarDebugInfoWnd::Draw(table, car);
  struct Row {
    const char* label;
    std::string value;
  } const rows[] = {{"power output of cabin", "120"},
                    {"non weapon power usage", "30"},
                    {"consumed", "5.000000"},
                    {"output", "9.000000"},
                    {"max reverse speed", "36.000000"},
                    {"AM critical mass", "3000.000000"},
                    {"smooth velocity for perks khm", "36.000000"},
                    {"smooth acceleration m/ss", "5.000000"},
                    {"wheel speed", "36.000000"}};
  for (const Row& r : rows) {
    const DebugTable::Row* row = table.Find(r.label);
    // A missing label ends the test here, before the row is dereferenced on the next line.
    ASSERT_NE(row, nullptr) << r.label;
    EXPECT_EQ(std::string(row->value.Data()), r.value) << r.label;
  }
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  CarDebugInfoWnd::Loaded() = false;
}

using car_test::RowsUnder;

TEST_F(CarDebugWindow, MakeUpGroupsReadTheCar) {
  StartYard();
  CarDebugInfoWnd::Loaded() = true;
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  // Ammunition counters: a node per kind under "ammo".
  car->m_script.keepsAmmo = true;
  // Ammunition is indexed by kind, and index 3 is the one the window titles "rocket". The count
  // and the maximum differ so that the two rows cannot be mixed up.
  car->m_script.ammo[3] = 7;
  car->m_script.ammoMax[3] = 9;
  // A PIERCING cabin perk with count 3 and stack 2: charged.
  PerkDef piercing;
  piercing.name = NameTable::Intern(StringView("test_piercing"));
  piercing.mechanics = PerkMechanic::PIERCING;
  piercing.max_stack = 3;
  // The perk is passed by address and lives on this test's stack, so the cabin perk is set back to
  // null before the test ends.
  car->SetCabinPerk(&piercing);
  car->perk.stack = 2;
  // A perk machine on the cabin: one stage, one modifier trigger without a formula.
  PerkMachineDef machine;
  // The machine is filled from the inside out: the trigger goes into the stage, the stage into the
  // machine, and the perk then points at the machine. Fields are set before the push, because
  // later changes to the local would not reach a pushed copy.
  PerkStageDef stage;
  stage.type = PerkStageType::DAMAGE_DEALT;
  stage.maxValue = 100.0f;
  PerkTriggerDef trigger;
  trigger.type = PerkTriggerType::WAIT_TIME;
  trigger.resultType = PerkResultType::APPLY_MODIFIER;
  trigger.modValueType = PerkModValueType::damage;
  trigger.formula = PerkFormula::None;
  trigger.modValue = 0.5f;
  // Each flag set here becomes one word in the "operations on active" row, giving "read
  // reset_stack".
  trigger.operationActive = PerkSharedData::kRead | PerkSharedData::kResetStack;
  stage.triggers.PushBack(trigger);
  machine.stages.PushBack(stage);
  machine.maxTriggers = 1;
  PerkDef staged;
  staged.name = NameTable::Intern(StringView("test_staged"));
  staged.machine = &machine;
  ASSERT_GT(car->PartCount(), 0u);
  CarPart* cabinPart = car->PartAt(0);
  ASSERT_NE(cabinPart, nullptr);
  PerkComponent* component = PerkComponent::CreateForPart(&staged, *cabinPart);
  ASSERT_NE(component, nullptr);
  // The stage index counts from 0 here but is shown from 1, so stage 0 appears as "cur stage
  // idx=1".
  component->stage = 0;
  component->progress = 25.0f;
  // Calcination held above its default for two more seconds.
  CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(car);
  ASSERT_NE(heat, nullptr);
  // The level differs from its target of 0 on purpose, since a level that shows as 0 draws no row
  // at all.
  heat->current = 0.5f;
  heat->target = 0.0f;
  heat->frozen = true;
  // The end time is absolute, so the window shows the difference from the current game time:
  // "timer: 2.00". The frozen flag is what it shows as hold mode.
  heat->switchTimeDown = g_FrameTimer.gameTime + 2.0;

  DebugTable table;
  CarDebugInfoWnd::Draw(table, car);
  // RowsUnder gives the rows below a node as "label=value" lines. Comparing the whole string also
  // proves that the node holds no further rows.
  EXPECT_EQ(RowsUnder(table, "rocket"), "current=7\nmax=9\n");
  const std::string cabin = RowsUnder(table, "cabin");
  EXPECT_NE(cabin.find("perk=test_piercing\n"), std::string::npos) << cabin;
  EXPECT_NE(cabin.find("mechanic=PIERCING\n"), std::string::npos) << cabin;
  EXPECT_NE(cabin.find("debug string=stack 2/3 charged!\n"), std::string::npos) << cabin;
  const std::string perkMachine = RowsUnder(table, "perk state machine");
  EXPECT_NE(perkMachine.find("cur stage type=DAMAGE_DEALT\ncur stage idx=1\n"), std::string::npos) << perkMachine;
  EXPECT_NE(perkMachine.find("operations on active=read reset_stack\n"), std::string::npos) << perkMachine;
  EXPECT_NE(perkMachine.find("value_type=damage\n"), std::string::npos) << perkMachine;
  EXPECT_EQ(perkMachine.find("formula"), std::string::npos) << perkMachine;  // none: no formula rows
  // A trigger's shared data closes with the other minor items; its result stays.
  CarDebugInfoWnd::MinorRequest() = CarDebugInfoWnd::CarDebugMinorRequest::CloseAll;
  CarDebugInfoWnd::Draw(table, car);
  const std::string closed = RowsUnder(table, "perk state machine");
  EXPECT_EQ(closed.find("operations on active"), std::string::npos) << closed;
  EXPECT_NE(closed.find("value_type=damage\n"), std::string::npos) << closed;
  // The CloseAll request was used up by the draw before, so this one shows the nodes in their
  // default state again.
  CarDebugInfoWnd::Draw(table, car);
  const std::string calcination = RowsUnder(table, "calcination");
  // An rfind from position 0 that returns 0 means the text starts with this string. Anything after
  // it is left unchecked.
  EXPECT_EQ(calcination.rfind("TestCar=0.500 (default: 0.0, min: -1.0, max: 1.0, timer: 2.00, hold mode: true)", 0), 0u)
      << calcination;
  // Every car holds auras from its spawn, so the group is there; without a holder there is none.
  EXPECT_NE(table.Find("auras"), nullptr);
  // Taking the component away is the only change before the next draw, so the missing group can be
  // put down to it alone.
  AuraHolderComponentType::Remove(car);
  CarDebugInfoWnd::Draw(table, car);
  EXPECT_EQ(table.Find("auras"), nullptr);
  // Released: the level falls back to its default, and a shown 0 draws no row.
  heat->frozen = false;
  // An end time in the past together with the cleared flag ends the hold. Either one alone would
  // leave half of the former state in place.
  heat->switchTimeDown = g_FrameTimer.gameTime - 1.0;
  CarDebugInfoWnd::Draw(table, car);
  EXPECT_EQ(RowsUnder(table, "calcination"), "");
  // The component was made from a perk definition on this stack, so it is removed while that
  // definition still exists.
  PerkComponentType::Remove(cabinPart);
  car->SetCabinPerk(nullptr);
  CarDebugInfoWnd::Loaded() = false;
}

// What a hit of each kind does to the cabin, the car's protection, its speed thresholds, an applied
// aura's target rule and the camera's zoom.
bool g_cameraKnown = true;
// The three outputs are filled even when the result is false, so the camera rows disappear because
// of the return value and not for lack of numbers.
bool TestCameraZoom(f32* minDistance, f32* maxDistance, f32* fraction) {
  *minDistance = 2.0f;
  *maxDistance = 12.0f;
  *fraction = 0.25f;
  return g_cameraKnown;
}
using car_test::RowValue;

TEST_F(CarDebugWindow, ProtectionThresholdAuraTargetAndCameraRows) {
  StartYard();
  CarDebugInfoWnd::Loaded() = true;
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_GT(car->PartCount(), 0u);
  CarPart* cabin = car->PartAt(0);
  ASSERT_NE(HealthComponentType::GetOrAdd(cabin), nullptr);
  // The health component is created first, so that the cabin has resists for this call to return.
  HealthResists* resists = HealthComponent::GetResists(cabin);
  ASSERT_NE(resists, nullptr);
  resists->health = resists->maxHealth = 100.0f;
  // A resist is the part taken away: 0.5 leaves half of a direct hit and 0.75 leaves a quarter of
  // a flame hit. Blast and energy are not set and so serve as the measure.
  resists->directResist = 0.5f;
  resists->flameResist = 0.75f;
  car->m_damageFactors.baseProtection = 0.25f;
  car->m_thresholdSpeedModifier = 1.0f;  // the speed rules switch at twice their settings
  PerkDef scarlet;
  scarlet.name = NameTable::Intern(StringView("test_scarlet"));
  scarlet.mechanics = PerkMechanic::SCARLET_SPEEDSTER;
  // With the modifier of 1 the setting counts twice, so the "scarlet speedster" row must read 50 *
  // 2 = 100.
  scarlet.perk_param = 50.0f;
  car->SetCabinPerk(&scarlet);
  // An applied aura of a nearby-enemies spell and one whose rule is out of range.
  EntityDef record;
  record.classRecord = &AuraEntity::s_class;
  record.nameId = NameTable::Intern(StringView("aura"));
  AuraDef def;
  def.kind = 12;
  AuraEntity* auras[2] = {};
  // Kind 16 has a target name, ENEMIES_AROUND. Kind 40 lies outside the named ones and must read
  // "unk".
  const i32 kinds[2] = {16, 40};
  for (u32 i = 0; i < 2; ++i) {
    auras[i] = static_cast<AuraEntity*>(GameLogic::MainWorld()->Container().CreateEntity(
        &record, AuraEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), ENTITY_CREATE_NO_NETWORK_ID,
        nullptr, false));
    ASSERT_NE(auras[i], nullptr);
    // The aura points at a definition on this stack, so both auras are removed before the test
    // returns.
    auras[i]->m_auraDef = &def;
    auras[i]->m_targetKind = kinds[i];
    // A param3 of 0 draws no row. Giving it to one aura and 1.5 to the other covers both outcomes
    // in a single draw.
    auras[i]->m_param3 = i == 0 ? 1.5f : 0.0f;
    AuraHolderComponentType::GetOrAdd(car)->auras.PushBack(auras[i]->Handle());
  }
  // The hook is shared by the whole program, so the former one is kept and put back at the end.
  const auto savedZoom = CarPresentation().cameraZoom;
  CarPresentation().cameraZoom = &TestCameraZoom;
  g_cameraKnown = true;

  DebugTable table;
  CarDebugInfoWnd::Draw(table, car);
  const std::string params = RowsUnder(table, "parameters");
  EXPECT_NEAR(RowValue(params, "global protection"), 0.25, 1e-6) << params;
  const std::string protection = RowsUnder(table, "[sv] protection coef");
  const f64 direct = RowValue(protection, "direct"), blast = RowValue(protection, "blast");
  const f64 flame = RowValue(protection, "flame"), energy = RowValue(protection, "energy");
  ASSERT_GT(blast, 0.0) << protection;
  // Dividing by the blast value cancels the factors that all kinds share, such as the base
  // protection of 0.25. What is left is the resist alone: 0.5 for direct and 0.25 for flame.
  EXPECT_NEAR(direct / blast, 0.5, 1e-5) << protection;
  EXPECT_NEAR(flame / blast, 0.25, 1e-5) << protection;
  EXPECT_NEAR(energy, blast, 1e-6) << protection;
  const std::string threshold = RowsUnder(table, "threshold speed");
  EXPECT_NEAR(RowValue(threshold, "cooldown"), 160.0, 1e-3) << threshold;
  EXPECT_NEAR(RowValue(threshold, "spear damage"), 200.0, 1e-3) << threshold;
  EXPECT_NEAR(RowValue(threshold, "heat dec"), 30.0, 1e-3) << threshold;
  EXPECT_NEAR(RowValue(threshold, "scarlet speedster"), 100.0, 1e-3) << threshold;
  const std::string applied = RowsUnder(table, "applied auras");
  EXPECT_NE(applied.find("target=ENEMIES_AROUND\n"), std::string::npos) << applied;
  EXPECT_NE(applied.find("target=unk\n"), std::string::npos) << applied;
  EXPECT_NE(applied.find("param3=1.500000\n"), std::string::npos) << applied;
  EXPECT_EQ(applied.find("param3=0"), std::string::npos) << applied;
  // The distance is worked out from the three numbers of the hook: 2 + 0.25 * (12 - 2) = 4.5.
  EXPECT_EQ(RowsUnder(table, "camera params"),
            "min zoom dist=2.000000\nmax zoom dist=12.000000\ncur camera dist=4.500000\ncur zoom fraction=0.250000\n");
  // A part with an item is titled by the item's text, the others by their definition.
  DamageItems::ItemRef item;
  item.name = NameTable::Intern(StringView("test_titled_item"));
  SetEntityKepItem(car->PartAt(1), item);
  CarDebugInfoWnd::Draw(table, car);
  bool titled = false, byDef = false;
  // The index in brackets tells the parts apart: part 1 must carry the item's name and part 2 must
  // not. Only node rows count, and |= keeps a match found earlier in the loop.
  for (const DebugTable::Row& row : table.Rows()) {
    const std::string label = row.label.Data();
    titled |= row.node && label.find("test_titled_item") != std::string::npos && label.find(" [1]") != std::string::npos;
    byDef |= row.node && label.find(" [2]") != std::string::npos && label.find("test_titled_item") == std::string::npos;
  }
  EXPECT_TRUE(titled);
  EXPECT_TRUE(byDef);
  // A dead cabin takes nothing: its coefficients fall to 0.
  cabin->m_stateFlags |= ENTITY_DEAD;
  EXPECT_FLOAT_EQ(BaseEntity::GetProtectionCoef(cabin, DMG_BLAST), 0.0f);
  // The complement of the flag is promoted to int, so the cast brings it back to the width of the
  // field. Clearing the bit makes the cabin alive again for the draws that follow.
  cabin->m_stateFlags &= static_cast<u8>(~ENTITY_DEAD);
  // No entity at all is not the same as a dead one: the coefficient is 1, so nothing is taken off.
  EXPECT_FLOAT_EQ(BaseEntity::GetProtectionCoef(nullptr, DMG_BLAST), 1.0f);
  // No car camera, or the group switched off: no camera rows.
  g_cameraKnown = false;
  CarDebugInfoWnd::Draw(table, car);
  EXPECT_EQ(table.Find("camera params"), nullptr);
  // The camera is known again before the group is switched off, so the second missing node can
  // only come from the option.
  g_cameraKnown = true;
  CarDebugInfoWnd::Options().carCamera = false;
  CarDebugInfoWnd::Draw(table, car);
  EXPECT_EQ(table.Find("camera params"), nullptr);
  CarPresentation().cameraZoom = savedZoom;
  // This must come before the definition and record on the stack go out of scope, as the auras
  // still point at the definition.
  for (AuraEntity* a : auras) a->Remove();
  car->SetCabinPerk(nullptr);
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  CarDebugInfoWnd::Loaded() = false;
}

// The cabin's ability state by its kind, the acceleration probe's rows and each movement system's
// engine inputs.
TEST_F(CarDebugWindow, AbilityStateProbeTimesAndEngineInputs) {
  StartYard();
  CarDebugInfoWnd::Loaded() = true;
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Vehicle(), nullptr);
  // All timers below are offsets from this one reading. The exact "left" values hold only while
  // the game time stands still between here and the draws.
  const f64 now = g_FrameTimer.gameTime;
  CarAbilityState& a = car->m_ability;
  a.deployerSpells.PushBack(NameTable::Intern(StringView("test_spell_a")));
  a.deployerSpells.PushBack(NameTable::Intern(StringView("test_spell_b")));
  // A ready time ahead of now means cooldown, with 5 seconds left of 8. A work end ahead of now
  // means working, with 3 seconds left of 4. With both in the past the ability is ready, unless
  // the blocked flag turns that into disabled.
  struct Case {
    const char* what;
    f64 ready, workEnd;
    bool blocked;
    const char* rows;
  } const cases[] = {
      {"cooling down", now + 5.0, 0.0, false,
       "def=test_spell_a, test_spell_b\nstate=cooldown\nleft=5.000000\ncooldown duration=8.000000\n"},
      {"working", now - 1.0, now + 3.0, false,
       "def=test_spell_a, test_spell_b\nstate=working\nprogress=0.250000\nleft=3.000000\naura duration=4.000000\n"},
      {"ready", now - 1.0, 0.0, false, "def=test_spell_a, test_spell_b\nstate=ready\n"},
      {"blocked", now - 1.0, 0.0, true, "def=test_spell_a, test_spell_b\nstate=disabled\n"},
  };
  a.timer.cooldown = 8.0f;
  a.timer.work = 4.0f;
  // The running spell tells its own progress.
  const auto savedProgress = CarAbilities().spellProgress;
  CarAbilities().spellProgress = [](const Car&, f32* progress) {
    *progress = 0.25f;
    return true;
  };
  DebugTable table;
  for (const Case& c : cases) {
    a.timer.readyTime = c.ready;
    a.timer.workEnd = c.workEnd;
    a.blocked = c.blocked;
    CarDebugInfoWnd::Draw(table, car);
    // The rows are compared as a whole, so a row belonging to another state, such as "left" under
    // ready, would fail the case.
    EXPECT_EQ(RowsUnder(table, "spell"), c.rows) << c.what;
  }
  CarAbilities().spellProgress = savedProgress;
  // Without spells, a manual deployer: a closed node until the header button opens the minor items.
  a.deployerSpells.Clear();
  a.blocked = false;
  a.timer.readyTime = now + 2.0;
  a.timer.workEnd = 0.0;
  a.deployerPresent = 1;
  car->m_deploymentMode = EDeploymentMode::Manual;
  CarDebugInfoWnd::Draw(table, car);
  ASSERT_NE(table.Find("manual deployer"), nullptr);
  EXPECT_EQ(table.Find("spell"), nullptr);
  // The node exists but has no rows under it, which is how a closed minor node looks to RowsUnder.
  EXPECT_EQ(RowsUnder(table, "manual deployer"), "");
  CarDebugInfoWnd::MinorRequest() = CarDebugInfoWnd::CarDebugMinorRequest::OpenAll;
  CarDebugInfoWnd::Draw(table, car);
  EXPECT_EQ(RowsUnder(table, "manual deployer"), "state=cooldown\nleft=2.000000\ncooldown duration=8.000000\n");
  car->m_deploymentMode = EDeploymentMode::AutomaticAllyNear;
  a.timer.readyTime = now - 1.0;
  // The earlier OpenAll was used up by one draw, so the request is made again for the automatic
  // node.
  CarDebugInfoWnd::MinorRequest() = CarDebugInfoWnd::CarDebugMinorRequest::OpenAll;
  CarDebugInfoWnd::Draw(table, car);
  EXPECT_EQ(RowsUnder(table, "automatic deployer"), "state=ready\n");
  a.deployerPresent = 0;
  car->m_deploymentMode = EDeploymentMode::None;

  IVehiclePhysics& v = *car->Vehicle();
  v.measuredAccelerationTime = 4.5f;
  // FLT_MAX stands for no estimate and is shown as "inf" instead of a long number. The finite 2.0
  // set later checks the ordinary path of the same row.
  v.predictedAccelerationTime = FLT_MAX;
  // Each value goes to a different movement system: the turn brake shows under tracks and wheels,
  // the lateral drive below under hovers and legs.
  v.driveState.turn.brake = 0.75f;
  v.legsEngine.lateral.drive = 0.25f;
  CarDebugInfoWnd::Draw(table, car);
  ASSERT_NE(table.Find("speed probe time"), nullptr);
  EXPECT_STREQ(table.Find("speed probe time")->value.Data(), "4.500000");
  EXPECT_STREQ(table.Find("speed est. time")->value.Data(), "inf");
  EXPECT_NE(RowsUnder(table, "Tracks/Wheels engines input").find("steer brake input=0.750000\n"), std::string::npos)
      << RowsUnder(table, "Tracks/Wheels engines input");
  EXPECT_NE(RowsUnder(table, "Hovers/Legs engines input").find("strafe accel input=0.250000\n"), std::string::npos)
      << RowsUnder(table, "Hovers/Legs engines input");
  v.predictedAccelerationTime = 2.0f;
  CarDebugInfoWnd::Draw(table, car);
  EXPECT_STREQ(table.Find("speed est. time")->value.Data(), "2.000000");
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  CarDebugInfoWnd::Loaded() = false;
}

// Screen and world texts of the repair overlay.
struct OverlayView final : DebugDrawView {
  std::vector<std::string> screen, world;
  void AddLine(const Vec3&, const Vec3&, u32) override {}
  f32 ScreenWidth() const override { return 800.0f; }
  f32 ScreenHeight() const override { return 600.0f; }
  // Position and colour are dropped; only the text is kept. The lists grow over draws, so a test
  // clears them when it wants to see the next draw alone.
  void AddScreenText(f32, f32, u32, const char* text) override { screen.emplace_back(text); }
  void AddText(const Vec3&, i32, u32, const char* text) override { world.emplace_back(text); }
  std::vector<Vec3> arrows;  // the direction of each arrow
  void AddArrow(const Vec3& from, const Vec3& to, u32) override { arrows.push_back(to - from); }
  // It matches any part of a text, so a test can look for a bar without knowing the words around
  // it.
  bool Has(const std::vector<std::string>& texts, const char* part) const {
    for (const std::string& t : texts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
};

Car* g_overlayCars[2] = {nullptr, nullptr};
i32 OverlaySlot() { return 0; }
// Slots other than 0 and 1 give null, so a walk over all player slots finds just the two cars of
// the test.
EngineEntity* OverlaySlotEntity(i32 slot) { return slot == 0 || slot == 1 ? g_overlayCars[slot] : nullptr; }

TEST_F(CarDebugWindow, RepairOverlayReadsTheRepairAndListsFriends) {
  StartYard();
  Car* own = MakeCar(Vec3(0, 0.5f, 0));
  Car* ally = MakeCar(Vec3(20, 0.5f, 0));
  ASSERT_NE(own, nullptr);
  ASSERT_NE(ally, nullptr);
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  // Both cars are in group 3, so the relation of that group with itself decides whether the ally
  // is a friend.
  own->m_relationshipGroup = ally->m_relationshipGroup = 3;
  ASSERT_TRUE(relations->SetRelationship(3, 3, static_cast<u8>(Game::ERelationshipKind::Friend)));
  // This is a copy of all the hooks, not a reference, so assigning it back at the end undoes both
  // replacements.
  const GameplayHooks saved = Gameplay();
  g_overlayCars[0] = own;
  g_overlayCars[1] = ally;
  Gameplay().localPlayerSlot = &OverlaySlot;
  Gameplay().playerEntity = &OverlaySlotEntity;
  // The repair record the repair itself keeps: 44 of 100 repaired, a full kit.
  own->m_netBattle.repairActive = true;
  own->m_netBattle.repairProgressMax = 100.0f;
  // 44 of 100 gives the bar with four cells and "44%". The kit of 1.0 gives the full bar with
  // "100%".
  own->SetRepairProgress(44.0f);
  own->m_netBattle.repairKit = 1.0f;
  ally->m_netBattle.repairProgressMax = 100.0f;
  // The ally is at 50 of 100, hence five cells. Its kit is never set, so its line ends in "RK
  // [0%]".
  ally->SetRepairProgress(50.0f);
  OverlayView view;
  own->DrawRepairDebug(view);
  EXPECT_TRUE(view.screen.empty());  // the overlay switch is off
  CarRepairOverlay() = true;
  own->DrawRepairDebug(view);
  EXPECT_TRUE(view.Has(view.screen, " [####      ] 44% ")) << view.screen.size();
  EXPECT_TRUE(view.Has(view.screen, " [##########] 100%"));
  EXPECT_TRUE(view.Has(view.screen, "HP [#####     ] 50% | RK [0%]"));
  EXPECT_TRUE(view.world.empty());  // no repair target
  // The ally as the repair target also gets its bar above it; an enemy gets no line.
  ally->m_networkId = 77;
  own->m_netBattle.repairTarget = 77;
  view.screen.clear();
  own->DrawRepairDebug(view);
  EXPECT_TRUE(view.Has(view.world, "HP [#####     ] 50%"));
  // The relation is the only thing changed before the next draw, so the friend line must go
  // because of it.
  ASSERT_TRUE(relations->SetRelationship(3, 3, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  view.screen.clear();
  own->DrawRepairDebug(view);
  EXPECT_FALSE(view.Has(view.screen, "| RK ["));
  // The relation table is reached through a shared accessor, so group 3 is not left as its own
  // enemy.
  relations->SetRelationship(3, 3, static_cast<u8>(Game::ERelationshipKind::Neutral));
  // A car nested in the local player's car shows its own repair; a car on its own does not.
  Car* nested = MakeCar(Vec3(40, 0.5f, 0));
  ASSERT_NE(nested, nullptr);
  nested->m_netBattle.repairProgressMax = 100.0f;
  view.screen.clear();
  // Drawn once alone and once attached: the same car is silent first and shows its kit only after
  // it becomes a child of the local player's car.
  nested->DrawRepairDebug(view);
  EXPECT_TRUE(view.screen.empty());
  ASSERT_TRUE(own->AttachChild(nested));
  nested->DrawRepairDebug(view);
  EXPECT_TRUE(view.Has(view.screen, "RK"));
  CarRepairOverlay() = false;
  Gameplay() = saved;
}

Car* g_localCar = nullptr;
i32 LocalSlot() { return 0; }
// Only slot 0 holds a car, and g_localCar can be changed in mid-test to turn a car into the local
// player's or back.
EngineEntity* SlotEntity(i32 slot) { return slot == 0 ? g_localCar : nullptr; }

TEST_F(CarDebugWindow, TargetFallsBackToTheLocalPlayersCar) {
  StartYard();
  Car* own = MakeCar(Vec3(0, 0.5f, 0));
  Car* other = MakeCar(Vec3(20, 0.5f, 0));
  ASSERT_NE(own, nullptr);
  ASSERT_NE(other, nullptr);
  const auto savedSlot = Gameplay().localPlayerSlot;
  const auto savedEntity = Gameplay().playerEntity;
  g_localCar = own;
  Gameplay().localPlayerSlot = &LocalSlot;
  Gameplay().playerEntity = &SlotEntity;
  // This confirms that the replaced hooks lead to the car. Without it, a failing fallback below
  // could come from the setup.
  ASSERT_EQ(GetPlayerCar(0), own);
  CarDebugInfoWnd::SelectTarget(other);
  EXPECT_EQ(CarDebugInfoWnd::ChooseTarget(), other);
  char label[512];
  CarDebugInfoWnd::TargetLabel(own, label, sizeof(label));
  // The local player's car is marked as spectated in its label, and the merely selected car is
  // not.
  EXPECT_NE(std::string(label).find(", spectated"), std::string::npos) << label;
  CarDebugInfoWnd::TargetLabel(other, label, sizeof(label));
  EXPECT_EQ(std::string(label).find(", spectated"), std::string::npos) << label;
  // The selected car goes: the next frame shows the local player's car.
  other->Remove();
  EXPECT_EQ(CarDebugInfoWnd::ChooseTarget(), own);
  // The selection is kept by the window between calls, so it is cleared for the tests that come
  // later.
  CarDebugInfoWnd::SelectTarget(nullptr);
  Gameplay().localPlayerSlot = savedSlot;
  Gameplay().playerEntity = savedEntity;
}

// The entity debug view of a car: the heading-hold arrow for any car, the text lines only for the
// local player's car.
OverlayView* g_debugView = nullptr;
TEST_F(CarDebugWindow, DebugInfoArrowForEveryCarTextsForTheLocalOne) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  const GameplayHooks saved = Gameplay();
  OverlayView view;
  g_debugView = &view;
  // DebugInfo takes an untyped pointer, and the resolver turns it into a view only if it is the
  // one registered here. The lambda captures nothing and so reads the view from a global.
  DebugDrawView::InstallResolver([](void* v) -> DebugDrawView* { return v == g_debugView ? g_debugView : nullptr; });
  // g_localCar is shared with the test above, so it is cleared first. The car under test then
  // counts as somebody else's.
  g_localCar = nullptr;
  Gameplay().localPlayerSlot = &LocalSlot;
  Gameplay().playerEntity = &SlotEntity;
  car->DebugInfo(&view);
  EXPECT_TRUE(view.arrows.empty());  // no heading asked for
  // The arrow needs this axis to be set; the yaw alone would ask for no heading.
  car->m_controlState.axes[4] = 1.0f;
  car->m_controlState.driveCameraYaw = 90.0f;
  car->DebugInfo(&view);
  ASSERT_EQ(view.arrows.size(), 1u);
  // A yaw of 90 degrees points along the car's own x axis, so the expected direction is that axis
  // turned by the car's rotation. Only x and z are compared.
  const Vec3 expected = car->GetTransform().rotation.Rotate(Vec3(1, 0, 0));
  EXPECT_NEAR(view.arrows[0].x, expected.x, 1e-4f);
  EXPECT_NEAR(view.arrows[0].z, expected.z, 1e-4f);
  EXPECT_TRUE(view.screen.empty());  // not the local player's car
  // The same car now becomes the local player's, and that alone makes the text lines appear.
  g_localCar = car;
  car->DebugInfo(&view);
  EXPECT_TRUE(view.Has(view.screen, "^2name       : "));
  // The view is a local of this test, so the resolver is taken out before the view is destroyed.
  DebugDrawView::InstallResolver(nullptr);
  g_localCar = nullptr;
  Gameplay() = saved;
}

}  // namespace cardebug_test
}  // namespace Game_Car_CarDebug_test
