// The behaviour trees' run figures: the kind each registered node type counts under, and the counts a
// running tree leaves (task nodes as they start, function nodes as they are evaluated), none while
// counting is off.
#include <cstring>
#include <string>

#include "Game/AI/BehaviorRunFigures.h"
#include "Game/AI/BehaviorTestSupport.h"

namespace Game_AI_BehaviorRunFigures_test {
namespace {
using namespace behaviortest;
namespace F = BehaviorRunFigures;

TEST(BehaviorRunFigures, KindsByRegisteredType) {
  struct Row {
    u32 registry;
    const char* name;
    u8 templateType;
    F::Kind kind;
  };
  const u32 T = BehaviorControllerRegistry::kTaskNodes, P = BehaviorControllerRegistry::kFunctionNodes;
  for (const Row& r : {Row{T, "Sequence", kBehaviorNoType, F::kComposite}, Row{T, "Parallel [Any]", kBehaviorNoType, F::kComposite},
                       Row{T, "Condition", kBehaviorNoType, F::kDecorator}, Row{T, "Repeat While", kBehaviorNoType, F::kDecorator},
                       Row{T, "Wait", kBehaviorNoType, F::kTask}, Row{T, "Set Value", kBehaviorInt, F::kTask},
                       Row{P, "Operator: Add", kBehaviorInt, F::kOperator}, Row{P, "Operator: Less", kBehaviorFloat, F::kOperator},
                       Row{P, "Get Position", kBehaviorNoType, F::kQuery}, Row{P, "Get Game Time", kBehaviorNoType, F::kQuery}}) {
    const BehaviorControllerRecord* record = BehaviorControllerRegistry::Get(r.registry).Find(StringView(r.name), r.templateType);
    ASSERT_NE(record, nullptr) << r.name;
    EXPECT_EQ(F::KindOf(*record, r.registry == P), r.kind) << r.name;
  }
  EXPECT_STREQ(F::KindName(F::kOperator), "operator");
  EXPECT_STREQ(F::KindName(F::kKinds), "?");
}

class RunFigures : public BehaviorFixture {};

F::Totals Minus(const F::Totals& a, const F::Totals& b) {
  F::Totals d;
  for (u32 k = 0; k < F::kKinds; ++k) d.runs[k] = a.runs[k] - b.runs[k];
  return d;
}

TEST_F(RunFigures, CountsWhatATreeRunsByKind) {
  // A Selector over a Condition (count < limit) that raises the count through "Operator: Add", and a
  // "Set Value" that copies the game time once the count is up.
  Put("tally", Behavior(
                   "<Blackboard><Entry key=\"count\" type=\"int32_t\"/><Entry key=\"limit\" type=\"int32_t\"/>"
                   "<Entry key=\"time\" type=\"float\"/></Blackboard>"
                   "<Nodes><Node id=\"0\" name=\"Selector\" root=\"true\"><Child id=\"1\"/><Child id=\"3\"/></Node>"
                   "<Node id=\"1\" name=\"Condition\" child=\"2\"/><Node id=\"2\" name=\"Set Value\" template=\"int32_t\"/>"
                   "<Node id=\"3\" name=\"Set Value\" template=\"float\"/></Nodes>"
                   "<Proxies><Proxy id=\"0\" name=\"Operator: Add\" template=\"int32_t\"/>"
                   "<Proxy id=\"1\" name=\"Operator: Less\" template=\"int32_t\"/><Proxy id=\"2\" name=\"Get Game Time\"/></Proxies>"
                   "<Values><Value proxy=\"0\" input=\"rhs\" value=\"1\"/><Value blackboard=\"limit\" value=\"3\"/></Values>"
                   "<Properties><Property from_blackboard=\"count\" to_proxy=\"0\" to_input=\"lhs\"/>"
                   "<Property from_proxy_output=\"0\" to_node=\"2\" to_input=\"input\"/>"
                   "<Property from_blackboard=\"count\" to_node=\"2\" to_input=\"output\"/>"
                   "<Property from_blackboard=\"count\" to_proxy=\"1\" to_input=\"lhs\"/>"
                   "<Property from_blackboard=\"limit\" to_proxy=\"1\" to_input=\"rhs\"/>"
                   "<Property from_proxy_output=\"1\" to_node=\"1\" to_input=\"value\"/>"
                   "<Property from_proxy_output=\"2\" to_node=\"3\" to_input=\"input\"/>"
                   "<Property from_blackboard=\"time\" to_node=\"3\" to_input=\"output\"/></Properties>"));
  BaseEntity* e = Make();
  BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("tally", *e, nullptr);
  ASSERT_NE(instance, nullptr) << (log.lines.empty() ? "" : log.lines.back().second);

  // Off: the tree runs and nothing is counted.
  F::g_on = false;
  const F::Totals before = F::Sum();
  Frame();
  const F::Totals off = Minus(F::Sum(), before);
  for (u32 k = 0; k < F::kKinds; ++k) EXPECT_EQ(off.runs[k], 0u) << F::KindName(k);

  // On: five more frames. The count was raised once while off; it reaches the limit in two frames,
  // then the time is copied in the other three.
  F::Enable();
  for (int i = 0; i < 5; ++i) Frame();
  F::g_on = false;
  const F::Totals d = Minus(F::Sum(), before);
  EXPECT_EQ(d.runs[F::kComposite], 5u);
  EXPECT_EQ(d.runs[F::kDecorator], 5u);
  EXPECT_EQ(d.runs[F::kTask], 5u);      // two "Set Value" (int), three "Set Value" (float)
  EXPECT_EQ(d.runs[F::kOperator], 7u);  // "Operator: Less" five times, "Operator: Add" twice
  EXPECT_EQ(d.runs[F::kQuery], 3u);     // "Get Game Time"
  EXPECT_EQ(d.runs[F::kLua], 0u);
  i32 count = 0;
  std::memcpy(&count, instance->Memory().Data() + instance->Tree()->Entries()[0].valueOffset, 4);
  EXPECT_EQ(count, 3);

  char types[4096];
  F::ListTypes(types, sizeof types);
  const std::string listed(types);
  for (const char* name : {"Selector:", "Condition:", "Set Value:", "Operator: Add:", "Operator: Less:", "Get Game Time:"})
    EXPECT_NE(listed.find(name), std::string::npos) << name << " in " << listed;
  // A short room is cut, and stays terminated.
  char small[8];
  F::ListTypes(small, sizeof small);
  EXPECT_LT(std::strlen(small), sizeof small);
}

TEST_F(RunFigures, RepeatedTypesLoadAndCountAsEachNodeOfThem) {
  // The loader looks each type up and notes its kind once a load: two "Set Value" templates in turn
  // (int, float, int, float) and two proxies of one type must still be four nodes of their own types,
  // each run and counted.
  Put("repeats", Behavior(
                     "<Blackboard><Entry key=\"a\" type=\"int32_t\"/><Entry key=\"t\" type=\"float\"/>"
                     "<Entry key=\"b\" type=\"int32_t\"/><Entry key=\"u\" type=\"float\"/></Blackboard>"
                     "<Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"1\"/><Child id=\"2\"/>"
                     "<Child id=\"3\"/><Child id=\"4\"/></Node>"
                     "<Node id=\"1\" name=\"Set Value\" template=\"int32_t\"/><Node id=\"2\" name=\"Set Value\" template=\"float\"/>"
                     "<Node id=\"3\" name=\"Set Value\" template=\"int32_t\"/><Node id=\"4\" name=\"Set Value\" template=\"float\"/></Nodes>"
                     "<Proxies><Proxy id=\"0\" name=\"Get Game Time\"/><Proxy id=\"1\" name=\"Get Game Time\"/></Proxies>"
                     "<Values><Value node=\"1\" input=\"input\" value=\"5\"/><Value node=\"3\" input=\"input\" value=\"7\"/></Values>"
                     "<Properties><Property from_blackboard=\"a\" to_node=\"1\" to_input=\"output\"/>"
                     "<Property from_proxy_output=\"0\" to_node=\"2\" to_input=\"input\"/>"
                     "<Property from_blackboard=\"t\" to_node=\"2\" to_input=\"output\"/>"
                     "<Property from_blackboard=\"b\" to_node=\"3\" to_input=\"output\"/>"
                     "<Property from_proxy_output=\"1\" to_node=\"4\" to_input=\"input\"/>"
                     "<Property from_blackboard=\"u\" to_node=\"4\" to_input=\"output\"/></Properties>"));
  BaseEntity* e = Make();
  BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("repeats", *e, nullptr);
  ASSERT_NE(instance, nullptr) << (log.lines.empty() ? "" : log.lines.back().second);
  F::g_on = false;
  const F::Totals before = F::Sum();
  F::Enable();
  Frame();
  F::g_on = false;
  const F::Totals d = Minus(F::Sum(), before);
  EXPECT_EQ(d.runs[F::kComposite], 1u);
  EXPECT_EQ(d.runs[F::kTask], 4u);
  EXPECT_EQ(d.runs[F::kQuery], 2u);
  const u8* memory = instance->Memory().Data();
  const auto& entries = instance->Tree()->Entries();
  ASSERT_EQ(entries.Size(), 4u);
  i32 a = 0, b = 0;
  f32 t = -1.0f, u = -2.0f;
  std::memcpy(&a, memory + entries[0].valueOffset, 4);
  std::memcpy(&t, memory + entries[1].valueOffset, 4);
  std::memcpy(&b, memory + entries[2].valueOffset, 4);
  std::memcpy(&u, memory + entries[3].valueOffset, 4);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(t, u);  // one query type, two nodes, the same frame
}

}  // namespace
}  // namespace Game_AI_BehaviorRunFigures_test
