// The behaviour-tree tests' level: an entity world of base entities, the script system, a mounted
// temporary data folder for behaviour files, an installed scheduler, a hand-stepped game clock and
// the log lines printed. Two test node types are registered: "Test Leaf" (a leaf that records each
// run and abort by its "id" pin and answers the statuses queued for that id, Success when none) and
// the proxy "Test Add" (int "a" + int "b"; no value when "a" has none).
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/AI/BehaviorTreeScheduler.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace behaviortest {

// What the test nodes saw: "run <id>" and "abort <id>" in order.
inline std::vector<std::string>& Events() {
  static std::vector<std::string> s_events;
  return s_events;
}
inline std::map<u32, std::deque<u8>>& Answers() {
  static std::map<u32, std::deque<u8>> s_answers;
  return s_answers;
}
// Attaches and detaches of the test controllers.
inline int* ControllerCalls() {
  static int s_calls[2];
  return s_calls;
}
inline std::string Joined() {
  std::string out;
  for (const std::string& e : Events()) out += (out.empty() ? "" : ",") + e;
  return out;
}

struct Lines final : ILogListener {
  void Write(u32 level, const char*, int, const char* text) override { lines.push_back({level, text}); }
  int Count(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.second.find(part) != std::string::npos;
    return n;
  }
  std::vector<std::pair<u32, std::string>> lines;
};

// Wraps a Nodes/Blackboard body into a behaviour file.
inline std::string Behavior(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<Behavior>\n" + body + "</Behavior>\n";
}
inline std::string Macro(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<BehaviorMacro>\n" + body + "</BehaviorMacro>\n";
}
// A leaf node element with its id pin given as a value.
inline std::string Leaf(u32 index, const char* extra = "") {
  return "<Node id=\"" + std::to_string(index) + "\" name=\"Test Leaf\" " + extra + "/>\n";
}
inline std::string LeafId(u32 index, u32 id) {
  return "<Value node=\"" + std::to_string(index) + "\" input=\"id\" value=\"" + std::to_string(id) + "\"/>\n";
}

class BehaviorFixture : public testing::Test {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) {
      CmdStringList::Clear();
      CmdSystem::Init();
    }
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("behavior_fixture_def"));
    world.Init(nullptr, nullptr);
    ASSERT_TRUE(ScriptSystem::Create());
    dir.Put("data/datasources.txt", "* .\n");
    ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
    LogDispatcher::AddListener(&log, LOG_ALL);
    Events().clear();
    Answers().clear();
    ControllerCalls()[0] = ControllerCalls()[1] = 0;
    g_FrameTimer.gameTime = 0.0;
    scheduler = std::make_unique<BehaviorTreeScheduler>();
    BehaviorScheduler::Set(scheduler.get());
  }
  void TearDown() override {
    for (u32 h : handles) scheduler->RemoveBehavior(h);
    scheduler.reset();
    BehaviorScheduler::Set(nullptr);
    LogDispatcher::RemoveListener(&log);
    world.Shutdown();
    ScriptSystem::Shutdown();
    FileSystem::UnmountAll();
    EntitySystem::Shutdown();
  }
  void Put(const std::string& name, const std::string& text) { dir.Put("data/gamedata/behaviors/" + name + ".xml", text); }
  BaseEntity* Make(const char* name = "bot", bool think = true) {
    EngineEntity* e = world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), NameTable::Intern(StringView(name)),
                                                     3, nullptr, Transform::Identity(), 0, nullptr, false);
    auto* b = static_cast<BaseEntity*>(e);
    b->EnableAiThink(think);
    handles.push_back(e->Handle());
    return b;
  }
  // One frame: the clock moves on by `dt`, then the scheduler's update.
  void Frame(f64 dt = 0.1) {
    g_FrameTimer.gameTime += dt;
    scheduler->Update();
  }
  bool RunLua(const char* text) { return ScriptSystem::Get()->RunScriptChunk(text, StringView("test"), true); }

  EntityDef def;
  EntityWorld world;
  TempDir dir;
  Lines log;
  std::unique_ptr<BehaviorTreeScheduler> scheduler;
  std::vector<u32> handles;
};

}  // namespace behaviortest
