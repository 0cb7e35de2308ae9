// Data checks: named validation tasks run from the console, one by one, as fixed run lists, as the
// full validation (with an error count per section and a summary) or over every map variant.
//
// A run resolves its entries against the registered tasks (unknown names are reported on the run's
// stream, last entry first) and then executes one invocation per frame from the frame event until
// none is left, which completes its future. One run at a time: a second one gets PENDING at once; a
// `Reset` during a run fails its future with OPERATION_CANCELLED. A map run loads each planned map in
// turn (a level request) and runs the map tests on it once the level has started (event 21).
//
// Work is split among agents by `SliceForAgent`: agent i of c takes n/c items from i·(n/c), the
// last agent also the n mod c that remain.
//
// Main thread only; the error collector, which hears log lines from any thread, has its own lock.
#pragma once
#include <vector>

#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/DataCheckStream.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Futures/Future.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Entity/Festivals.h"

struct DataCheckTask {
  const char* name = "";
  const char* description = "";
  void (*run)(DataCheckStream& stream, StringView params, void* user) = nullptr;
  void* user = nullptr;
};

struct DataCheckRunEntry {
  StringView name;
  StringView params;
};

struct ClassDescriptor;

struct DataCheckInvocation {
  DataCheckTask task;
  String params;
  // A frame-distributed check of the class registry ("Check" + the entry's name), when no task has
  // the name; it runs one `Step` per frame.
  const ClassDescriptor* frameCheck = nullptr;
};

struct DataCheckDistribution {
  u32 agentCount = 1;
  u32 agentIndex = 0;
};

// [begin, end) of `n` items for this agent.
struct DataCheckSlice {
  u32 begin = 0;
  u32 end = 0;
};
DataCheckSlice SliceForAgent(u32 n, const DataCheckDistribution& distribution);

// A check that does a little work per frame: `Init` once (false: nothing to do), `Step` every frame
// while it returns true, then `Finish`. Registered in the class registry as "Check<Name>".
class FrameDistributedDataCheck : public RttiBase {
 public:
  static ClassDescriptor s_class;
  virtual bool Init(StringView params) = 0;
  virtual bool Step(DataCheckStream& stream) = 0;
  virtual void Finish() {}
  const DataCheckDistribution* distribution = nullptr;  // the run's; set before Init
};

class DataCheckOutput {
 public:
  virtual ~DataCheckOutput() = default;
  virtual DataCheckStream& GetStream() = 0;
  virtual void OnTaskStarted(StringView name, StringView params, u32 flags) = 0;
};

// The global log stream; task starts are ignored.
DataCheckOutput& DefaultDataCheckOutput();

// Counts the ERROR and FATAL lines logged while it listens, in total and per section (the latest
// section begun takes the count); every task begins its own section.
class DataCheckErrorCollector final : public ILogListener, public DataCheckOutput {
 public:
  struct Section {
    String name;
    u32 errors = 0;
  };
  void Start();  // listen and clear
  void Stop();
  void BeginSection(StringView name);
  u32 Total();
  std::vector<Section> Sections();
  std::vector<String> Messages();

  void Write(u32 level, const char* file, int line, const char* text) override;
  DataCheckStream& GetStream() override { return GlobalLogStream(); }
  void OnTaskStarted(StringView name, StringView params, u32 flags) override;

 private:
  SpinLock m_lock;
  u32 m_total = 0;
  std::vector<String> m_messages;
  std::vector<Section> m_sections;
};

// ---- map checks

// One map variant to validate: the level request the map run loads (only its content fields — map
// path, gameplay, environment preset, seed, festivals (none or one), extra — are set).
using MapCheckTask = LevelLoadRequest;

// The game definitions the planning reads (content settings and map definitions, filled by their
// owners; tests fill them by hand). Names of their own: the game definitions' map records are other types.
struct MapCheckEnvPreset {
  i32 id = 0;
  u32 filterMode = 1;  // 1: the filter list applies; 2: every festival
  std::vector<String> filter;
};
struct MapCheckEnvSettings {
  String mapName;
  std::vector<MapCheckEnvPreset> presets;
};
struct MapCheckGameplays {
  String mapName;
  std::vector<u32> gameplayReleaseStates;  // 1 in development, 2 released
};
struct MapCheckDefinitions {
  std::vector<MapCheckGameplays> maps;
  std::vector<std::vector<String>> hangars;  // map names of each hangar
  std::vector<MapCheckEnvSettings> envSettings;
  // Map short name → folder; empty when the map has no scene file.
  FilePath (*findMapFolder)(StringView shortName, void* user) = nullptr;
  void* user = nullptr;
};

// The folder of a map named by its short name: "levels/maps/<name>" ('\\' read as '/'), or the name
// itself when it already names a folder; empty when that folder holds no "scene.mxml".
FilePath FindMapCheckFolder(StringView shortName, void* user = nullptr);


// The map folders to check, in the order of the definitions (duplicates kept).
std::vector<FilePath> BuildMapCheckList(const MapCheckDefinitions& defs, bool includeInDevelopment);
// Appends the jobs of one map folder (festivals read from its scene files).
void PlanMapChecks(const FilePath& folder, const MapCheckDefinitions& defs, DataCheckStream& stream,
                   std::vector<MapCheckTask>& jobs);
// By map path (bytes), preset (as unsigned), first festival (none = 8).
void SortMapCheckTasks(std::vector<MapCheckTask>& jobs);

// What the manager ran in its life (the figures its destruction logs).
struct DataCheckCounts {
  u32 runs = 0;         // runs completed
  u32 tasks = 0;        // task invocations
  u32 frameChecks = 0;  // frame-distributed checks started
  u32 steps = 0;        // their steps
};

class DataCheckManager final : public IEventListener {
 public:
  DataCheckManager();
  ~DataCheckManager() override;
  static DataCheckManager* Get();

  void RegisterTask(const DataCheckTask& task);
  const std::vector<DataCheckTask>& Tasks() const { return m_tasks; }

  ResultFuture RunTasks(const DataCheckRunEntry* entries, u32 count, DataCheckOutput* output = nullptr,
                        const DataCheckDistribution* distribution = nullptr);
  void RunRegular();
  // The value is a bool: true when no error was counted.
  ResultFuture RunFull(const DataCheckDistribution& distribution);
  ResultFuture RunMapChecks(bool includeInDevelopment, const DataCheckRunEntry* tests, u32 testCount,
                            const DataCheckDistribution& distribution, DataCheckOutput* output);
  ResultFuture RunMapsTests(const MapCheckTask* jobs, u32 jobCount, const DataCheckRunEntry* tests, u32 testCount,
                            DataCheckOutput* output);
  void Reset();
  void LogRegistered();

  bool Running() const { return m_running; }
  MapCheckDefinitions& Definitions() { return m_defs; }
  const std::vector<MapCheckTask>& MapJobs() const { return m_mapJobs; }
  DataCheckErrorCollector& Collector() { return m_collector; }
  const DataCheckCounts& Counts() const { return m_counts; }

  void OnEvent(const Event& event) override;

 private:
  const DataCheckTask* FindTask(StringView name) const;
  void Resolve(const DataCheckRunEntry* entries, u32 count, DataCheckStream& stream,
               std::vector<DataCheckInvocation>& out) const;
  ResultFuture BeginRun(bool mapRun);
  void Complete(ErrorCode code);
  void StepFull();
  void StepMapRun(bool levelStarted);
  void StepTasks();
  void DropActiveCheck();

  std::vector<DataCheckTask> m_tasks;
  std::vector<DataCheckInvocation> m_pending;
  FrameDistributedDataCheck* m_activeCheck = nullptr;
  std::vector<MapCheckTask> m_mapJobs;
  std::vector<DataCheckInvocation> m_mapTests;
  DataCheckOutput* m_output = nullptr;
  DataCheckDistribution m_distribution;
  ResultPromise m_promise;
  bool m_running = false;
  bool m_mapRun = false;
  u32 m_nextMap = 0;
  bool m_mapLoading = false;

  // The full validation's phases, advanced when the phase's future is ready.
  u32 m_fullPhase = 0;  // 0 none
  ResultFuture m_phase;
  ResultPromise m_fullPromise;
  DataCheckDistribution m_fullDistribution;
  DataCheckErrorCollector m_collector;
  MapCheckDefinitions m_defs;
  DataCheckCounts m_counts;
};

// The fixed run lists.
struct DataCheckRunList {
  const char* name;
  const DataCheckRunEntry* entries;
  u32 count;
};
const DataCheckRunList& DataCheckRunListByName(const char* name);  // "regular", "regularMap", "full", …

// Hands the `DataCheck.*` console commands to the manager (or takes them back).
void InstallDataCheckCommands(bool install);
