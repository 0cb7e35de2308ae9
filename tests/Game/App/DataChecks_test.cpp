// The data-check framework over fake tasks: resolving run lists, the frame-driven runs, the full
// validation's summary, the agents' slices, and map-check planning from scene files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/FileSystem/FileSystem.h"
#include "Game/App/DataChecks.h"
#include "Game/App/GameApp.h"
#include "LevelTestSupport.h"

namespace Game_App_DataChecks_test {
namespace {

// Serves as both the output and its stream: GetStream returns the object itself, so the messages
// and the started tasks of a run end up side by side in one place.
struct Recorder final : DataCheckStream, DataCheckOutput {
  std::vector<std::pair<i32, std::string>> lines;
  std::vector<std::string> started;
  void Write(i32 level, const char* text) override { lines.emplace_back(level, text); }
  DataCheckStream& GetStream() override { return *this; }
  void OnTaskStarted(StringView name, StringView params, u32) override {
    started.push_back(std::string(name.sv()) + "(" + std::string(params.sv()) + ")");
  }
};

// Global because a task is a plain function pointer without access to the fixture; SetUp empties
// it for each test.
std::vector<std::string> g_ran;
// The user pointer is the task's own name, as set by Task, so an entry reads name:params, for
// example A:x.
void RecordRun(DataCheckStream&, StringView params, void* user) {
  g_ran.push_back(std::string(static_cast<const char*>(user)) + ":" + std::string(params.sv()));
}
// Writes one error and leaves g_ran alone, so a failing task is missing from the list of tasks
// that ran.
void FailingRun(DataCheckStream& stream, StringView, void* user) {
  stream.Error("%s found a broken record", static_cast<const char*>(user));
}

// The user pointer refers to the caller's text without a copy, so the name has to outlive the
// task. The const_cast only fits it into a void*; both run functions read it back as const.
DataCheckTask Task(const char* name, void (*run)(DataCheckStream&, StringView, void*) = RecordRun) {
  return DataCheckTask{name, "a test task", run, const_cast<char*>(name)};
}

// Stands for the main loop: a run advances only when the frame event is dispatched.
void Frames(u32 n) {
  for (u32 i = 0; i < n; ++i) EventDispatcher::Instance().Dispatch(Event(EVENT_FRAME));
}

class DataChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    // The dispatcher is shared by the whole process. Starting from an empty one keeps earlier
    // subscriptions away and lets the map test count posted events from zero.
    EventDispatcher::Instance().Reset();
    g_ran.clear();
  }
  void TearDown() override {
    // Map checks ask for levels that are not loaded here, so a request still waiting is removed
    // before the next test.
    DropPendingLevelRequest();
    EventDispatcher::Instance().Reset();
  }
};

TEST(DataCheckSlices, AgentsShareTheItems) {
  struct Case {
    u32 n, count, index, begin, end;
  };
  // Each agent gets n / count items and the last one also takes the remainder: 10 over 3 gives 3,
  // 3 and 4. With fewer items than agents the share is 0, so for 2 over 3 the last agent takes
  // both. A count of 0 acts like a single agent.
  const Case cases[] = {{10, 3, 0, 0, 3},  {10, 3, 1, 3, 6}, {10, 3, 2, 6, 10}, {10, 1, 0, 0, 10},
                        {10, 0, 0, 0, 10}, {2, 3, 0, 0, 0},  {2, 3, 2, 0, 2},   {0, 4, 3, 0, 0}};
  for (const Case& c : cases) {
    const DataCheckSlice s = SliceForAgent(c.n, DataCheckDistribution{c.count, c.index});
    EXPECT_EQ(s.begin, c.begin) << c.n << "/" << c.count << "#" << c.index;
    EXPECT_EQ(s.end, c.end) << c.n << "/" << c.count << "#" << c.index;
  }
}

TEST_F(DataChecksTest, RunResolvesAndRunsOnePerFrameInListOrder) {
  DataCheckManager m;
  m.RegisterTask(Task("A"));
  m.RegisterTask(Task("B"));
  Recorder out;
  const DataCheckRunEntry entries[] = {{"A", "x"}, {"Missing1", ""}, {"", ""}, {"B", ""}, {"Missing2", ""}};
  // Names are resolved here, before the first frame, so the errors are already written when the
  // call returns, while A and B wait for their frames.
  ResultFuture f = m.RunTasks(entries, 5, &out);
  ASSERT_FALSE(f.IsReady());
  // Unknown names are reported last entry first; the empty one silently.
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_EQ(out.lines[0], (std::pair<i32, std::string>{2, "Unknown data check: Missing2"}));
  EXPECT_EQ(out.lines[1], (std::pair<i32, std::string>{2, "Unknown data check: Missing1"}));
  // A second run is turned away with PENDING while the first is active; the frames below show the
  // first one going on undisturbed.
  EXPECT_EQ(m.RunTasks(entries, 1, &out).Code(), ErrorCode::PENDING);
  Frames(1);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"A:x"}));
  EXPECT_FALSE(f.IsReady());
  Frames(1);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"A:x", "B:"}));
  EXPECT_EQ(out.started, (std::vector<std::string>{"A(x)", "B()"}));
  // The future is completed in the same frame as the last task, so two tasks take two frames. The
  // unknown names do not change the result code, which stays OK.
  ASSERT_TRUE(f.IsReady());
  EXPECT_EQ(f.Code(), ErrorCode::OK);
  EXPECT_FALSE(m.Running());

  // Nothing registered under any name: done at once.
  const DataCheckRunEntry unknown[] = {{"Nope", ""}};
  EXPECT_EQ(m.RunTasks(unknown, 1, &out).Code(), ErrorCode::OK);
}

TEST_F(DataChecksTest, ResetCancelsTheRun) {
  DataCheckManager m;
  m.RegisterTask(Task("A"));
  const DataCheckRunEntry entries[] = {{"A", ""}};
  ResultFuture f = m.RunTasks(entries, 1);
  // Reset completes the waiting future with the cancelled code, so a caller is not left pending.
  // The frames afterwards show that the task no longer runs.
  m.Reset();
  ASSERT_TRUE(f.IsReady());
  EXPECT_EQ(f.Code(), ErrorCode::OPERATION_CANCELLED);
  Frames(2);
  EXPECT_TRUE(g_ran.empty());
}

TEST_F(DataChecksTest, RegularRunsAtOnceAndLogRegisteredTagsTasks) {
  LogLines log;
  DataCheckManager m;
  m.RegisterTask(Task("Quests"));
  m.RegisterTask(Task("FactionData"));
  m.RegisterTask(Task("Orphan"));
  m.RegisterTask(Task("PropDuplicates"));
  // No frame is dispatched here: the regular list runs to its end inside the call. Orphan and
  // PropDuplicates are registered too but do not belong to that list.
  m.RunRegular();
  // The resolved list holds the entries last first, and that is the order they run in.
  EXPECT_EQ(g_ran, (std::vector<std::string>{"Quests:", "FactionData:"}));
  EXPECT_TRUE(log.Has("Unknown data check: DefChildrenNetSync", LOG_ERROR));
  m.LogRegistered();
  // Builds the expected line with the name padded to 32 columns on the right and the tags to 16 on
  // the left. The tag text ends in a space: "regular full " has 13 characters and so gets three
  // spaces in front.
  auto line = [](const char* name, const char* tags) {
    char text[256];
    std::snprintf(text, sizeof(text), "DataCheck. test: %-32s %16s %s", name, tags, "a test task");
    return std::string(text);
  };
  // The tags are the run lists that contain the task. One that is in no list is tagged unused and
  // logged as a warning instead of info.
  EXPECT_TRUE(log.Has(line("Quests", "regular full "), LOG_INFO));
  EXPECT_TRUE(log.Has(line("Orphan", "unused "), LOG_WARNING));
  EXPECT_TRUE(log.Has(line("PropDuplicates", "fullMap "), LOG_INFO));
}

// Every task of "full" and "fullDistributed" registered (the unknown names of a list would be errors of
// the run), one of them failing or not.
TEST_F(DataChecksTest, FullValidationSummary) {
  struct Case {
    const char* what;
    bool failing;
    DataCheckDistribution distribution;
    size_t ran;
    u32 total;
  };
  // A single agent runs both lists, 26 tasks together. The second of two agents runs 2 and does
  // not reach Quests, so its total stays 0 although the failing version is registered.
  const Case cases[] = {
      {"clean, one agent", false, {1, 0}, 26, 0},
      {"one error", true, {1, 0}, 26, 1},
      {"second agent runs only the distributed list", true, {2, 1}, 2, 0},
  };
  for (const Case& c : cases) {
    LogLines log;
    DataCheckManager m;
    g_ran.clear();
    for (const char* list : {"full", "fullDistributed"}) {
      const DataCheckRunList& l = DataCheckRunListByName(list);
      for (u32 i = 0; i < l.count; ++i) {
        const char* name = l.entries[i].name.ptr;
        // A name that occurs in both lists, or twice in one, is registered once.
        if (!m.Tasks().empty() && [&] {
              for (const DataCheckTask& t : m.Tasks())
                if (std::strcmp(t.name, name) == 0) return true;
              return false;
            }())
          continue;
        m.RegisterTask(c.failing && std::strcmp(name, "Quests") == 0 ? Task(name, FailingRun) : Task(name));
      }
    }
    ResultFuture f = m.RunFull(c.distribution);
    // One task runs per frame, so 40 frames are more than the 26 tasks need.
    Frames(40);
    ASSERT_TRUE(f.IsReady()) << c.what;
    ASSERT_EQ(f.Code(), ErrorCode::OK) << c.what;
    // Found errors do not make the run itself fail: the code stays OK, and the boolean value tells
    // whether the total was zero.
    EXPECT_EQ(f.GetResult().Value().AsBool(), c.total == 0) << c.what;
    // FailingRun does not add to g_ran, so the case with one error sees 26 - 1 = 25 entries.
    EXPECT_EQ(g_ran.size(), c.ran - (c.failing && c.ran == 26 ? 1 : 0)) << c.what;
    EXPECT_EQ(log.Count("================================================="), 2u) << c.what;
    EXPECT_TRUE(log.Has("DataCheck.Full done. Total " + std::to_string(c.total) + " error.", LOG_INFO)) << c.what;
    EXPECT_TRUE(log.Has("MapsCheck: 0 errors", LOG_INFO)) << c.what;
    EXPECT_TRUE(log.Has("CarDesigns: 0 errors", LOG_INFO)) << c.what;
    if (c.total) {
      EXPECT_TRUE(log.Has("Quests: 1 errors", LOG_WARNING));
      EXPECT_TRUE(log.Has("GameplayList: 0 errors", LOG_INFO));
    }
    EXPECT_EQ(log.Has("Starting distributed datacheck. Agents count: 2, my agent idx: 1.", LOG_INFO),
              c.distribution.agentCount > 1);
  }
}

// A frame-distributed check found by its class name: three steps, one per frame, with the run's
// distribution; a check whose Init declines is passed over.
class CheckFakeModels final : public FrameDistributedDataCheck {
 public:
  static ClassDescriptor s_class;
  // Static because the manager creates and destroys the check itself, which leaves the test no
  // instance to ask; it also still holds the calls after a reset has destroyed the check.
  static inline std::vector<std::string> s_log;
  u32 m_left = 0;
  // The distribution is already set when Init is called, as the log entry reads it. Returning
  // false declines the check, and then neither Step nor Finish follows.
  bool Init(StringView params) override {
    s_log.push_back("init " + std::string(params.sv()) + " agents " + std::to_string(distribution->agentCount));
    m_left = params == StringView("none") ? 0 : 3;
    return m_left != 0;
  }
  bool Step(DataCheckStream& stream) override {
    stream.Info("step %u", m_left);
    s_log.push_back("step");
    // True asks for another step. From 3 the results are true, true, false, so the check takes
    // exactly three steps.
    return --m_left != 0;
  }
  void Finish() override { s_log.push_back("finish"); }
};
// The run entries say FakeModels while the class is registered as CheckFakeModels: the lookup puts
// Check in front of the entry's name.
DURN_RTTI_CLASS_NAMED(CheckFakeModels, FrameDistributedDataCheck, "CheckFakeModels");

TEST_F(DataChecksTest, FrameDistributedChecksStepOncePerFrame) {
  Rtti::RegisterClass(&CheckFakeModels::s_class);
  CheckFakeModels::s_log.clear();
  DataCheckManager m;
  m.RegisterTask(Task("After"));
  Recorder out;
  const DataCheckRunEntry entries[] = {{"FakeModels", "fast"}, {"FakeModels", "none"}, {"After", ""}};
  const DataCheckDistribution two{2, 1};
  ResultFuture f = m.RunTasks(entries, 3, &out, &two);
  EXPECT_TRUE(out.lines.empty());  // found as a class, not reported unknown
  // Finish comes in the same frame as the last step, so three frames cover the whole check and
  // After has not started yet.
  Frames(3);
  EXPECT_EQ(CheckFakeModels::s_log, (std::vector<std::string>{"init fast agents 2", "step", "step", "step", "finish"}));
  EXPECT_TRUE(g_ran.empty());
  // A declined check still uses up its frame, which is why After needs one more.
  Frames(1);  // the second declines in Init
  EXPECT_EQ(CheckFakeModels::s_log.back(), "init none agents 2");
  EXPECT_TRUE(g_ran.empty());
  Frames(1);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"After:"}));
  ASSERT_TRUE(f.IsReady());
  EXPECT_EQ(out.started, (std::vector<std::string>{"FakeModels(fast)", "FakeModels(none)", "After()"}));

  // A reset in the middle destroys the running check without finishing it.
  CheckFakeModels::s_log.clear();
  // Without a distribution argument the check sees one agent, as the log entry below shows.
  ResultFuture g = m.RunTasks(entries, 1, &out);
  Frames(1);
  m.Reset();
  EXPECT_EQ(g.Code(), ErrorCode::OPERATION_CANCELLED);
  EXPECT_EQ(CheckFakeModels::s_log, (std::vector<std::string>{"init fast agents 1", "step"}));
}

// The figures the manager logs at its end: completed runs, task invocations, frame checks started and
// their steps; a run that resolves to nothing or is reset completes no run.
TEST_F(DataChecksTest, CountsWhatItRan) {
  Rtti::RegisterClass(&CheckFakeModels::s_class);
  DataCheckManager m;
  m.RegisterTask(Task("After"));
  Recorder out;
  const DataCheckRunEntry entries[] = {{"FakeModels", "fast"}, {"After", ""}};
  ResultFuture f = m.RunTasks(entries, 2, &out);
  // Three steps and one task need four frames; the fifth has nothing left to do and must not
  // change the counts.
  Frames(5);
  ASSERT_TRUE(f.IsReady());
  EXPECT_EQ(m.Counts().runs, 1u);
  EXPECT_EQ(m.Counts().tasks, 1u);
  EXPECT_EQ(m.Counts().frameChecks, 1u);
  EXPECT_EQ(m.Counts().steps, 3u);

  const DataCheckRunEntry unknown[] = {{"Nope", ""}};
  EXPECT_EQ(m.RunTasks(unknown, 1, &out).Code(), ErrorCode::OK);
  // Starts at the second entry, so the run holds only After. It is reset before any frame, which
  // leaves the task count at 1 as well as the run count.
  ResultFuture g = m.RunTasks(entries + 1, 1, &out);
  m.Reset();
  EXPECT_EQ(g.Code(), ErrorCode::OPERATION_CANCELLED);
  m.RunRegular();  // none of its names is registered here
  EXPECT_EQ(m.Counts().runs, 1u);
  EXPECT_EQ(m.Counts().tasks, 1u);
}

// ---- map checks

class MapChecksTest : public DataChecksTest {
 protected:
  // Writes a scene with one entity that has a FestivalsList and one without the attribute, so the
  // reader also meets entities that name no festival.
  void Scene(const std::string& map, const std::string& file, const std::string& festivals) {
    m_dir.Put(map + "/" + file,
              "<EntityContainer><Entity Guid=\"x\" FestivalsList=\"" + festivals + "\"/><Entity/></EntityContainer>");
  }
  FilePath Folder(const std::string& map) { return FilePath(StringView((m_dir / map).c_str())); }
  // Shows each job as map:preset:festival. Only the first festival is printed, with a dash for
  // none, so canyon:-1:1 is preset -1 with festival 1.
  static std::string Describe(const std::vector<MapCheckTask>& jobs) {
    std::string out;
    for (const MapCheckTask& j : jobs) {
      out += std::string(PathBaseName(j.mapPath.View()).sv()) + ":" + std::to_string(j.envSettingPreset) + ":" +
             (j.festivals.empty() ? std::string("-") : std::to_string(j.festivals[0])) + " ";
    }
    return out;
  }
  TempDir m_dir;
};

TEST_F(MapChecksTest, FestivalsFromBothSceneFiles) {
  // Halloween is 1, Empty 0 and NewYear 2 in the expected text. Bogus and the repeated names drop
  // out, and the rest keep the order in which the two files first name them, after one job without
  // a festival.
  Scene("canyon", "scene.mxml", "Halloween;Bogus;Halloween;Empty");
  Scene("canyon", "scene_generated.mxml", "NewYear;Empty");
  MapCheckDefinitions defs;
  Recorder out;
  std::vector<MapCheckTask> jobs;
  PlanMapChecks(Folder("canyon"), defs, out, jobs);
  EXPECT_EQ(Describe(jobs), "canyon:-1:- canyon:-1:1 canyon:-1:0 canyon:-1:2 ");
  EXPECT_TRUE(out.lines.empty());

  // A cut-off scene gives one error and still plans the job without a festival. The absent
  // scene_generated.mxml adds no error of its own.
  m_dir.Put("broken/scene.mxml", "<EntityContainer><Entity");
  jobs.clear();
  PlanMapChecks(Folder("broken"), defs, out, jobs);
  EXPECT_EQ(Describe(jobs), "broken:-1:- ");
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0].first, 2);
  EXPECT_EQ(out.lines[0].second, "DataCheck.Map: Failed to read xml file: `" + m_dir.path() + "/broken/scene.mxml`");
}

TEST_F(MapChecksTest, PresetsAndFilters) {
  Scene("canyon", "scene.mxml", "Halloween;Easter");
  MapCheckDefinitions defs;
  // The map uses Halloween (1) and Easter (4). Presets 3 and 7 therefore give three jobs each, one
  // plain and one per festival, preset 0 gives only Easter and preset 5 gives none: seven jobs in
  // the order of the definitions.
  defs.envSettings.push_back(
      MapCheckEnvSettings{"canyon",
                     {MapCheckEnvPreset{3, 2, {"NewYear"}},             // every festival, whatever it lists
                      MapCheckEnvPreset{0, 1, {"Easter", "Football"}},  // only listed ones that the map uses
                      MapCheckEnvPreset{5, 1, {"Football"}},            // none used: no job
                      MapCheckEnvPreset{7, 1, {}}}});                   // empty list: like mode 2
  Recorder out;
  std::vector<MapCheckTask> jobs;
  PlanMapChecks(Folder("canyon"), defs, out, jobs);
  EXPECT_EQ(Describe(jobs), "canyon:3:- canyon:3:1 canyon:3:4 canyon:0:4 canyon:7:- canyon:7:1 canyon:7:4 ");
  // Sorted: presets as unsigned (so -1 last), then the first festival with none as 8.
  jobs.emplace_back();
  // This job keeps its defaults, preset -1 and no festival. The abbey job below has preset 9 and
  // still sorts first, because the map is compared before the preset.
  jobs.back().mapPath = Folder("canyon");
  jobs.emplace_back();
  jobs.back().mapPath = Folder("abbey");
  jobs.back().envSettingPreset = 9;
  jobs.back().festivals = {2};
  SortMapCheckTasks(jobs);
  EXPECT_EQ(Describe(jobs),
            "abbey:9:2 canyon:0:4 canyon:3:1 canyon:3:4 canyon:3:- canyon:7:1 canyon:7:4 canyon:7:- canyon:-1:- ");
}

// The user pointer is the test's root folder. An empty path means not found; any other name gives
// a path without a look at the disk.
FilePath FindFolder(StringView name, void* user) {
  const std::string& root = *static_cast<std::string*>(user);
  if (name == StringView("nowhere")) return FilePath();
  return FilePath(StringView((root + "/" + std::string(name.sv())).c_str()));
}

TEST_F(MapChecksTest, MapListAndRunOverLevels) {
  Scene("canyon", "scene.mxml", "Halloween");
  Scene("town", "scene.mxml", "");
  std::string root = m_dir.path();
  DataCheckManager m;
  MapCheckDefinitions& defs = m.Definitions();
  defs.findMapFolder = FindFolder;
  defs.user = &root;
  defs.maps = {{"canyon", {1, 2}}, {"town", {1}}, {"nowhere", {2}}};
  defs.hangars = {{"town", "town"}};
  // The unknown folder is left out of the list, and a map named twice is not merged. With true,
  // the town of the map list is added to canyon and the hangar's pair, which makes four.
  const auto released = BuildMapCheckList(defs, false);
  ASSERT_EQ(released.size(), 3u);  // canyon, then the hangar's town twice
  EXPECT_EQ(BuildMapCheckList(defs, true).size(), 4u);

  m.RegisterTask(Task("PropDuplicates"));
  m.RegisterTask(Task("ConvoyPaths"));
  Recorder out;
  const DataCheckRunEntry tests[] = {{"PropDuplicates", ""}, {"ConvoyPaths", ""}, {"EntityDuplicates", ""}};
  // Four jobs shared by two agents give 4 / 2 = 2 each. EntityDuplicates is not registered, so two
  // of the three tests remain, as the summary line says.
  ResultFuture f = m.RunMapChecks(false, tests, 3, DataCheckDistribution{2, 1}, &out);
  // canyon:-1:-, canyon:-1:1, town ×2 → sorted, agent 1 of 2 takes the last two (town, town).
  EXPECT_EQ(out.lines.back().second, "DataCheck. RunMapsTests: total maps 2, check task 2");
  EXPECT_EQ(Describe(m.MapJobs()), "town:-1:- town:-1:- ");
  EXPECT_EQ(CVar::Find("Game.Debug.ReportLoadLevelParams")->Int(), 1);
  // Each map takes a frame to request its level and then waits for EVENT_LEVEL_STARTED, however
  // many frames pass. That event runs all tests of the map at once, unlike the one task per frame
  // of a normal run.
  for (u32 map = 0; map < 2; ++map) {
    Frames(1);  // the level request
    EXPECT_EQ(EventDispatcher::Instance().PostedCount(), map + 1);
    Frames(1);  // still loading: nothing runs
    EXPECT_EQ(g_ran.size(), 2 * map);
    EventDispatcher::Instance().Dispatch(Event(EVENT_LEVEL_STARTED));
    ASSERT_EQ(g_ran.size(), 2 * map + 2);
  }
  // The tests receive the full path of the map's folder as their parameter.
  EXPECT_EQ(g_ran[0], "PropDuplicates:" + root + "/town");
  EXPECT_EQ(g_ran[1], "ConvoyPaths:" + root + "/town");
  EXPECT_FALSE(f.IsReady());
  // The run notices that no map is left only on the next frame, so the future is still open right
  // after the last test.
  Frames(1);
  ASSERT_TRUE(f.IsReady());
  EXPECT_EQ(f.Code(), ErrorCode::OK);
}

TEST_F(MapChecksTest, ShortNamesFindTheFolderOnlyWithItsScene) {
  m_dir.Put("levels/maps/canyon/scene.mxml", "<EntityContainer/>");
  m_dir.Put("levels/maps/empty/props.mxml", "<EntityContainer/>");
  m_dir.Put("custom/town/scene.mxml", "<EntityContainer/>");
  ASSERT_TRUE(FileSystem::Mount(StringView(m_dir.path().c_str())));
  const struct {
    const char* name;
    const char* folder;  // empty: none
  } cases[] = {
      {"canyon", "levels/maps/canyon"}, {"empty", ""},  {"nowhere", ""},
      {"custom\\town", "custom/town"},  {"custom/town", "custom/town"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(FindMapCheckFolder(StringView(c.name)).c_str(), c.folder) << c.name;
  // The mount belongs to the process and not to the fixture, so it is removed before the temporary
  // folder goes away.
  FileSystem::UnmountAll();
}

TEST_F(MapChecksTest, Commands) {
  LogLines log;
  std::string root = m_dir.path();
  DataCheckManager m;
  // The commands are not handed the manager but still act on m, which therefore has to exist while
  // they are installed; they are removed again at the end of the test.
  InstallDataCheckCommands(true);
  m.Definitions().findMapFolder = FindFolder;
  m.Definitions().user = &root;
  CmdSystem::ExecuteLine("DataCheck.MapCheck nowhere");
  EXPECT_TRUE(log.Has("DataCheck.MapCheck: incorrect map name.", LOG_ERROR));
  EXPECT_FALSE(m.Running());
  // No scene was written for canyon: a folder from the lookup is enough to start the run.
  CmdSystem::ExecuteLine("DataCheck.MapCheck canyon");
  EXPECT_TRUE(m.Running());
  // Ends the map run first, since a new run would be turned away while this one is active.
  m.Reset();
  m.RegisterTask(Task("Quests"));
  // The word after the task name becomes its parameter, and the further word is ignored, so the
  // task sees only fast.
  CmdSystem::ExecuteLine("DataCheck.Run Quests fast extra");
  Frames(1);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"Quests:fast"}));
  EXPECT_TRUE(log.Has("DataCheck. Task 'Quests' completed", LOG_CONSOLE) ||
              log.Has("DataCheck. Task 'Quests' completed", LOG_INFO));
  InstallDataCheckCommands(false);
}

}  // namespace
}  // namespace Game_App_DataChecks_test
