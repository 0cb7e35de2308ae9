// The gameplay modifier definitions: reading `GameplayModifierDef`, its refusals and the order of the
// list, and the modifier rule on a value.
#include <gtest/gtest.h>

#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Gameplay/Modes/GameplayModifierDefs.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_GameplayModifierDefs_test {
namespace {
// Runs each definition table as script text, has the reader turn it into the modifier list, and
// checks the outcome in the list, in the log, or by folding a number through one definition. The
// script system must exist before a table is loaded, and the list is emptied before that system
// shuts down. A later load in the same test replaces the list made by the earlier one.
class GameplayModifiers : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
  }
  void TearDown() override {
    GameplayModifierDefs::Clear();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
  }
  static void Load(const std::string& table) {
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(("GameplayModifierDef = " + table).c_str(), StringView("t"), false));
    GameplayModifierDefs::LoadDefs();
  }
  // The value is a by-value parameter that ApplyGameplayModifiers changes in place, so the folded
  // result is simply returned. A name that Find does not know leaves it as it was, as the
  // "missing" case shows.
  static f32 Apply(const char* def, f32 value, u32 kind = 0, const char* item = "cannon") {
    GameplayModifierDefs::ApplyGameplayModifiers(GameplayModifierDefs::Find(StringView(def)), value,
                                                 StringView("damage"), NameTable::Intern(StringView(item)), -1, kind);
    return value;
  }
};

TEST_F(GameplayModifiers, ModifiersFoldInOrderByTheRule) {
  Load(R"({
    twoMul = { damage = { {operator = 'Multiply', value = 0.1}, {operator = 'Multiply', value = 0.2} } },
    half = { damage = { {operator = 'Multiply', value = -0.5} } },
    third = { damage = { {operator = 'Multiply', value = -1} } },
    over = { damage = { {operator = 'Add', value = 10}, {operator = 'Override', value = 50}, {operator = 'Add', value = 5} } },
    walker = { damage = { {operator = 'Add', value = 1, carType = 'Walker'} } },
    gun = { damage = { {operator = 'Add', value = 2, def = {'gun', 'cannon'}} } },
  })");
  // A negative factor divides rather than multiplies: -0.5 gives 90 / 1.5 = 60 and -1 gives 90 / 2
  // = 45, so it cannot bring the value to zero. For "over", 7 + 10 is replaced by 50 and the later
  // Add makes 55. The 'Walker' entry counts for kind 2 and not for kind 0.
  const struct {
    const char* def;
    f32 in, out;
    u32 kind;
    const char* item;
  } cases[] = {
      {"twoMul", 100.0f, 130.0f, 0, "cannon"},  // the factors add: 130, not 132
      {"half", 90.0f, 60.0f, 0, "cannon"},
      {"third", 90.0f, 45.0f, 0, "cannon"},
      {"over", 7.0f, 55.0f, 0, "cannon"},  // the override drops what came before it
      {"walker", 7.0f, 7.0f, 0, "cannon"},
      {"walker", 7.0f, 8.0f, 2, "cannon"},
      {"gun", 7.0f, 9.0f, 1, "cannon"},
      {"gun", 7.0f, 7.0f, 1, "rocket"},
      {"over", 7.0f, 7.0f, 3, "cannon"},  // no such vehicle kind
      {"missing", 7.0f, 7.0f, 0, "cannon"},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(Apply(c.def, c.in, c.kind, c.item), c.out) << c.def << " " << c.kind;
}

TEST_F(GameplayModifiers, MalformedPiecesAreLoggedAndLeftOut) {
  LogLines log;
  Load(R"({
    bad = { damage = { {operator = 'None', value = 3}, {value = 4}, {operator = 'Add', value = 1, carType = {'Tank', ''}} },
            health = 5 },
    [''] = { damage = {} },
  })");
  EXPECT_TRUE(log.Has("GameplayModifierDef::LoadDefs: Unknown operator name: 'None'", LOG_ERROR));
  EXPECT_TRUE(log.Has("GameplayModifierDef::LoadDefs: Operator name is missing or empty", LOG_ERROR));
  // Two lines for three entries: a bad or absent operator costs the whole entry, while bad carType
  // names cost just those names.
  EXPECT_EQ(log.Count("GameplayModifierDef::LoadDefs: 'damage': can't read modifier info table."), 2u);
  EXPECT_TRUE(log.Has("GameplayModifierDef::LoadDefs: Invalid carType name: 'Tank'", LOG_ERROR));
  EXPECT_TRUE(log.Has("GameplayModifierDef::LoadDefs: carType name is empty", LOG_ERROR));
  EXPECT_TRUE(log.Has("GameplayModifierDef::LoadDefs: 'health': can't read moidifer table.", LOG_ERROR));
  ASSERT_EQ(GameplayModifierDefs::Count(), 1u);  // the nameless entry is skipped
  // The one good modifier applies to every kind (its only kinds were refused).
  EXPECT_FLOAT_EQ(Apply("bad", 7.0f, 1), 8.0f);
}

TEST_F(GameplayModifiers, TheListIsOrderedByNameHashAndAMissingTableWarns) {
  Load("{ b = {}, a = {}, c = {} }");
  ASSERT_EQ(GameplayModifierDefs::Count(), 3u);
  // The comparison is strict, so the hashes rise from entry to entry and the order does not depend
  // on how the script table is walked.
  for (u32 i = 0; i + 1 < 3; ++i)
    EXPECT_LT(GameplayModifierDefs::At(i)->name.Hash(), GameplayModifierDefs::At(i + 1)->name.Hash());
  // The index is the position after sorting. The script rules keep a player's choice as this index
  // plus one, so the two must agree.
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(GameplayModifierDefs::At(i)->index, static_cast<i32>(i));
  LogLines log;
  // A missing table empties the list as well as warning, so the three earlier definitions are
  // gone.
  Load("nil");
  EXPECT_EQ(GameplayModifierDefs::Count(), 0u);
  EXPECT_TRUE(log.Has("Failed to find global table 'GameplayModifierDef'", LOG_WARNING));
}
}  // namespace
}  // namespace Game_Gameplay_Modes_GameplayModifierDefs_test
