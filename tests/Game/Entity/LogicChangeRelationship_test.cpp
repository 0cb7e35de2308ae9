// Level logic changing the relations of two groups through action events.
#include "Game/Entity/LogicChangeRelationship.h"

#include "Core/Utils/Misc/TestLog.h"
#include "DamageFixture.h"
#include "Engine/Entity/ActionEvents.h"

namespace Game_Entity_LogicChangeRelationship_test {
namespace {

// Creates the logic entity in a test world, sends it actions by name and reads the result from the
// relationship table. Logic sets the two group attributes as text, and Fire pushes an event and
// processes it at once, so a test can check the table right after it. Both must come from a world
// that the base fixture has set up.
class LogicRelationship : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    Rtti::RegisterClass(&LogicChangeRelationship::s_class);
    logicDef.classRecord = &LogicChangeRelationship::s_class;
    logicDef.nameId = NameTable::Intern(StringView("logic_relationship"));
  }
  LogicChangeRelationship* Logic(const char* group1, const char* group2) {
    auto* e = static_cast<LogicChangeRelationship*>(world.Container().CreateEntity(
        &logicDef, LogicChangeRelationship::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(e, nullptr);
    // A null leaves the attribute unset, and the entity then reports that group as -1.
    if (group1) {
      EXPECT_TRUE(e->SetAttribute(StringView("group1"), StringView(group1)));
    }
    if (group2) {
      EXPECT_TRUE(e->SetAttribute(StringView("group2"), StringView(group2)));
    }
    return e;
  }
  void Fire(EngineEntity* target, const char* action) {
    world.Container().Events().Push(kNoEntityHandle, kNoEntityHandle, target->Handle(), 0.0f, StringView(action),
                                    StringView(""));
    // The frame counter moves on between the push and the processing. With the delay of 0 the
    // action has arrived by the time Fire returns.
    ++g_FrameTimer.frameCounter;
    ProcessActionEvents(0.1f);
  }
  EntityDef logicDef;
};

TEST_F(LogicRelationship, ActionsSetTheKindOfTheGroupPair) {
  LogicChangeRelationship* logic = Logic("7", "3");
  const struct {
    const char* action;
    // The last row goes back to a kind set earlier, so an action has to replace the kind and not
    // only set it once.
    u8 kind;
  } cases[] = {{"SetEnemies", 2}, {"SetFriends", 0}, {"SetNeutral", 1}, {"SetEnemies", 2}};
  for (const auto& c : cases) {
    Fire(logic, c.action);
    // Read both ways round: a change to the pair (7, 3) has to hold for (3, 7) as well.
    EXPECT_EQ(relations.GetRelationship(3, 7), c.kind) << c.action;
    EXPECT_EQ(relations.GetRelationship(7, 3), c.kind) << c.action;
  }
  EXPECT_EQ(relations.GetRelationship(3, 3), 1) << "no other pair changes";
}

// The game entity's own actions reach the class after its own.
TEST_F(LogicRelationship, TheGameEntitysActionsReachIt) {
  LogicChangeRelationship* logic = Logic("7", "3");
  Fire(logic, "Remove");
  EXPECT_TRUE(logic->IsRemoved());
}

TEST_F(LogicRelationship, AMissingOrOutOfRangeGroupChangesNothing) {
  const struct {
    const char* group1;
    const char* group2;
    const char* line;
  } cases[] = {
      {"4", nullptr, "LogicChangeRelationship: one of group is not specified. Group1: 4, group2: -1"},
      {nullptr, "4", "LogicChangeRelationship: one of group is not specified. Group1: -1, group2: 4"},
      {"65", "4", "LogicChangeRelationship: one of group is not specified. Group1: 65, group2: 4"},
  };
  for (const auto& c : cases) {
    LogicChangeRelationship* logic = Logic(c.group1, c.group2);
    TestLog log;
    Fire(logic, "SetEnemies");
    EXPECT_TRUE(log.Has(LOG_ERROR, c.line)) << c.line;
    // Group 4 appears in each row, so its relation to each group from 0 to 64 must still be the
    // initial 1.
    for (i32 g = 0; g < 65; ++g) EXPECT_EQ(relations.GetRelationship(4, g), 1);
  }
}

TEST_F(LogicRelationship, WithoutATableTheActionIsRefused) {
  LogicChangeRelationship* logic = Logic("1", "2");
  // Taken away only after the entity exists, so Apply has to look at the table at the time of the
  // call.
  RelationshipTable::Install(nullptr);
  TestLog log;
  EXPECT_FALSE(logic->Apply(2));
  EXPECT_TRUE(log.Has(LOG_ERROR, "LogicChangeRelationship: no relationship table for groups 1, 2"));
}

}  // namespace
}  // namespace Game_Entity_LogicChangeRelationship_test
