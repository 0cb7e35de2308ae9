// The numeric display: its digit entities on the "digit_NN" bones, the skins each place shows for a
// number (blank leading places, all nines past the last place), the refusals of a digit definition
// that cannot serve, the script's "SetNumber" and the replicated value; the static digits of previews,
// a sensor meter's preview and what a display's definition loads.
#include "Game/GameEntity/NumericDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "AnimatedFixture.h"
#include "Core/Console/CVar.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/HighStriker.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_NumericDisplay_test {
namespace {

// Builds a small world for displays: four digit definitions over three digit models, and a board
// model whose bones carry the digits. Each test makes its display or preview from the one
// displayDef and table, which are refilled for every use.
class NumericDisplayTest : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    RegisterGameEntityClasses();
    EntityDefEntry entries[4];
    const char* names[] = {"digit_small", "digit_plain", "digit_no_seven", "digit_synced"};
    // Paired with the names by index. "digit_synced" takes the same model as "digit_small", so its
    // network kind is the only thing that can get it refused.
    const char* models_[] = {"models/digit", "models/digit_plain", "models/digit_no_seven", "models/digit"};
    for (u32 i = 0; i < 4; ++i) {
      entries[i].nameId = Id(names[i]);
      entries[i].classRecord = &BaseEntity::s_class;
    }
    defs.AddDefinitions(entries, 4);
    // The entries above carry just a name and a class, so the model is written into the stored
    // definition afterwards. Find gives a const pointer, hence the cast.
    for (u32 i = 0; i < 4; ++i) const_cast<EntityDef*>(defs.Find(Id(names[i])))->model = Id(models_[i]);
    const_cast<EntityDef*>(defs.Find(Id("digit_synced")))->networkKind = 1;
    EntityDefTable::Install(&defs);
    CVarRegistry::Init();
    world.SetScene(&scene);
    RenderModel& board = models.Add("models/board", 0, 0);
    // Bone indices follow this order: root is 0, the three digit bones are 1 to 3 and lamp is 4.
    // "digit_02_left" has a suffix and must still count as a digit bone, while root and lamp must
    // not.
    for (const char* b : {"root", "digit_01", "digit_02_left", "digit_03", "lamp"}) board.boneNames.PushBack(Id(b));
    // A skin's index is its position in the string, so each digit's skin has the digit's own value
    // as index and "-" is skin 10.
    AddDigitModel("models/digit", "0123456789-");
    AddDigitModel("models/digit_plain", "0123456789");
    AddDigitModel("models/digit_no_seven", "012345689-");
  }
  void TearDown() override {
    world.Shutdown();
    EntityDefTable::Install(nullptr);
    // The definition points at the fixture's table, so the pointer is cleared first and the table
    // emptied after it, both while the script system is still running.
    displayDef.scriptTable = nullptr;
    table = ScriptTable();
    GameWorldFixture::TearDown();
    ScriptSystem::Shutdown();
  }
  // Skins named by the characters of `skins`, in that order.
  void AddDigitModel(const char* name, const char* skins) {
    RenderModel& m = models.Add(name, 1, 0);
    for (const char* c = skins; *c; ++c) m.skinNames.PushBack(NameTable::Intern(StringView(c, 1)));
  }
  // Every call overwrites the shared table and displayDef before the entity is made, so a test
  // that needs two displays gets both from the same two objects. The digit definition's name goes
  // into the table unchecked, which lets tests pass names that do not exist.
  NumericDisplay* Display(const char* digitDef) {
    table = animtest::DefinitionTable(std::string("digit_def = '") + digitDef + "'");
    displayDef.classRecord = &NumericDisplay::s_class;
    displayDef.nameId = Id("scoreboard");
    displayDef.scriptTable = &table;
    displayDef.model = Id("models/board");
    return Make<NumericDisplay>(world, displayDef, "scoreboard");
  }
  // What each place shows, leftmost first: the digit's character, '-' for the blank skin.
  static std::string Shown(const NumericDisplay& d, const char* skins) {
    std::string out;
    for (u32 i = 0; i < d.Digits().digits.Size(); ++i) {
      const i32 skin = d.Digits().SkinShown(i);
      // `skins` has to be the string the digit model was built with, since the skin number indexes
      // it. A negative skin turns into '?', which matches no expected text.
      out += skin >= 0 ? skins[skin] : '?';
    }
    return out;
  }
  static u32 Id(const char* name) { return NameTable::Intern(StringView(name)); }

  Scene scene{StringView("test"), {}};
  entitytest::FakeModelManager models;
  EntityDefTable defs;
  EntityDef displayDef;
  ScriptTable table;
};

// A preview's digits stand on every digit bone showing the blank skin ("0" where the model has no
// "-"); a definition without a usable digit model places none. The display's definition loads the
// digit model with its skins.
TEST_F(NumericDisplayTest, StaticDigitsDressAPreviewAndTheDefinitionLoadsThem) {
  const auto placed = [&](const char* digitDef) {
    table = animtest::DefinitionTable(std::string("digit_def = '") + digitDef + "'");
    displayDef.classRecord = &NumericDisplay::s_class;
    displayDef.nameId = Id("scoreboard");
    displayDef.scriptTable = &table;
    displayDef.model = Id("models/board");
    BaseEntity* preview = Make<BaseEntity>(world, displayDef, "preview");
    EXPECT_TRUE(preview);
    std::vector<std::string> digits;  // skin@bone, sorted
    if (!preview) return digits;
    // The children present before the call are remembered, so that only those added by
    // SpawnStaticDigits are listed.
    std::vector<EngineEntity*> before;  // what the entity's own spawn hung on it
    for (EngineEntity* c = preview->FirstChild(); c; c = c->NextSibling()) before.push_back(c);
    NumericDisplayDigits::SpawnStaticDigits(*preview, table, StringView(""));
    for (EngineEntity* c = preview->FirstChild(); c; c = c->NextSibling())
      if (std::find(before.begin(), before.end(), c) == before.end())
        digits.push_back(std::to_string(c->GetSkinIndex()) + "@" + std::to_string(c->ParentBone()));
    // Sorted so that the comparison does not depend on the order in which children are linked.
    std::sort(digits.begin(), digits.end());
    return digits;
  };
  using Digits = std::vector<std::string>;
  // "10@1" reads as skin 10, the "-", on bone 1, which is "digit_01".
  EXPECT_EQ(placed("digit_small"), (Digits{"10@1", "10@2", "10@3"})) << "the blank skin on each digit bone";
  EXPECT_EQ(placed("digit_plain"), (Digits{"0@1", "0@2", "0@3"})) << "no \"-\": the skin of \"0\"";
  EXPECT_TRUE(placed("no_such_digit").empty());

  // displayDef still points at this table and still has the display's class from the last call
  // above, so replacing the contents is enough to swap the unknown digit for a usable one.
  table = animtest::DefinitionTable("digit_def = 'digit_small'");
  PreservedAssetSet set;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, displayDef, nullptr));
  EXPECT_NE(std::find(set.models.begin(), set.models.end(), Id("models/digit")), set.models.end());
  // The model alone would not prove that its skins are loaded, so the pair of model and blank skin
  // is looked up as well.
  EXPECT_NE(std::find(set.skinnedModels.begin(), set.skinnedModels.end(),
                      PreservedAssetSet::Skinned{Id("models/digit"), Id("-")}),
            set.skinnedModels.end());
}

// A sensor meter's preview: the sensor's model hung on the preview (bone 0 when the model has no
// "sensor" bone), the preview's box grown by the sensor's in the preview's own frame, and blank digits.
TEST_F(NumericDisplayTest, ASensorMeterPreviewHangsItsSensorAndGrowsByItsBox) {
  RenderModel& sensorModel = models.Add("models/sensor", 1, 0);
  // A box long in z and thin in x and y, so that growth along the wrong axis shows up in the
  // numbers.
  sensorModel.boundsMin = Vec3(-0.5f, -0.5f, -4.0f);
  sensorModel.boundsMax = Vec3(0.5f, 0.5f, 4.0f);
  EntityDefEntry sensor;
  sensor.nameId = Id("sensor_box");
  sensor.classRecord = &BaseEntity::s_class;
  defs.AddDefinitions(&sensor, 1);
  const_cast<EntityDef*>(defs.Find(Id("sensor_box")))->model = Id("models/sensor");
  table = animtest::DefinitionTable("sensor_def = 'sensor_box', digit_def = 'digit_small'");
  displayDef.classRecord = &HighStriker::s_class;
  displayDef.nameId = Id("striker_preview");
  displayDef.scriptTable = &table;
  displayDef.model = Id("models/board");
  BaseEntity* preview = Make<BaseEntity>(world, displayDef, "preview");
  ASSERT_TRUE(preview);
  Transform t = preview->GetTransform();
  t.position = Vec3(10, 0, 0);
  // A quarter turn about y swaps the world's x and z. Were the box grown in world axes, the 4
  // units would appear in x instead of z, and the position of 10 would shift the result too.
  t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f);
  preview->SetTransform(t);
  std::vector<EngineEntity*> before;
  for (EngineEntity* c = preview->FirstChild(); c; c = c->NextSibling()) before.push_back(c);
  // Copied before SpawnPreview changes the bounds. The expected box is the union of this one and
  // the sensor's, so a side that already reached further stays as it was.
  const Vec3 min = preview->m_localBoundsMin, max = preview->m_localBoundsMax;
  HighStriker::SpawnPreview(*preview, table, 0);
  u32 sensors = 0, digits = 0;
  for (EngineEntity* c = preview->FirstChild(); c; c = c->NextSibling()) {
    if (std::find(before.begin(), before.end(), c) != before.end()) continue;
    // The sensor is recognised by its definition; every other new child is counted as a digit.
    if (c->Def() == defs.Find(Id("sensor_box"))) {
      ++sensors;
      EXPECT_EQ(c->ParentBone(), 0);
    } else {
      ++digits;
    }
  }
  EXPECT_EQ(sensors, 1u);
  EXPECT_EQ(digits, 3u) << "a blank digit on each digit bone";
  EXPECT_NEAR(preview->m_localBoundsMin.z, std::min(min.z, -4.0f), 1e-4f) << "grown along the preview's own axes";
  EXPECT_NEAR(preview->m_localBoundsMax.z, std::max(max.z, 4.0f), 1e-4f);
  EXPECT_NEAR(preview->m_localBoundsMin.x, std::min(min.x, -0.5f), 1e-4f);
  EXPECT_NEAR(preview->m_localBoundsMax.x, std::max(max.x, 0.5f), 1e-4f);
}

TEST_F(NumericDisplayTest, EachPlaceShowsItsDigitBlankLeadingAndNinesPastTheEnd) {
  NumericDisplay* d = Display("digit_small");
  ASSERT_EQ(d->Digits().digits.Size(), 3u) << "digit_01, digit_02_left and digit_03";
  EXPECT_EQ(d->Digits().digitCount, 3u);
  // The second place hangs on bone 2, "digit_02_left", so places follow the order of the digit
  // bones.
  EXPECT_EQ(EntityIdTable::Get(d->Digits().digits[1].entity)->ParentBone(), 2);
  // 42 on three places gives one blank, then 4 and 2. Zero blanks all three places, while the
  // zeros inside 100 are shown because a digit stands before them. 1000 needs a fourth place and
  // so shows 999, as does the largest u32.
  struct Row {
    u32 value;
    const char* shown;
  } rows[] = {{0, "---"}, {42, "-42"}, {7, "--7"}, {999, "999"}, {1000, "999"}, {0xFFFFFFFFu, "999"}, {100, "100"}};
  for (const Row& r : rows) {
    d->SetNumber(r.value);
    EXPECT_EQ(Shown(*d, "0123456789-"), r.shown) << r.value;
  }
  // Without a "-" skin the blank places show "0".
  NumericDisplay* plain = Display("digit_plain");
  plain->SetNumber(5);
  EXPECT_EQ(Shown(*plain, "0123456789"), "005");
}

TEST_F(NumericDisplayTest, DigitDefinitionsThatCannotServeAreRefused) {
  // One row for each refusal: a name without a definition, a definition marked as network synced,
  // and a model that lacks one of the ten digit skins. A single missing skin is enough to leave
  // the display without any digits.
  struct Row {
    const char* def;
    const char* message;
  } rows[] = {
      {"digit_none", "Wrong digit_def for a numeric display of an object scoreboard."},
      {"digit_synced", "digit 'digit_synced' should not be defined as network synced"},
      {"digit_no_seven", "Can't find a skin 7 for an digit digit_no_seven."},
  };
  for (const Row& r : rows) {
    // Created before the display, because the error is logged while the display spawns, and anew
    // for each row so that an earlier row's message cannot satisfy a later one.
    TestLog log;
    NumericDisplay* d = Display(r.def);
    EXPECT_TRUE(log.Has(LOG_ERROR, r.message)) << r.def;
    EXPECT_TRUE(d->Digits().digits.Empty()) << r.def;
    d->SetNumber(12);  // nothing to show on
    // The number is kept even with no digit to show it on.
    EXPECT_EQ(d->Number(), 12u);
  }
}

TEST_F(NumericDisplayTest, ScriptsSetTheNumberAndTheReplicaFollows) {
  NumericDisplay* d = Display("digit_small");
  ScriptSystem* scripts = ScriptSystem::Get();
  lua_State* L = scripts->State();
  scripts->PushObject(d);
  lua_setglobal(L, "board");
  // Script numbers are brought into the range of a u32: -5 becomes 0, 1e12 lies above 4294967295
  // and stops there, and 7.9 loses its fraction.
  struct Row {
    const char* call;
    u32 value;
  } rows[] = {{"board:SetNumber(42)", 42},
              {"board:SetNumber(-5)", 0},
              {"board:SetNumber(1e12)", 0xFFFFFFFFu},
              {"board:SetNumber(7.9)", 7}};
  for (const Row& r : rows) {
    ASSERT_TRUE(scripts->RunScriptChunk(r.call, StringView("test"), true)) << r.call;
    EXPECT_EQ(d->Number(), r.value) << r.call;
  }
  EXPECT_FALSE(scripts->RunScriptChunk("board:SetNumber('many')", StringView("test"), true));
  // A string is refused as an error and leaves the value of the last row, 7, in place.
  EXPECT_EQ(d->Number(), 7u);

  NumericDisplay* replica = Display("digit_small");
  // `bits` takes the written state and `copy` takes the same state for later use as a baseline.
  BitStream bits, copy;
  d->SetNumber(305);
  {
    // Written without a baseline, so the number goes out in full. The block ends the writer before
    // `bits` is read.
    BitStreamDelta out(nullptr, &copy, &bits, nullptr);
    d->WriteNetState(SnapshotContext(), out);
  }
  BitStream in(bits.data, bits.BytesUsed()), copy2;
  BitStreamDelta read(nullptr, &copy2, nullptr, &in);
  ASSERT_TRUE(replica->ReadNetState(SnapshotContext(), read));
  EXPECT_EQ(replica->Number(), 305u);
  // 305 is 0x131, so the low byte is 0x31, the next 0x01 and the upper two are zero. The exact
  // size shows that no extra flag is sent when there is no baseline.
  ASSERT_EQ(bits.bitsUsed, 32u);
  EXPECT_EQ(std::vector<u8>(bits.data, bits.data + 4), (std::vector<u8>{0x31, 0x01, 0x00, 0x00}))
      << "the number as 32 plain bits, low byte first";
  // The copy kept by the first write now serves as the baseline. The display still holds 305, so
  // nothing differs from it.
  BitStream same, sameCopy, baseline(copy.data, copy.BytesUsed());
  {
    BitStreamDelta out(&baseline, &sameCopy, &same, nullptr);
    d->WriteNetState(SnapshotContext(), out);
  }
  EXPECT_EQ(same.bitsUsed, 1u) << "an unchanged number is one bit";
  // Reading the state changed the replica's digit skins too, not just its stored number.
  EXPECT_EQ(Shown(*replica, "0123456789-"), "305");
}

// The battle's tally: a display the level placed, and each new number it showed (not a number it
// already showed), with the numbers' sum.
TEST_F(NumericDisplayTest, TheTallyCountsTheDisplayAndEachNewNumber) {
  // The counts are static and shared by all tests, so they are cleared before the display is made,
  // because placing it is counted as well.
  WorldEntityTally::ResetCounts();
  NumericDisplay* d = Display("digit_small");
  // The second 3 repeats what is shown and is skipped. That leaves 3, 40 and 0: three new numbers
  // with a sum of 43. Going back to 0 counts as a change although it adds nothing to the sum.
  for (u32 v : {3u, 3u, 40u, 0u}) d->SetNumber(v);
  const WorldEntityTally::Counts& c = WorldEntityTally::Of(WorldEntityTally::Kind::NumericDisplay);
  EXPECT_EQ(c.placed, 1u);
  EXPECT_EQ(c.acted, 3u);
  EXPECT_DOUBLE_EQ(c.amount, 43.0);
  EXPECT_STREQ(WorldEntityTally::Name(WorldEntityTally::Kind::NumericDisplay), "NumericDisplay");
  WorldEntityTally::ResetCounts();
}

}  // namespace
}  // namespace Game_GameEntity_NumericDisplay_test
