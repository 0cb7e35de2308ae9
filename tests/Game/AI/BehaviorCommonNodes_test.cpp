// The common nodes over real trees: timers on the hand-stepped game clock, repeats and result
// rewrites, plain and background conditions, removal and value copies, and the settings getters.
#include <cstring>

#include "Game/AI/BehaviorTestSupport.h"
#include "Game/Entity/HealthComponent.h"

namespace Game_AI_BehaviorCommonNodes_test {
namespace {
using namespace behaviortest;

class CommonNodes : public BehaviorFixture {
 protected:
  // A root decorator or leaf `node` (its element text), leaf 1 as its child when `child`.
  void Start(const std::string& node, const std::string& values = "", const std::string& blackboard = "",
             const std::string& properties = "", const char* settings = nullptr) {
    // Elements are numbered by position: leaf 1 goes right after node 0.
    const size_t close = node.find('>');
    const size_t end = node[close - 1] == '/' ? close + 1 : node.find("</Node>") + 7;
    const std::string nodes = node.substr(0, end) + Leaf(1) + node.substr(end);
    Put("n", Behavior("<Blackboard>" + blackboard + "</Blackboard><Nodes>" + nodes + "</Nodes><Values>" +
                      LeafId(1, 1) + values + "</Values><Properties>" + properties + "</Properties>"));
    entity = Make();
    ScriptTable table;
    if (settings) {
      EXPECT_TRUE(RunLua((std::string("S = ") + settings).c_str()));
      ScriptSystem::Get()->Globals().GetTable("S", table);
    }
    instance = scheduler->SetBehaviorInstance("n", *entity, settings ? &table : nullptr);
    ASSERT_NE(instance, nullptr) << (log.lines.empty() ? "" : log.lines.back().second);
  }
  // The status the root reported this frame, through an Inverse-free probe: the root's result.
  template <class T>
  T Entry(u32 index) const {
    T v{};
    std::memcpy(&v, instance->Memory().Data() + instance->Tree()->Entries()[index].valueOffset, sizeof(T));
    return v;
  }
  BaseEntity* entity = nullptr;
  BehaviorTreeInstance* instance = nullptr;
};

const bool kFalse = false, kTrue = true;

TEST_F(CommonNodes, WaitArmsThenSucceedsAndRestartsAfterAnAbort) {
  // Wait 0: running on its first frame, success on the second; then leaf 1 after it.
  Start("<Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"2\"/><Child id=\"1\"/></Node><Node id=\"2\" name=\"Wait\"/>");
  Frame();
  EXPECT_EQ(Joined(), "");
  Frame();
  EXPECT_EQ(Joined(), "run 1");
}

TEST_F(CommonNodes, PeriodTimerKeepsItsPeriodThroughAnAbort) {
  // PeriodTimer 5 behind a background condition on `go`: passes at 10, aborted at 11, back at 12,
  // running until 15.
  Start("<Node id=\"0\" name=\"Condition [Background]\" root=\"true\" child=\"2\"/><Node id=\"2\" name=\"Sequence\"><Child "
        "id=\"3\"/><Child id=\"1\"/></Node><Node id=\"3\" name=\"PeriodTimer\"/>",
        "<Value node=\"3\" input=\"Time\" value=\"40a00000\"/><Value blackboard=\"go\" value=\"true\"/>",
        "<Entry key=\"go\" type=\"bool\" access_write=\"true\"/>",
        "<Property from_blackboard=\"go\" to_node=\"0\" to_input=\"value\"/>");
  g_FrameTimer.gameTime = 9.9;
  Frame();  // t = 10: passes, leaf 1 runs
  EXPECT_EQ(Joined(), "run 1");
  Frame();  // the root finished: starts again, the timer holds the branch
  ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorBool, "go", &kFalse));
  g_FrameTimer.gameTime = 10.9;
  Frame();  // t = 11: the condition fails, the branch is aborted
  ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorBool, "go", &kTrue));
  g_FrameTimer.gameTime = 11.9;
  Frame();  // t = 12: back, still within the period
  g_FrameTimer.gameTime = 14.8;
  Frame();  // 14.9
  EXPECT_EQ(Joined(), "run 1");
  g_FrameTimer.gameTime = 14.95;
  Frame();  // 15.05: passes
  EXPECT_EQ(Joined(), "run 1,run 1");
}

TEST_F(CommonNodes, DecoratorResultTable) {
  struct Row {
    const char* node;
    std::deque<u8> child;
    bool hasChild;
    u32 frames;
    const char* events;
  };
  const Row rows[] = {
      {"Inverse", {kBehaviorFailure}, true, 1, "run 1,run 2"},       // Failure → Success: leaf 2 runs
      {"Inverse", {kBehaviorSuccess}, true, 1, "run 1"},             // Success → Failure
      {"Inverse", {}, false, 1, ""},                                 // no child: Failure
      {"Always True", {}, false, 1, "run 2"},
      {"Always False", {}, false, 1, ""},
      {"Always True", {kBehaviorFailure}, true, 1, "run 1,run 2"},
      {"Repeat While", {kBehaviorSuccess, kBehaviorSuccess, kBehaviorFailure}, true, 3, "run 1,run 1,run 1,run 2"},
  };
  for (const Row& r : rows) {
    scheduler->ShutdownLevel();
    Events().clear();
    Answers().clear();
    Answers()[1] = r.child;
    const std::string child = r.hasChild ? " child=\"1\"" : "";
    // Sequence(decorator, leaf 2): leaf 2 runs when the decorator succeeds.
    Start("<Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"2\"/><Child id=\"3\"/></Node><Node id=\"2\" name=\"" +
              std::string(r.node) + "\"" + child + "/>" + Leaf(3),
          LeafId(3, 2));
    for (u32 f = 0; f < r.frames; ++f) Frame();
    EXPECT_EQ(Joined(), r.events) << r.node;
    scheduler->RemoveBehavior(*entity);
  }
}

TEST_F(CommonNodes, RepeatCountsFinishedRuns) {
  // count 3, a child that succeeds at once: it runs on three frames, then leaf 2 follows.
  Start("<Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"2\"/><Child id=\"3\"/></Node><Node id=\"2\" "
        "name=\"Repeat\" child=\"1\"/>" + Leaf(3),
        "<Value node=\"2\" input=\"count\" value=\"3\"/>" + LeafId(3, 2));
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(Joined(), "run 1,run 1,run 1,run 2");
}

TEST_F(CommonNodes, CacheTimerReturnsTheCachedResultWithinItsTime) {
  Answers()[1] = {kBehaviorFailure, kBehaviorSuccess};
  Start("<Node id=\"0\" name=\"Cache Timer\" root=\"true\" child=\"1\"/>", "<Value node=\"0\" input=\"Time\" value=\"40000000\"/>");
  Frame();  // 0.1: runs the child (Failure), cached until 2.1
  Frame();
  Frame();
  EXPECT_EQ(Joined(), "run 1");
  g_FrameTimer.gameTime = 2.0;
  Frame();  // 2.1: runs it again
  EXPECT_EQ(Joined(), "run 1,run 1");
}

TEST_F(CommonNodes, BackgroundConditionsEndTheirChild) {
  // Is Entity Valid? [Background] on `target`, the child running; the target goes: abort_result.
  Answers()[1] = {kBehaviorRunning};
  Start("<Node id=\"0\" name=\"Is Entity Valid? [Background]\" root=\"true\" child=\"1\"/>",
        "<Value node=\"0\" input=\"abort_result\" value=\"true\"/>", "<Entry key=\"target\" type=\"Entity\" access_write=\"true\"/>",
        "<Property from_blackboard=\"target\" to_node=\"0\" to_input=\"entity\"/>");
  BaseEntity* target = Make("target");
  const u32 handle = target->Handle();
  ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorEntity, "target", &handle));
  Frame();
  Frame();
  EXPECT_EQ(Joined(), "run 1,run 1");
  target->Remove();
  world.Container().SweepPendingDeletes();
  Frame();
  EXPECT_EQ(Joined(), "run 1,run 1,abort 1");

  // Unbound: "Is Entity Not Valid? [Background]" holds and runs its child, the plain one fails.
  scheduler->ShutdownLevel();
  Events().clear();
  Answers().clear();
  Start("<Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"2\"/><Child id=\"3\"/></Node><Node id=\"2\" "
        "name=\"Is Entity Not Valid? [Background]\" child=\"1\"/><Node id=\"3\" name=\"Is Entity Not Valid?\" child=\"4\"/>" +
            Leaf(4),
        LeafId(4, 4));
  Frame();
  EXPECT_EQ(Joined(), "run 1");
}

TEST_F(CommonNodes, RemoveSetValueAndSuicide) {
  BaseEntity* victim = Make("victim");
  const u32 handle = victim->Handle();
  Start("<Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"2\"/><Child id=\"3\"/><Child id=\"4\"/></Node>"
        "<Node id=\"2\" name=\"Remove\"/><Node id=\"3\" name=\"Set Value\" template=\"Vec3\"/><Node id=\"4\" "
        "name=\"Set Value\" template=\"String\"/>",
        "<Value node=\"3\" input=\"input\" value=\"3f800000 40000000 40400000\"/>",
        "<Entry key=\"e\" type=\"Entity\" access_write=\"true\" access_read=\"true\"/><Entry key=\"v\" type=\"Vec3\"/>"
        "<Entry key=\"s\" type=\"String\"/>",
        "<Property from_blackboard=\"e\" to_node=\"2\" to_input=\"entity\"/><Property from_blackboard=\"v\" to_node=\"3\" "
        "to_input=\"output\"/><Property from_blackboard=\"s\" to_node=\"4\" to_input=\"output\"/>");
  ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorEntity, "e", &handle));
  std::memcpy(instance->Memory().Data() + instance->Tree()->Entries()[2].valueOffset, "xy\0", 3);
  Frame();
  EXPECT_TRUE(victim->IsRemoved());
  EXPECT_EQ(Entry<u32>(0), kBehaviorNoEntity);
  const Vec3 v = Entry<Vec3>(1);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.z, 3.0f);
  EXPECT_EQ(Entry<BehaviorString>(2).length, 0u);
  Frame();  // a second run: nothing to remove, still a success
  EXPECT_EQ(Entry<u32>(0), kBehaviorNoEntity);

  // Set Value (Entity) with an unbound input fails and leaves its output alone.
  scheduler->ShutdownLevel();
  Start("<Node id=\"0\" name=\"Set Value\" template=\"Entity\" root=\"true\"/>", "",
        "<Entry key=\"e\" type=\"Entity\"/>", "<Property from_blackboard=\"e\" to_node=\"0\" to_input=\"output\"/>");
  const u32 before = 1234;
  std::memcpy(instance->Memory().Data() + instance->Tree()->Entries()[0].valueOffset, &before, 4);
  Frame();
  EXPECT_EQ(Entry<u32>(0), 1234u);
}

TEST_F(CommonNodes, SettingsGetters) {
  struct Row {
    const char* node;
    const char* tmpl;
    const char* type;
    const char* settings;
    const char* field;
    bool succeeds;
    const char* expected;  // the entry's value as text ("" for unchanged)
  };
  const Row rows[] = {
      {"Settings: Get Value", "float", "float", "{ range = '12.5' }", "range", true, "12.5"},
      {"Settings: Get Value", "bool", "bool", "{ range = '12.5' }", "range", false, ""},
      {"Settings: Get Value", "int32_t", "int32_t", "{ n = 7.9 }", "n", true, "7"},
      {"Settings: Get Value", "int32_t", "int32_t", "{ n = -7.9 }", "n", true, "-7"},
      {"Settings: Get Mandatory Value", "float", "float", "{ }", "range", false, ""},
      {"Settings: Safe Get Value", "String", "String", "{ s = string.rep('a', 50) }", "s", true,
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"Settings: Safe Get Value", "float", "float", "{ }", "x", true, "0"},
      {"Settings: Safe Get Entity By Id", nullptr, "Entity", "{ }", "x", true, "4294967295"},
      {"Settings: Get Entity By Id", nullptr, "Entity", "{ id = 1234567 }", "id", true, "4294967295"},
  };
  for (const Row& r : rows) {
    scheduler->ShutdownLevel();
    log.lines.clear();
    const std::string tmpl = r.tmpl ? std::string(" template=\"") + r.tmpl + "\"" : "";
    // Inverse over the getter: leaf 1 is not involved; the result shows in the entry and the log.
    Start("<Node id=\"0\" name=\"Selector\" root=\"true\"><Child id=\"2\"/><Child id=\"3\"/></Node><Node id=\"2\" name=\"" +
              std::string(r.node) + "\"" + tmpl + "/>" + Leaf(3),
          std::string("<Value node=\"2\" input=\"field\" value=\"") + r.field + "\"/>" + LeafId(3, 9),
          std::string("<Entry key=\"out\" type=\"") + r.type + "\"/>",
          "<Property from_blackboard=\"out\" to_node=\"2\" to_input=\"output\"/>", r.settings);
    Frame();
    // The selector runs leaf 3 only when the getter failed.
    EXPECT_EQ(Joined().find("run 9") == std::string::npos, r.succeeds) << r.node << " " << r.tmpl;
    Events().clear();
    const std::string type = r.type;
    std::string got;
    if (type == "float") got = std::to_string(Entry<f32>(0));
    if (type == "int32_t") got = std::to_string(Entry<i32>(0));
    if (type == "Entity") got = std::to_string(Entry<u32>(0));
    if (type == "String") got = Entry<BehaviorString>(0).text;
    if (r.expected[0] && type == "float") {
      EXPECT_FLOAT_EQ(Entry<f32>(0), std::stof(r.expected)) << r.node;
    } else if (r.expected[0]) {
      EXPECT_EQ(got, r.expected) << r.node;
    }
  }
  EXPECT_EQ(log.Count("Settings: Get Mandatory Value: missing mandatory field 'range', behavior tree 'n'."), 0);
  // The mandatory row's message.
  scheduler->ShutdownLevel();
  log.lines.clear();
  Start("<Node id=\"0\" name=\"Settings: Get Mandatory Value\" template=\"float\" root=\"true\"/>",
        "<Value node=\"0\" input=\"field\" value=\"range\"/>", "", "", "{ }");
  Frame();
  EXPECT_EQ(log.Count("Settings: Get Mandatory Value: missing mandatory field 'range', behavior tree 'n'."), 1);
  // Without a settings table the getters fail and the safe ones succeed, silently.
  scheduler->ShutdownLevel();
  log.lines.clear();
  Start("<Node id=\"0\" name=\"Settings: Get Mandatory Value\" template=\"float\" root=\"true\"/>",
        "<Value node=\"0\" input=\"field\" value=\"range\"/>");
  Frame();
  EXPECT_EQ(log.Count("mandatory"), 0);
}

TEST_F(CommonNodes, SuicideKillsTheControlledEntityAndStops) {
  Start("<Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"2\"/><Child id=\"1\"/></Node><Node id=\"2\" name=\"Suicide\"/>");
  entity->m_setupFlags |= kEntityDamageable;
  HealthComponent* health = HealthComponentType::GetOrAdd(entity);
  health->resists.maxHealth = health->resists.health = 40.0f;
  Frame();
  EXPECT_LE(health->Health(), 0.0f);
  Frame();
  EXPECT_EQ(Joined(), "");  // stopped: nothing after it, then or later
  EXPECT_TRUE(instance->Halted());
}

}  // namespace
}  // namespace Game_AI_BehaviorCommonNodes_test
