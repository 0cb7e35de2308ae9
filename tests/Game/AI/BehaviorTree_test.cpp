// Behaviour trees: the value types' text forms, loading (every refusal leaves no tree and names its
// cause; hostile files are refused without a trap), macros, bindings and the tick with its
// statuses, the composites and removal while the trees run.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "Core/Math/SharedRandom.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/AI/BehaviorDebugRecorder.h"
#include "Game/AI/BehaviorTestSupport.h"

namespace Game_AI_BehaviorTree_test {
namespace {
using namespace behaviortest;

u32 Bits(f32 f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(BehaviorValueTypes, NamesAndTextForms) {
  EXPECT_EQ(BehaviorValueType::Find("Vec3"), kBehaviorVec3);
  EXPECT_EQ(BehaviorValueType::Find("vec3"), kBehaviorNoType);
  EXPECT_EQ(BehaviorValueType::Find(""), kBehaviorNoType);
  EXPECT_STREQ(BehaviorValueType::NameOf(7), "none");
  EXPECT_STREQ(BehaviorValueType::NameOf(9), "INVALID");

  struct BoolRow {
    const char* text;
    bool value;
  };
  for (const BoolRow& r : {BoolRow{"YES", true}, {"True", true}, {"1", true}, {"on", false}, {"0", false}, {"", false}}) {
    bool v = !r.value;
    BehaviorValueType::Get(kBehaviorBool)->Parse(&v, r.text);
    EXPECT_EQ(v, r.value) << r.text;
  }
  XmlDocument doc;
  XmlNode root = doc.CreateRoot("V");
  XmlAttribute a = root.AppendAttribute("value");
  const f32 one = 1.0f;
  BehaviorValueType::Get(kBehaviorFloat)->WriteText(&one, a);
  EXPECT_STREQ(a.Value(), "3f800000");
  f32 back = 0;
  BehaviorValueType::Get(kBehaviorFloat)->Parse(&back, "3f800000");
  EXPECT_EQ(back, 1.0f);
  const Vec3 v(1.0f, 0.0f, -2.0f);
  BehaviorValueType::Get(kBehaviorVec3)->WriteText(&v, a);
  EXPECT_STREQ(a.Value(), "3f800000 0 c0000000");
  Vec3 w(9, 9, 9);
  BehaviorValueType::Get(kBehaviorVec3)->Parse(&w, "3f000000");
  EXPECT_EQ(Bits(w.x), Bits(0.5f));
  EXPECT_EQ(w.y, 0.0f);
  u32 u = 0;
  i32 i = 0;
  BehaviorValueType::Get(kBehaviorUInt)->Parse(&u, "010");
  BehaviorValueType::Get(kBehaviorInt)->Parse(&i, "010");
  EXPECT_EQ(u, 8u);
  EXPECT_EQ(i, 10);
  BehaviorString s;
  BehaviorValueType::Get(kBehaviorString)->Parse(&s, "0123456789012345678901234567890123456789");
  EXPECT_EQ(s.length, 32u);
  EXPECT_STREQ(s.text, "01234567890123456789012345678901");
  EXPECT_FALSE(BehaviorValueType::Get(kBehaviorEntity)->CanBeConstant());
  EXPECT_DEATH(BehaviorValueType::Get(kBehaviorEntity)->Parse(&u, "1"), "");
}

TEST(BehaviorMemory, CloneCopiesObjectsAndRefusesOverflow) {
  static int copies = 0, destroys = 0;
  copies = destroys = 0;
  BehaviorMemoryBlock block;
  block.Init(40, 1, 1);
  auto* p = static_cast<u32*>(block.Reserve(4, 4, nullptr, nullptr));
  *p = 7;
  void* q = block.Reserve(16, 16, [](void* to, const void* from) { std::memcpy(to, from, 16), ++copies; },
                          [](void*) { ++destroys; });
  EXPECT_EQ(static_cast<u8*>(q) - block.Data(), 16);
  BehaviorMemoryBlock clone;
  clone.Clone(block);
  EXPECT_EQ(*reinterpret_cast<u32*>(clone.Data()), 7u);
  EXPECT_EQ(copies, 1);
  clone.Destroy();
  EXPECT_EQ(destroys, 1);
  EXPECT_DEATH(block.Reserve(16, 4, nullptr, nullptr), "");
  BehaviorMemoryMeasure m;
  m.Reserve(1, 1, nullptr, nullptr);
  m.Reserve(16, 16, nullptr, nullptr);
  EXPECT_EQ(m.size, 32u);
}

// A float's text is its bits in hex; the plain form and every other one the C library takes give
// the same bits (blanks, a prefix, capitals, more than eight digits, a sign, no digits).
TEST(BehaviorValueTypes, FloatBitsReadAsTheLibraryReadsThem) {
  const char* const texts[] = {"3f800000", "3F800000", " 3f800000", "0x3f800000", "13f800000", "-1",
                               "c0000000", "0",        "",          "zz",         "3f8g",      "ffffffffff"};
  for (const char* text : texts) {
    f32 v = 7.0f;
    BehaviorValueType::Get(kBehaviorFloat)->Parse(&v, text);
    EXPECT_EQ(Bits(v), static_cast<u32>(std::strtoul(text, nullptr, 16))) << text;
  }
}

// An instance's memory lives in room its owner holds and runs the template's own operations: the
// copies on cloning, the destroys once at Destroy, the room left to its owner; a block cloned from it
// takes the same operations as its own.
TEST(BehaviorMemory, CloneIntoRoomRunsTheTemplatesOperations) {
  static int copies = 0, destroys = 0;
  copies = destroys = 0;
  BehaviorMemoryBlock block;
  block.Init(40, 1, 1);
  *static_cast<u32*>(block.Reserve(4, 4, nullptr, nullptr)) = 9;
  block.Reserve(16, 16, [](void* to, const void* from) { std::memcpy(to, from, 16), ++copies; },
                [](void*) { ++destroys; });
  ASSERT_EQ(BehaviorMemoryBlock::RoomFor(block), 48u);
  alignas(16) u8 room[48 + 16];
  std::memset(room, 0xAB, sizeof(room));
  {
    BehaviorMemoryBlock instance;
    instance.CloneInto(block, room);
    EXPECT_EQ(instance.Data(), room);
    EXPECT_EQ(*reinterpret_cast<u32*>(room), 9u);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(instance.DestroyCount(), 1u);
    EXPECT_EQ(room[48], 0xAB);  // nothing past the template's room is written
    BehaviorMemoryBlock copy;
    copy.Clone(instance);
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(copy.CopyCount(), 1u);
    copy.Destroy();
    EXPECT_EQ(destroys, 1);
    EXPECT_DEATH(instance.Reserve(4, 4, nullptr, nullptr), "");
  }
  // Its destructor ran the destroy once more and freed nothing it did not allocate.
  EXPECT_EQ(destroys, 2);
  EXPECT_EQ(block.DestroyCount(), 1u);
}

class BehaviorLoadTest : public BehaviorFixture {
 protected:
  bool Load(const std::string& text, bool macro = false, const char* name = "t") {
    BehaviorTree tree;
    return tree.LoadFromBuffer(StringView(name), macro, text.data(), text.size(), *scheduler);
  }
};

// One refused file per cause: the load fails, says why, and the scheduler keeps no tree.
TEST_F(BehaviorLoadTest, RefusedFilesNameTheirCauseAndLeaveNoTree) {
  struct Row {
    const char* what;
    std::string text;
    const char* message;
  };
  const std::string leaf = "<Node id=\"0\" name=\"Test Leaf\" root=\"true\"/>";
  const Row rows[] = {
      {"not xml", "<Behavior", "Couldn't find `gamedata/behaviors/bad.xml` behavior."},
      {"other root", "<Nope/>", "Couldn't find `gamedata/behaviors/bad.xml` behavior."},
      {"controller", Behavior("<Blackboard controller=\"Nobody\"/>"), "Unknown controller: `Nobody`."},
      {"entry type", Behavior("<Blackboard><Entry key=\"k\" type=\"vec3\"/></Blackboard>"),
       "Blackboard entry: `k` has invalid type."},
      {"node name", Behavior("<Nodes><Node id=\"0\" name=\"Nope\" root=\"true\"/></Nodes>"),
       "Couldn't find node with name: `Nope`."},
      {"lua node", Behavior("<Nodes><Node id=\"0\" lua_node=\"nope\" root=\"true\"/></Nodes>"),
       "Couldn't find lua-node with name: `nope`."},
      {"macro", Behavior("<Nodes><Node id=\"0\" macro=\"nope\" root=\"true\"/></Nodes>"),
       "Couldn't find node with name: `nope`."},
      {"no kind", Behavior("<Nodes><Node id=\"0\" root=\"true\"/></Nodes>"), "Invalid Node in `bad` behavior."},
      {"no root", Behavior("<Nodes>" + leaf.substr(0, leaf.size() - 14) + "/></Nodes>"), "Root node is not defined."},
      {"proxy", Behavior("<Nodes>" + leaf + "</Nodes><Proxies><Proxy id=\"0\" name=\"Nope\" template=\"float\"/></Proxies>"),
       "Couldn't find proxy with name: `Nope` and template type: `float`."},
      {"value entry", Behavior("<Nodes>" + leaf + "</Nodes><Values><Value blackboard=\"x\" value=\"1\"/></Values>"),
       "Couldn't find blackboard entry: `x`. Behavior: `bad`"},
      {"value pin", Behavior("<Nodes>" + leaf + "</Nodes><Values><Value node=\"0\" input=\"nope\" value=\"1\"/></Values>"),
       "Couldn't find node[0] property: `nope`."},
      {"no source", Behavior("<Nodes>" + leaf + "</Nodes><Properties><Property to_node=\"0\" to_input=\"id\"/></Properties>"),
       "Output field is not specified."},
      {"no target",
       Behavior("<Blackboard><Entry key=\"k\" type=\"uint32_t\"/></Blackboard><Nodes>" + leaf +
                "</Nodes><Properties><Property from_blackboard=\"k\"/></Properties>"),
       "Input field is not specified."},
      {"target pin",
       Behavior("<Blackboard><Entry key=\"k\" type=\"uint32_t\"/></Blackboard><Nodes>" + leaf +
                "</Nodes><Properties><Property from_blackboard=\"k\" to_node=\"0\" to_input=\"nope\"/></Properties>"),
       "Couldn't find property `Test Leaf[0]::nope`."},
      // Hostile files: every one would have read or written outside its memory, or never ended.
      {"child index", Behavior("<Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"7\"/></Node></Nodes>"),
       "names child 7"},
      {"decorator index", Behavior("<Nodes><Node id=\"0\" name=\"Inverse\" root=\"true\" child=\"4000000000\"/></Nodes>"),
       "names child 4000000000"},
      {"self child", Behavior("<Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"0\"/></Node></Nodes>"),
       "can't be a child"},
      {"loop",
       Behavior("<Nodes><Node id=\"0\" name=\"Inverse\" root=\"true\" child=\"1\"/><Node id=\"1\" name=\"Inverse\" "
                "child=\"2\"/><Node id=\"2\" name=\"Inverse\" child=\"1\"/></Nodes>"),
       "two parents"},
      {"cycle without root parent",
       Behavior("<Nodes>" + leaf + "<Node id=\"1\" name=\"Inverse\" child=\"2\"/><Node id=\"2\" name=\"Inverse\" "
                "child=\"1\"/></Nodes>"),
       "its own descendant"},
      {"two parents",
       Behavior("<Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"1\"/><Child id=\"1\"/></Node>" +
                Leaf(1) + "</Nodes>"),
       "two parents"},
      {"init as child",
       Behavior("<Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"1\"/></Node><Node id=\"1\" "
                "name=\"Test Leaf\" init=\"true\"/></Nodes>"),
       "can't be a child"},
      {"proxy loop",
       Behavior("<Nodes>" + leaf + "</Nodes><Proxies><Proxy id=\"0\" name=\"Test Add\"/><Proxy id=\"1\" name=\"Test "
                "Add\"/></Proxies><Properties><Property from_proxy_output=\"0\" to_proxy=\"1\" to_input=\"a\"/>"
                "<Property from_proxy_output=\"1\" to_proxy=\"0\" to_input=\"a\"/></Properties>"),
       "depends on its own output"},
      {"proxy index", Behavior("<Nodes>" + leaf + "</Nodes><Properties><Property from_proxy_output=\"3\" to_node=\"0\" to_input=\"id\"/></Properties>"),
       "proxy[3] doesn't exist"},
      {"value on entity",
       Behavior("<Blackboard><Entry key=\"e\" type=\"Entity\"/></Blackboard><Nodes>" + leaf +
                "</Nodes><Values><Value blackboard=\"e\" value=\"5\"/></Values>"),
       "a value of type `Entity` can't be given"},
      {"value on output",
       Behavior("<Nodes><Node id=\"0\" name=\"Set Value\" template=\"float\" root=\"true\"/></Nodes><Values><Value "
                "node=\"0\" input=\"output\" value=\"3f800000\"/></Values>"),
       "pin `output` can't hold a value"},
      {"value on bound pin",
       Behavior("<Nodes><Node id=\"0\" name=\"Condition\" root=\"true\"/></Nodes><Values><Value node=\"0\" "
                "input=\"value\" value=\"1\"/></Values>"),
       "pin `value` can't hold a value"},
      {"type mismatch",
       Behavior("<Blackboard><Entry key=\"v\" type=\"Vec3\"/></Blackboard><Nodes>" + leaf +
                "</Nodes><Properties><Property from_blackboard=\"v\" to_node=\"0\" to_input=\"id\"/></Properties>"),
       "is `uint32_t`, but `v` gives `Vec3`"},
      // The value a macro's output keeps for its open slot is no index a file may give.
      {"open slot index",
       Behavior("<Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"4294967294\"/></Node></Nodes>"),
       "names child 4294967294"},
      {"open slot decorator", Behavior("<Nodes><Node id=\"0\" name=\"Inverse\" root=\"true\" child=\"0xfffffffe\"/></Nodes>"),
       "names child 4294967294"},
  };
  for (const Row& r : rows) {
    log.lines.clear();
    BehaviorTree tree;
    EXPECT_FALSE(tree.LoadFromBuffer(StringView("bad"), false, r.text.data(), r.text.size(), *scheduler)) << r.what;
    EXPECT_EQ(log.Count(r.message), 1) << r.what << ": " << (log.lines.empty() ? "" : log.lines.back().second);
  }
  // Through the scheduler: a refused file keeps no tree and leaves the entity's behaviour as it was.
  Put("good", Behavior("<Nodes>" + leaf + "</Nodes>"));
  Put("bad", rows[15].text);
  BaseEntity* e = Make();
  ASSERT_TRUE(scheduler->SetBehavior("good", *e, nullptr));
  EXPECT_FALSE(scheduler->SetBehavior("bad", *e, nullptr));
  EXPECT_EQ(scheduler->TreeCount(), 1u);
  ASSERT_NE(scheduler->FindInstance(e->Handle()), nullptr);
  EXPECT_STREQ(scheduler->FindInstance(e->Handle())->Tree()->NameText(), "good");
}

TEST_F(BehaviorLoadTest, ParallelAllTakesAtMost31ChildrenAndALevelAtMost32Trees) {
  auto parallel = [](u32 n) {
    std::string nodes = "<Node id=\"0\" name=\"Parallel [All]\" root=\"true\">";
    for (u32 i = 1; i <= n; ++i) nodes += "<Child id=\"" + std::to_string(i) + "\"/>";
    nodes += "</Node>";
    for (u32 i = 1; i <= n; ++i) nodes += Leaf(i);
    return Behavior("<Nodes>" + nodes + "</Nodes>");
  };
  EXPECT_TRUE(Load(parallel(31)));
  EXPECT_FALSE(Load(parallel(32)));
  EXPECT_EQ(log.Count("at most 31 run together"), 1);

  BaseEntity* e = Make();
  for (u32 i = 0; i < 33; ++i) Put("b" + std::to_string(i), Behavior("<Nodes>" + Leaf(0, "root=\"true\"") + "</Nodes>"));
  for (u32 i = 0; i < 32; ++i) EXPECT_TRUE(scheduler->SetBehavior(("b" + std::to_string(i)).c_str(), *e, nullptr));
  EXPECT_FALSE(scheduler->SetBehavior("b32", *e, nullptr));
  EXPECT_EQ(log.Count("a level holds at most 32"), 1);
}

TEST_F(BehaviorLoadTest, MemoryPastSixteenBitOffsetsIsRefused) {
  std::string entries = "<Blackboard>";
  for (u32 i = 0; i < 1700; ++i) entries += "<Entry key=\"s" + std::to_string(i) + "\" type=\"String\"/>";
  entries += "</Blackboard>";
  EXPECT_FALSE(Load(Behavior(entries + "<Nodes>" + Leaf(0, "root=\"true\"") + "</Nodes>")));
  EXPECT_EQ(log.Count("at most 65535 each"), 1);
}

TEST_F(BehaviorLoadTest, EdgeCasesOfTheFile) {
  // No nodes: loads, with no root.
  BehaviorTree empty;
  const std::string none = Behavior("");
  ASSERT_TRUE(empty.LoadFromBuffer(StringView("e"), false, none.data(), none.size(), *scheduler));
  EXPECT_EQ(empty.RootNode(), nullptr);
  // The later root wins; `name` beats `lua_node`; an unknown template picks the untyped variant.
  BehaviorTree two;
  const std::string t = Behavior("<Nodes>" + Leaf(0, "root=\"true\" lua_node=\"x\"") + Leaf(1, "root=\"true\" template=\"nope\"") + "</Nodes>");
  ASSERT_TRUE(two.LoadFromBuffer(StringView("two"), false, t.data(), t.size(), *scheduler));
  EXPECT_EQ(two.RootNode(), two.NodeAt(two.NodeOffsets()[1]));
  EXPECT_EQ(two.RootNode()->nodeId, 1u);
  // "template" naming an unknown type selects the untyped variant, and fails where there is none.
  EXPECT_FALSE(Load(Behavior("<Nodes><Node id=\"0\" name=\"Set Value\" template=\"nope\" root=\"true\"/></Nodes>")));
}

class BehaviorRunTest : public BehaviorFixture {};

TEST_F(BehaviorRunTest, TickTable) {
  struct Row {
    const char* what;
    std::vector<u8> answers;  // of leaf 1 (the root)
    u32 frames;
    const char* events;
  };
  const Row rows[] = {
      {"success runs every frame", {kBehaviorSuccess}, 3, "run 1,run 1,run 1"},
      {"running runs again", {kBehaviorRunning, kBehaviorRunning, kBehaviorSuccess}, 3, "run 1,run 1,run 1"},
      {"stop halts for good", {kBehaviorStop}, 3, "run 1"},
      {"suspend halts for good", {kBehaviorSuspend}, 3, "run 1"},
      {"an unknown status waits", {9, kBehaviorSuccess}, 2, "run 1,run 1"},
  };
  for (const Row& r : rows) {
    scheduler->ShutdownLevel();
    Events().clear();
    Answers().clear();
    Put("tick", Behavior("<Nodes>" + Leaf(0, "root=\"true\"") + "</Nodes><Values>" + LeafId(0, 1) + "</Values>"));
    for (u8 a : r.answers) Answers()[1].push_back(a);
    BaseEntity* e = Make();
    ASSERT_TRUE(scheduler->SetBehavior("tick", *e, nullptr)) << r.what;
    for (u32 f = 0; f < r.frames; ++f) Frame();
    EXPECT_EQ(Joined(), r.events) << r.what;
    scheduler->RemoveBehavior(*e);
  }
}

TEST_F(BehaviorRunTest, InitRunsFirstThenTheRootFromTheNextFrame) {
  Put("init", Behavior("<Nodes>" + Leaf(0, "root=\"true\"") + Leaf(1, "init=\"true\"") + "</Nodes><Values>" +
                       LeafId(0, 1) + LeafId(1, 2) + "</Values>"));
  BaseEntity* e = Make();
  ASSERT_TRUE(scheduler->SetBehavior("init", *e, nullptr));
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(Joined(), "run 2,run 1,run 1");
}

TEST_F(BehaviorRunTest, ARunningRecorderSeesTheSameRunAsNone) {
  // Selector(Condition(go) -> leaf 2, Sequence(Inverse(Always False), Wait 0.25, leaf 7, PeriodTimer
  // 0.5)): the flow nodes the tick runs by their codes, and the recorder's own path, frame by frame.
  const std::string tree =
      Behavior("<Blackboard><Entry key=\"go\" type=\"bool\" access_write=\"true\"/></Blackboard><Nodes>"
               "<Node id=\"0\" name=\"Selector\" root=\"true\"><Child id=\"1\"/><Child id=\"3\"/></Node>"
               "<Node id=\"1\" name=\"Condition\" child=\"2\"/>" +
               Leaf(2) +
               "<Node id=\"3\" name=\"Sequence\"><Child id=\"4\"/><Child id=\"6\"/><Child id=\"7\"/><Child "
               "id=\"8\"/></Node><Node id=\"4\" name=\"Inverse\" child=\"5\"/><Node id=\"5\" name=\"Always "
               "False\"/><Node id=\"6\" name=\"Wait\"/>" +
               Leaf(7) + "<Node id=\"8\" name=\"PeriodTimer\"/></Nodes><Values>" + LeafId(2, 2) + LeafId(7, 7) +
               "<Value node=\"6\" input=\"Time\" value=\"3e800000\"/><Value node=\"8\" input=\"Time\" "
               "value=\"3f000000\"/></Values><Properties><Property from_blackboard=\"go\" to_node=\"1\" "
               "to_input=\"value\"/></Properties>");
  auto run = [&](bool recorded, std::vector<size_t>* recordsPerFrame) {
    scheduler->ShutdownLevel();
    Events().clear();
    Answers().clear();
    Answers()[7] = {kBehaviorRunning, kBehaviorSuccess};
    g_FrameTimer.gameTime = 0.0;
    Put("rec", tree);
    BaseEntity* e = Make();
    BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("rec", *e, nullptr);
    EXPECT_NE(instance, nullptr);
    if (!instance) return std::vector<std::string>();
    BehaviorDebugRecorder* recorder = recorded ? new BehaviorDebugRecorder(&instance->Memory()) : nullptr;
    instance->SetRecorder(recorder);
    std::vector<std::string> frames;
    const bool go = true;
    for (u32 f = 0; f < 14; ++f) {
      if (f == 9) {
        EXPECT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorBool, "go", &go));
      }
      Frame();
      frames.push_back(Joined());
      if (recordsPerFrame) recordsPerFrame->push_back(recorder->Records().Size());
    }
    scheduler->RemoveBehavior(*e);
    return frames;
  };
  const std::vector<std::string> plain = run(false, nullptr);
  std::vector<size_t> records;
  const std::vector<std::string> recorded = run(true, &records);
  EXPECT_EQ(plain, recorded);
  ASSERT_EQ(plain.size(), 14u);
  // Leaf 7 after the wait (running, then done), the timer holds the next pass until the period ends;
  // once `go` holds, the condition's branch runs every frame.
  EXPECT_EQ(plain[3], "run 7");
  EXPECT_EQ(plain[8], "run 7,run 7,run 7");
  EXPECT_EQ(plain.back(), "run 7,run 7,run 7,run 2,run 2,run 2");
  for (size_t n : records) EXPECT_GT(n, 0u);
}

TEST_F(BehaviorRunTest, ResultsPassedUpThroughFlowNodesAsTheRecorderSeesThem) {
  // (Node ids are the nodes' places in the file.) The plain tick passes a result up through the flow
  // nodes that only hand it on; the recorder's tick asks every parent in turn. Both must run the same leaves, frame by frame, whatever the
  // flow above the leaves: nested rewrites, a Sequence or Selector ending on its last child, a
  // parent of another kind (Parallel [All], Repeat) above such a chain.
  struct Row {
    const char* what;
    std::string nodes;
    std::map<u32, std::deque<u8>> answers;
  };
  auto seq = [](u32 id, std::initializer_list<u32> children, const char* name = "Sequence") {
    std::string n = "<Node id=\"" + std::to_string(id) + "\" name=\"" + name + "\"" + (id == 0 ? " root=\"true\"" : "") + ">";
    for (u32 c : children) n += "<Child id=\"" + std::to_string(c) + "\"/>";
    return n + "</Node>";
  };
  auto deco = [](u32 id, const char* name, u32 child) {
    return "<Node id=\"" + std::to_string(id) + "\" name=\"" + name + "\" child=\"" + std::to_string(child) + "\"" +
           (id == 0 ? " root=\"true\"" : "") + "/>";
  };
  const Row rows[] = {
      {"rewrites that decide whether a sequence goes on",
       seq(0, {1, 3, 8}) + deco(1, "Inverse", 2) + Leaf(2) + seq(3, {4, 6}, "Selector") + deco(4, "Always False", 5) +
           Leaf(5) + deco(6, "Inverse", 7) + Leaf(7) + Leaf(8),
       {{2, {kBehaviorFailure, kBehaviorSuccess, kBehaviorFailure}}, {5, {kBehaviorRunning, kBehaviorSuccess}},
        {7, {kBehaviorSuccess, kBehaviorFailure}}, {8, {kBehaviorSuccess}}}},
      {"a parallel whose result decides, above chains that end on their last child",
       seq(0, {1, 10}) + seq(1, {2, 6}, "Parallel [All]") + deco(2, "Inverse", 3) + seq(3, {4, 5}) + Leaf(4) +
           Leaf(5) + seq(6, {7, 9}, "Selector") + deco(7, "Always False", 8) + Leaf(8) + Leaf(9) + Leaf(10),
       {{4, {kBehaviorSuccess, kBehaviorFailure, kBehaviorSuccess}}, {5, {kBehaviorRunning, kBehaviorSuccess, kBehaviorFailure}},
        {8, {kBehaviorRunning, kBehaviorSuccess}}, {9, {kBehaviorFailure, kBehaviorSuccess}}, {10, {kBehaviorSuccess}}}},
      {"a repeat above a sequence",
       seq(0, {1, 6}) + deco(1, "Repeat", 2) + seq(2, {3, 4}) + Leaf(3) + deco(4, "Always True", 5) + Leaf(5) + Leaf(6),
       {{3, {kBehaviorSuccess, kBehaviorRunning, kBehaviorFailure, kBehaviorSuccess}}, {5, {kBehaviorFailure}},
        {6, {kBehaviorSuccess}}}},
  };
  for (const Row& r : rows) {
    std::string values;
    for (const auto& [id, _] : r.answers) values += LeafId(id, id);
    const std::string tree = Behavior("<Nodes>" + r.nodes + "</Nodes><Values>" + values +
                                      (r.nodes.find("Repeat") != std::string::npos
                                           ? "<Value node=\"1\" input=\"count\" value=\"3\"/>"
                                           : "") +
                                      "</Values>");
    auto run = [&](bool recorded) {
      scheduler->ShutdownLevel();
      Events().clear();
      Answers() = r.answers;
      g_FrameTimer.gameTime = 0.0;
      Put("flow", tree);
      BaseEntity* e = Make();
      BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("flow", *e, nullptr);
      EXPECT_NE(instance, nullptr) << r.what;
      std::vector<std::string> frames;
      if (!instance) return frames;
      if (recorded) instance->SetRecorder(new BehaviorDebugRecorder(&instance->Memory()));
      for (u32 f = 0; f < 8; ++f) {
        Frame();
        frames.push_back(Joined());
        Events().clear();
      }
      scheduler->RemoveBehavior(*e);
      return frames;
    };
    const std::vector<std::string> plain = run(false);
    EXPECT_EQ(plain, run(true)) << r.what;
    ASSERT_EQ(plain.size(), 8u) << r.what;
    EXPECT_FALSE(plain[0].empty()) << r.what;
  }
}

// The tick keeps, for each child whose result lets its Sequence or Selector go on, the next child to
// start and its kind; the same file reloaded with the children in another order starts them in that
// order, as the recorder's tick (which asks each parent) does.
TEST_F(BehaviorRunTest, AnOrderedParentGoesOnWithTheNextChildOfTheFileAsLoaded) {
  struct Row {
    std::vector<u32> order;  // the root Sequence's children
    const char* events;      // of the first frame
  };
  const Row rows[] = {{{1, 2, 3}, "run 1,run 4,run 3,run 5"},
                      {{3, 1, 2}, "run 3,run 5,run 1,run 4"},
                      {{2, 3, 1}, "run 4,run 3,run 5,run 1"}};
  for (const Row& r : rows) {
    std::string children;
    for (u32 c : r.order) children += "<Child id=\"" + std::to_string(c) + "\"/>";
    // 2: "Always True" over leaf 4; 3: a Selector whose leaf 3 fails, so that it goes on to leaf 5.
    const std::string tree = Behavior(
        "<Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\">" + children + "</Node>" + Leaf(1) +
        "<Node id=\"2\" name=\"Always True\" child=\"4\"/><Node id=\"3\" name=\"Selector\"><Child id=\"6\"/>"
        "<Child id=\"5\"/></Node>" + Leaf(4) + Leaf(5) + Leaf(6) + "</Nodes><Values>" + LeafId(1, 1) + LeafId(4, 4) +
        LeafId(5, 5) + LeafId(6, 3) + "</Values>");
    auto run = [&](bool recorded) {
      scheduler->ShutdownLevel();
      Events().clear();
      Answers().clear();
      Answers()[3].push_back(kBehaviorFailure);
      Put("order", tree);
      BaseEntity* e = Make();
      BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("order", *e, nullptr);
      EXPECT_NE(instance, nullptr);
      std::vector<std::string> frames;
      if (!instance) return frames;
      if (recorded) instance->SetRecorder(new BehaviorDebugRecorder(&instance->Memory()));
      for (u32 f = 0; f < 2; ++f) {
        Frame();
        frames.push_back(Joined());
        Events().clear();
      }
      scheduler->RemoveBehavior(*e);
      return frames;
    };
    const std::vector<std::string> plain = run(false);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0], r.events);
    EXPECT_EQ(plain[1], r.events);
    EXPECT_EQ(plain, run(true));
  }
}

// Random trees of flow nodes, timers, a parallel and a repeat over test leaves with random answers:
// the plain tick (its operation codes and result shortcuts) runs the same leaves, aborts included,
// as the recorder's tick that asks every node in turn, frame by frame, while conditions flip.
TEST_F(BehaviorRunTest, RandomTreesRunAsTheRecordersTickRunsThem) {
  struct Tree {
    std::string text;
    std::map<u32, std::deque<u8>> answers;
    u32 flags = 0;  // bit f: "g<f>" flips in frame f
  };
  auto generate = [](u32 seed) {
    std::mt19937 rng(seed);
    Tree t;
    std::vector<std::string> elements;
    std::string values, props;
    auto pick = [&](u32 n) { return static_cast<u32>(rng() % n); };
    std::function<u32(u32)> node = [&](u32 depth) -> u32 {
      const u32 id = static_cast<u32>(elements.size());
      elements.emplace_back();
      const std::string sid = std::to_string(id);
      const std::string head = "<Node id=\"" + sid + "\" name=\"";
      const std::string root = id == 0 ? "\" root=\"true\"" : "\"";
      const u32 kind = id == 0 ? pick(2) : depth >= 4 ? 6 + pick(3) : pick(11);
      static const char* kComposites[] = {"Sequence", "Selector", "Parallel [All]"};
      static const char* kDecorators[] = {"Condition", "Inverse", "Always True", "Always False", "Repeat"};
      std::string e;
      if (kind <= 1 || kind == 9) {
        const char* name = kComposites[kind == 9 ? 2 : kind];
        std::string children;
        for (u32 i = 0, n = 1 + pick(4); i < n; ++i) children += "<Child id=\"" + std::to_string(node(depth + 1)) + "\"/>";
        e = head + name + root + ">" + children + "</Node>";
      } else if (kind <= 5 || kind == 10) {
        const char* name = kDecorators[kind == 10 ? 4 : kind - 2];
        // A decorator without a child ends at once.
        const bool child = pick(5) != 0;
        e = head + name + root + (child ? " child=\"" + std::to_string(node(depth + 1)) + "\"" : "") + "/>";
        if (kind == 2 && pick(4) != 0)
          props += "<Property from_blackboard=\"g" + std::to_string(pick(3)) + "\" to_node=\"" + sid + "\" to_input=\"value\"/>";
        if (kind == 10) values += "<Value node=\"" + sid + "\" input=\"count\" value=\"" + std::to_string(1 + pick(3)) + "\"/>";
      } else if (kind == 6) {
        static const char* kTimes[] = {"0", "3dcccccd", "3e800000", "3f000000"};
        e = head + (pick(2) ? "Wait" : "PeriodTimer") + root + "/>";
        values += "<Value node=\"" + sid + "\" input=\"Time\" value=\"" + kTimes[pick(4)] + "\"/>";
      } else {
        e = head + "Test Leaf" + root + "/>";
        values += LeafId(id, id);
        std::deque<u8>& a = t.answers[id];
        for (u32 i = 0, n = pick(8); i < n; ++i) a.push_back(static_cast<u8>(pick(3) == 0 ? u32(kBehaviorRunning) : kBehaviorSuccess + pick(2)));
      }
      elements[id] = e;
      return id;
    };
    node(0);
    std::string nodes;
    for (const std::string& e : elements) nodes += e;
    t.text = Behavior("<Blackboard><Entry key=\"g0\" type=\"bool\" access_write=\"true\"/><Entry key=\"g1\" type=\"bool\" "
                      "access_write=\"true\"/><Entry key=\"g2\" type=\"bool\" access_write=\"true\"/></Blackboard><Nodes>" +
                      nodes + "</Nodes><Values>" + values + "</Values><Properties>" + props + "</Properties>");
    t.flags = static_cast<u32>(rng());
    return t;
  };
  bool anyRan = false;
  for (u32 seed = 1; seed <= 60; ++seed) {
    const Tree t = generate(seed);
    auto run = [&](bool recorded) {
      scheduler->ShutdownLevel();
      Events().clear();
      Answers() = t.answers;
      g_FrameTimer.gameTime = 0.0;
      Put("random", t.text);
      BaseEntity* e = Make();
      BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("random", *e, nullptr);
      std::vector<std::string> frames;
      EXPECT_NE(instance, nullptr) << t.text;
      if (!instance) return frames;
      if (recorded) instance->SetRecorder(new BehaviorDebugRecorder(&instance->Memory()));
      bool g[3] = {};
      for (u32 f = 0; f < 30; ++f) {
        if (t.flags & (1u << f)) {
          g[f % 3] = !g[f % 3];
          EXPECT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorBool, ("g" + std::to_string(f % 3)).c_str(), &g[f % 3]));
        }
        Frame(0.1);
        frames.push_back(Joined());
        Events().clear();
      }
      scheduler->RemoveBehavior(*e);
      return frames;
    };
    const std::vector<std::string> plain = run(false);
    const std::vector<std::string> recorded = run(true);
    ASSERT_EQ(plain, recorded) << "seed " << seed << "\n" << t.text;
    for (const std::string& f : plain) anyRan |= !f.empty();
  }
  EXPECT_TRUE(anyRan);
}

TEST_F(BehaviorRunTest, CompositesAndAborts) {
  // Sequence(1, 2, 3) with 2 failing: 3 never runs; the next run starts from 1 again.
  Put("seq", Behavior("<Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"1\"/><Child id=\"2\"/><Child "
                      "id=\"3\"/></Node>" +
                      Leaf(1) + Leaf(2) + Leaf(3) + "</Nodes><Values>" + LeafId(1, 1) + LeafId(2, 2) + LeafId(3, 3) +
                      "</Values>"));
  Answers()[2] = {kBehaviorFailure};
  BaseEntity* e = Make();
  ASSERT_TRUE(scheduler->SetBehavior("seq", *e, nullptr));
  Frame();
  Frame();
  EXPECT_EQ(Joined(), "run 1,run 2,run 1,run 2");

  // Selector: all fail, Failure after the last; Parallel [Any]: the first to finish ends the others.
  Events().clear();
  Answers().clear();
  Put("any", Behavior("<Nodes><Node id=\"0\" name=\"Parallel [Any]\" root=\"true\"><Child id=\"1\"/><Child id=\"2\"/>"
                      "</Node>" + Leaf(1) + Leaf(2) + "</Nodes><Values>" + LeafId(1, 1) + LeafId(2, 2) + "</Values>"));
  Answers()[1] = {kBehaviorRunning, kBehaviorSuccess};
  Answers()[2] = {kBehaviorRunning};
  ASSERT_TRUE(scheduler->SetBehavior("any", *e, nullptr));
  Frame();
  Frame();
  Frame();
  // Frame 3: child 1 succeeds at once, so child 2, still on the stack, is aborted before it runs.
  EXPECT_EQ(Joined(), "run 1,run 2,run 1,abort 2,run 1,abort 2");

  // Parallel [All]: one failure decides, but only once the last child has finished.
  Events().clear();
  Answers().clear();
  Put("all", Behavior("<Nodes><Node id=\"0\" name=\"Inverse\" root=\"true\" child=\"1\"/><Node id=\"1\" "
                      "name=\"Parallel [All]\"><Child id=\"2\"/><Child id=\"3\"/></Node>" +
                      Leaf(2) + Leaf(3) + "</Nodes><Values>" + LeafId(2, 2) + LeafId(3, 3) + "</Values>"));
  Answers()[2] = {kBehaviorFailure};
  Answers()[3] = {kBehaviorRunning, kBehaviorSuccess};
  ASSERT_TRUE(scheduler->SetBehavior("all", *e, nullptr));
  Frame();
  Frame();
  EXPECT_EQ(Joined(), "run 2,run 3,run 3");
}

TEST_F(BehaviorRunTest, RunningLeavesCarryOverInOrderPastTheListsInlineRoom) {
  // Parallel [All] over six leaves: leaf i runs i frames, so the frame's lists hold more entries than
  // they keep inline, shrink frame by frame, and the parallel ends only with the last leaf; the tree
  // then starts again from its root.
  std::string nodes = "<Node id=\"0\" name=\"Parallel [All]\" root=\"true\">";
  std::string values;
  for (u32 i = 1; i <= 6; ++i) nodes += "<Child id=\"" + std::to_string(i) + "\"/>";
  nodes += "</Node>";
  for (u32 i = 1; i <= 6; ++i) {
    nodes += Leaf(i);
    values += LeafId(i, i);
    Answers()[i] = std::deque<u8>(i - 1, kBehaviorRunning);
    Answers()[i].push_back(kBehaviorSuccess);
  }
  Put("wide", Behavior("<Nodes>" + nodes + "</Nodes><Values>" + values + "</Values>"));
  BaseEntity* e = Make();
  ASSERT_TRUE(scheduler->SetBehavior("wide", *e, nullptr));
  const char* frames[] = {"run 1,run 2,run 3,run 4,run 5,run 6", "run 2,run 3,run 4,run 5,run 6",
                          "run 3,run 4,run 5,run 6", "run 4,run 5,run 6", "run 5,run 6", "run 6",
                          "run 1,run 2,run 3,run 4,run 5,run 6"};
  for (const char* expected : frames) {
    Events().clear();
    Frame();
    EXPECT_EQ(Joined(), expected);
  }
  scheduler->RemoveBehavior(*e);
}

TEST_F(BehaviorRunTest, RandomSelectorDrawsFromTheSharedState) {
  Put("rnd", Behavior("<Nodes><Node id=\"0\" name=\"RandomSelector\" root=\"true\"><Child id=\"1\"/><Child id=\"2\"/>"
                      "<Child id=\"3\"/></Node>" +
                      Leaf(1) + Leaf(2) + Leaf(3) + "</Nodes><Values>" + LeafId(1, 0) + LeafId(2, 1) + LeafId(3, 2) +
                      "</Values>"));
  BaseEntity* e = Make();
  ASSERT_TRUE(scheduler->SetBehavior("rnd", *e, nullptr));
  SharedRandom::Seed(1);
  Frame();
  EXPECT_EQ(SharedRandom::State(), 279470273u);
  Frame();
  EXPECT_EQ(SharedRandom::State(), 1196210100u);
  EXPECT_EQ(Joined(), "run 1,run 2");
}

// A restart of the running trees ends a long Wait at once: the next frame starts the root again.
TEST_F(BehaviorRunTest, RestartingTheRunningTreesEndsAnArmedWait) {
  Put("long", Behavior("<Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"1\"/><Child id=\"2\"/></Node>" +
                       Leaf(1) + "<Node id=\"2\" name=\"Wait\"/></Nodes><Values>" + LeafId(1, 1) +
                       "<Value node=\"2\" input=\"Time\" value=\"41200000\"/></Values>"));
  BaseEntity* e = Make();
  ASSERT_NE(scheduler->SetBehaviorInstance("long", *e, nullptr), nullptr);
  Frame();
  Frame();
  EXPECT_EQ(Joined(), "run 1");  // then the 10 s Wait holds the tree
  Events().clear();
  scheduler->ResetRunningTrees();
  Frame();
  EXPECT_EQ(Joined(), "run 1");
}

TEST_F(BehaviorRunTest, RemovalDuringTheTick) {
  // An instance removed by a node earlier in the frame runs no more, this frame either.
  Put("run", Behavior("<Nodes>" + Leaf(0, "root=\"true\"") + "</Nodes><Values>" + LeafId(0, 1) + "</Values>"));
  Put("self", Behavior("<Nodes><Node id=\"0\" name=\"RemoveMyself\" root=\"true\"/></Nodes>"));
  BaseEntity* a = Make("a");
  BaseEntity* b = Make("b");
  ASSERT_TRUE(scheduler->SetBehavior("self", *a, nullptr));
  ASSERT_TRUE(scheduler->SetBehavior("run", *b, nullptr));
  Answers()[1] = {kBehaviorRunning};
  Frame();
  EXPECT_EQ(Joined(), "run 1");
  scheduler->RemoveBehavior(*b);
  EXPECT_EQ(Joined(), "run 1,abort 1");
  Frame();
  EXPECT_EQ(Joined(), "run 1,abort 1");
  EXPECT_EQ(scheduler->InstanceCount(), 1u);  // a's halted instance stays until its entity removes it
  // An entity that went without removing its behaviour: the instance goes, reported once.
  BaseEntity* c = Make("c");
  ASSERT_TRUE(scheduler->SetBehavior("run", *c, nullptr));
  const u32 handle = c->Handle();
  c->Remove();
  Frame();
  Frame();
  EXPECT_EQ(log.Count("which is gone"), 1);
  EXPECT_EQ(scheduler->FindInstance(handle), nullptr);
  // The AI flag off: the lists wait untouched.
  BaseEntity* d = Make("d", false);
  Events().clear();
  ASSERT_TRUE(scheduler->SetBehavior("run", *d, nullptr));
  Frame();
  EXPECT_EQ(Joined(), "");
  d->EnableAiThink(true);
  Frame();
  EXPECT_EQ(Joined(), "run 1");
}

TEST_F(BehaviorRunTest, MacroUsedTwiceIsLoadedOnceAndSplicedTwice) {
  // The macro: Input → Sequence(leaf 10, <what follows the macro node>), output on the sequence.
  Put("m", Macro("<Blackboard><Entry key=\"n\" type=\"uint32_t\" public=\"true\"/></Blackboard><Nodes output_pos=\"0 50\">"
                 "<Node id=\"0\" name=\"Sequence\" input=\"true\" output=\"true\" pos=\"0 0\"><Child id=\"1\"/></Node>"
                 "<Node id=\"1\" name=\"Test Leaf\" pos=\"0 10\"/></Nodes><Values><Value blackboard=\"n\" value=\"10\"/>"
                 "</Values><Properties><Property from_blackboard=\"n\" to_node=\"1\" to_input=\"id\"/></Properties>"));
  Put("use", Behavior("<Blackboard><Entry key=\"k\" type=\"uint32_t\"/></Blackboard><Nodes><Node id=\"0\" "
                      "name=\"Sequence\" root=\"true\"><Child id=\"1\"/><Child id=\"3\"/></Node><Node id=\"1\" macro=\"m\" "
                      "child=\"2\"/>" +
                      Leaf(2) + "<Node id=\"3\" macro=\"m\"/></Nodes><Values><Value blackboard=\"k\" value=\"20\"/>" +
                      LeafId(2, 2) +
                      "</Values><Properties><Property from_blackboard=\"k\" to_node=\"3\" to_input=\"n\"/></Properties>"));
  BaseEntity* e = Make();
  ASSERT_TRUE(scheduler->SetBehavior("use", *e, nullptr));
  EXPECT_EQ(scheduler->MacroCount(), 1u);
  Frame();
  // First use: its leaf (10), then the node hung below the macro node (2); second use: bound to k.
  EXPECT_EQ(Joined(), "run 10,run 2,run 20");
}

// A macro's output sequence runs its children top first, the including tree's child at the output's
// height; positions in whole numbers and in the forms only the library reads order alike.
TEST_F(BehaviorRunTest, MacroOutputChildrenRunByHeight) {
  Put("m", Macro("<Nodes output_pos=\"0 30\"><Node id=\"0\" name=\"Sequence\" input=\"true\" output=\"true\" "
                 "pos=\"0 0\"><Child id=\"1\"/><Child id=\"2\"/><Child id=\"3\"/><Child id=\"4\"/></Node>" +
                 Leaf(1, "pos=\"0 -20\"") + Leaf(2, "pos=\"5 1.5e1\"") + Leaf(3, "pos=\"-3  40\"") +
                 Leaf(4, "pos=\"+1 +35\"") + "</Nodes><Values>" + LeafId(1, 1) + LeafId(2, 2) + LeafId(3, 3) +
                 LeafId(4, 4) + "</Values>"));
  Put("use", Behavior("<Nodes><Node id=\"0\" macro=\"m\" root=\"true\" child=\"1\"/>" + Leaf(1) +
                      "</Nodes><Values>" + LeafId(1, 9) + "</Values>"));
  BaseEntity* e = Make();
  ASSERT_TRUE(scheduler->SetBehavior("use", *e, nullptr));
  Frame();
  EXPECT_EQ(Joined(), "run 1,run 2,run 9,run 4,run 3");
}

// The output node may lie below the input node: what hangs below the macro node follows the
// output's own children, and the rest of the macro goes on from there.
TEST_F(BehaviorRunTest, MacroOutputBelowItsInput) {
  Put("m", Macro("<Nodes output_pos=\"0 30\"><Node id=\"0\" name=\"Sequence\" input=\"true\" pos=\"0 0\"><Child "
                 "id=\"1\"/><Child id=\"2\"/><Child id=\"4\"/></Node>" + Leaf(1, "pos=\"0 10\"") +
                 "<Node id=\"2\" name=\"Sequence\" output=\"true\" pos=\"0 20\"><Child id=\"3\"/></Node>" +
                 Leaf(3, "pos=\"0 25\"") + Leaf(4, "pos=\"0 40\"") + "</Nodes><Values>" + LeafId(1, 1) +
                 LeafId(3, 3) + LeafId(4, 4) + "</Values>"));
  Put("use", Behavior("<Nodes><Node id=\"0\" macro=\"m\" root=\"true\" child=\"1\"/>" + Leaf(1) +
                      "</Nodes><Values>" + LeafId(1, 9) + "</Values>"));
  BaseEntity* e = Make();
  ASSERT_TRUE(scheduler->SetBehavior("use", *e, nullptr));
  Frame();
  EXPECT_EQ(Joined(), "run 1,run 3,run 9,run 4");
  // The input node itself is no one's child.
  Put("bad", Macro("<Nodes><Node id=\"0\" name=\"Sequence\" output=\"true\"><Child id=\"1\"/></Node><Node "
                   "id=\"1\" name=\"Sequence\" input=\"true\"><Child id=\"0\"/></Node></Nodes>"));
  Put("usebad", Behavior("<Nodes><Node id=\"0\" macro=\"bad\" root=\"true\"/></Nodes>"));
  EXPECT_FALSE(scheduler->SetBehavior("usebad", *Make("f"), nullptr));
  EXPECT_EQ(log.Count("node[1] can't be a child"), 1);
}

// A macro whose output is the node of another macro hands on that macro's open slot: what hangs
// below the outer macro's node follows the inner macro's output children.
TEST_F(BehaviorRunTest, MacroOutputThroughAnInnerMacro) {
  Put("inner", Macro("<Nodes output_pos=\"0 30\"><Node id=\"0\" name=\"Sequence\" input=\"true\" output=\"true\" "
                     "pos=\"0 0\"><Child id=\"1\"/></Node>" + Leaf(1, "pos=\"0 10\"") + "</Nodes><Values>" +
                     LeafId(1, 1) + "</Values>"));
  Put("outer", Macro("<Nodes><Node id=\"0\" macro=\"inner\" input=\"true\" output=\"true\"/></Nodes>"));
  Put("use", Behavior("<Nodes><Node id=\"0\" macro=\"outer\" root=\"true\" child=\"1\"/>" + Leaf(1) +
                      "</Nodes><Values>" + LeafId(1, 9) + "</Values>"));
  ASSERT_TRUE(scheduler->SetBehavior("use", *Make(), nullptr));
  Frame();
  EXPECT_EQ(Joined(), "run 1,run 9");
}

// "self" in a macro names the entity of the behaviour that uses it, through any depth of macros.
TEST_F(BehaviorRunTest, MacroReadsTheControlledEntity) {
  Put("guard", Macro("<Blackboard><Entry key=\"pad\" type=\"Vec3\"/></Blackboard><Nodes><Node id=\"0\" "
                     "name=\"Is Entity Valid?\" input=\"true\" child=\"1\"/>" + Leaf(1) + "</Nodes><Values>" +
                     LeafId(1, 5) + "</Values><Properties><Property from_blackboard=\"self\" to_node=\"0\" "
                     "to_input=\"entity\"/></Properties>"));
  Put("wrap", Macro("<Blackboard><Entry key=\"pad\" type=\"Vec3\"/></Blackboard><Nodes><Node id=\"0\" "
                    "macro=\"guard\" input=\"true\"/></Nodes>"));
  Put("use", Behavior("<Blackboard><Entry key=\"pad\" type=\"Vec3\"/></Blackboard><Nodes><Node id=\"0\" "
                      "name=\"Sequence\" root=\"true\"><Child id=\"1\"/><Child id=\"2\"/></Node><Node id=\"1\" "
                      "macro=\"guard\"/><Node id=\"2\" macro=\"wrap\"/></Nodes>"));
  ASSERT_TRUE(scheduler->SetBehavior("use", *Make(), nullptr));
  Frame();
  EXPECT_EQ(Joined(), "run 5,run 5");
}

TEST_F(BehaviorRunTest, MacroThatIncludesItselfIsRefused) {
  Put("loop", Macro("<Nodes><Node id=\"0\" macro=\"loop\" input=\"true\"/></Nodes>"));
  Put("use", Behavior("<Nodes><Node id=\"0\" macro=\"loop\" root=\"true\"/></Nodes>"));
  BaseEntity* e = Make();
  EXPECT_FALSE(scheduler->SetBehavior("use", *e, nullptr));
  EXPECT_EQ(log.Count("includes itself"), 1);
  EXPECT_EQ(scheduler->MacroCount(), 0u);
}

TEST_F(BehaviorRunTest, BindingsProxiesAndSelf) {
  Put("b", Behavior("<Blackboard><Entry key=\"k\" type=\"int32_t\"/><Entry key=\"out\" type=\"int32_t\"/><Entry key=\"me\" "
                    "type=\"Entity\"/></Blackboard><Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"1\"/>"
                    "<Child id=\"2\"/></Node><Node id=\"1\" name=\"Set Value\" template=\"int32_t\"/><Node id=\"2\" "
                    "name=\"Set Value\" template=\"Entity\"/></Nodes><Proxies><Proxy id=\"0\" name=\"Test Add\"/></Proxies>"
                    "<Values><Value blackboard=\"k\" value=\"5\"/><Value proxy=\"0\" input=\"b\" value=\"3\"/></Values>"
                    "<Properties><Property from_blackboard=\"k\" to_proxy=\"0\" to_input=\"a\"/><Property "
                    "from_proxy_output=\"0\" to_node=\"1\" to_input=\"input\"/><Property from_blackboard=\"out\" "
                    "to_node=\"1\" to_input=\"output\"/><Property from_blackboard=\"self\" to_node=\"2\" "
                    "to_input=\"input\"/><Property from_blackboard=\"me\" to_node=\"2\" to_input=\"output\"/>"
                    "<Property from_blackboard=\"self\" to_node=\"2\" to_input=\"output\"/></Properties>"));
  BaseEntity* e = Make();
  BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("b", *e, nullptr);
  ASSERT_NE(instance, nullptr);
  // The controlled entity's word can't be an output: that binding is reported and left out.
  EXPECT_EQ(log.Count("destination pin `output` is mutable, but source blackboard entry `self` is not"), 1);
  Frame();
  const BehaviorTree& tree = *instance->Tree();
  const u8* memory = instance->Memory().Data();
  i32 out = 0;
  u32 me = 0;
  std::memcpy(&out, memory + tree.Entries()[1].valueOffset, 4);
  std::memcpy(&me, memory + tree.Entries()[2].valueOffset, 4);
  EXPECT_EQ(out, 8);
  EXPECT_EQ(me, e->Handle());
  EXPECT_EQ(instance->EntityHandle(), e->Handle());
}

TEST_F(BehaviorRunTest, ControllersAttachTheirDataAndTheirPropertiesComeFirst) {
  // "speed" is a controller property and an entry: the property wins, for values and bindings, and
  // is refused to named access.
  Put("c", Behavior("<Blackboard controller=\"Test Controller\"><Entry key=\"speed\" type=\"float\" "
                    "access_read=\"true\" access_write=\"true\"/></Blackboard><Nodes>" +
                    Leaf(0, "root=\"true\"") + "</Nodes><Values><Value blackboard=\"speed\" value=\"40000000\"/>"
                    "</Values>"));
  BaseEntity* e = Make();
  BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("c", *e, nullptr);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(ControllerCalls()[0], 1);
  ASSERT_NE(instance->Controller(), nullptr);
  EXPECT_EQ(scheduler->BehaviorController(e->Handle()), instance->Controller());
  f32 speed = 0;
  std::memcpy(&speed, reinterpret_cast<const u8*>(instance->Controller()) + BehaviorControllerRegistry::Get(2)
                                                                               .Find("Test Controller")
                                                                               ->entries->At(0)
                                                                               .offset,
              4);
  EXPECT_EQ(speed, 2.0f);
  f32 out = 0;
  const f32 one = 1.0f;
  EXPECT_FALSE(GetEntityBlackboardValue(*instance, kBehaviorFloat, "speed", &out));
  EXPECT_FALSE(SetEntityBlackboardValue(*instance, kBehaviorFloat, "speed", &one));
  scheduler->RemoveBehavior(*e);
  EXPECT_EQ(ControllerCalls()[1], 1);

  // A controller of another entity class: refused with the entity's class first.
  Put("dv", Behavior("<Blackboard controller=\"Test Dv Controller\"/><Nodes>" + Leaf(0, "root=\"true\"") + "</Nodes>"));
  EXPECT_FALSE(scheduler->SetBehavior("dv", *e, nullptr));
  EXPECT_EQ(log.Count("BehaviorTree::CreateInstance: Incompatible controller type: expected `BaseEntity` got `Test Dv "
                      "Controller`."),
            1);
}

}  // namespace
}  // namespace Game_AI_BehaviorTree_test
