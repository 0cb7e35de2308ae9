/*
 * Runs named data checks a little per frame and reports what they find. A list of names is
 * resolved into registered tasks or frame-distributed check classes, then OnEvent advances the
 * queue on each frame event until the run's promise is settled. A map run instead posts one level
 * request at a time and runs its tests when that level has started. The full validation chains
 * such runs through their futures while a log listener counts the errors. One run at a time owns
 * the shared queue, promise and output, so a second request gets PENDING; RunRegular works at once
 * and leaves that state alone.
 */
#include "Game/App/DataChecks.h"

#include "Game/App/DataChecksModels.h"

#include <algorithm>
#include <cstring>

#include "Core/Console/CmdArgs.h"
#include "Core/Console/ConsoleText.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/App/GameApp.h"
#include "Game/Gameplay/Rules/LevelEnvSelection.h"
#include "Game/Config/StartupCommands.h"

// ---- [SECTION] run lists

namespace {

// Each entry is a check name and its parameters. The entry with an empty name is a placeholder
// that Resolve and ListHas pass over.
constexpr DataCheckRunEntry kRegular[] = {
    {"DefChildrenNetSync", ""},
    {"FactionData", ""},
    {"Quests", ""},
    {"ItemSkinsDef", ""},
    {"EditorConsistency", ""},
    {"ClanPvpRatingSettings", ""},
    {"ScoreRewardForFinishPlace", ""},
    {"BlueprintTypeSettings", ""},
    {"", ""},
};
constexpr DataCheckRunEntry kRegularMap[] = {{"NoDefaultGameMaterial", ""}, {"BreakableScalability", ""}};
// The part of the full validation that is not shared out: StepFull gives it to agent 0 alone.
constexpr DataCheckRunEntry kFull[] = {
    {"GameplayList", ""},
    {"EntityGuidUniqueness", ""},
    {"LocalizedStrings", ""},
    {"MaterialDecals", ""},
    {"PropsMxmlFile", ""},
    {"EnvSettingsGameplays", ""},
    {"FactionData", ""},
    {"CollectionFusion", ""},
    {"Quests", ""},
    {"AllCarPartModels", ""},
    {"WeaponModels", ""},
    {"ItemSkinsModel", ""},
    {"WheelsMirroring", ""},
    {"WheelsAutoMirroring", ""},
    {"WheelsWeldSlots", ""},
    {"GoldPack", ""},
    {"CollectablesEntities", ""},
    {"DecorationParts", ""},
    {"EditorConsistency", ""},
    {"BattlePassCrafting", ""},
    {"BundleTotalUnlockable", ""},
    {"ClanPvpRatingSettings", ""},
    {"ScoreRewardForFinishPlace", ""},
    {"BlueprintTypeSettings", ""},
};
// Run by every agent. A frame-distributed check receives the agent's distribution and can take its
// own share of the work.
constexpr DataCheckRunEntry kFullDistributed[] = {{"CarDesigns", "verbose"}, {"AllModels", ""}};
// Run once for each planned map job; the tests receive the map's path in place of the parameters
// written here.
constexpr DataCheckRunEntry kFullMap[] = {
    {"PropDuplicates", ""}, {"EntityDuplicates", ""}, {"OffMeshNavigationLinks", ""}, {"ConvoyPaths", ""}};

// Takes the length from the array's type, so a list can grow without a count to keep in step.
template <u32 N>
constexpr u32 Count(const DataCheckRunEntry (&)[N]) {
  return N;
}

// The order shows in LogRegistered, which prints the tags in it, and the first list is what an
// unknown name falls back to.
const DataCheckRunList kRunLists[] = {
    {"regular", kRegular, Count(kRegular)}, {"regularMap", kRegularMap, Count(kRegularMap)},
    {"full", kFull, Count(kFull)},          {"fullDistributed", kFullDistributed, Count(kFullDistributed)},
    {"fullMap", kFullMap, Count(kFullMap)},
};

bool ListHas(const DataCheckRunList& list, StringView name) {
  for (u32 i = 0; i < list.count; ++i)
    if (!list.entries[i].name.empty() && list.entries[i].name == name) return true;
  return false;
}

// Messages go to the global log, and the start of a task is not announced.
struct LogOutput final : DataCheckOutput {
  DataCheckStream& GetStream() override { return GlobalLogStream(); }
  void OnTaskStarted(StringView, StringView, u32) override {}
};

// Set by the constructor and cleared by the destructor; the console commands do nothing while it
// is null.
DataCheckManager* g_manager = nullptr;

}  // namespace

DURN_RTTI_CLASS(FrameDistributedDataCheck, RttiBase);

const DataCheckRunList& DataCheckRunListByName(const char* name) {
  for (const DataCheckRunList& l : kRunLists)
    if (std::strcmp(l.name, name) == 0) return l;
  // An unknown name is a programming error; should the check let execution go on, the "regular"
  // list is returned.
  CORE_CHECK(false);
  return kRunLists[0];
}

DataCheckOutput& DefaultDataCheckOutput() {
  static LogOutput output;
  return output;
}

// Splits n items into one contiguous range per agent, with the remainder going to the last. For 10
// items and 3 agents the share is 3, giving 0 to 3, 3 to 6 and 6 to 10. With 2 items and 3 agents
// the share is 0, so the last agent takes both. Fewer than two agents means the whole range.
DataCheckSlice SliceForAgent(u32 n, const DataCheckDistribution& d) {
  if (d.agentCount < 2) return {0, n};
  const u32 per = n / d.agentCount;
  // An index beyond the count is taken as the last agent: index 5 of 3 gets the range of index 2.
  const u32 index = d.agentIndex < d.agentCount ? d.agentIndex : d.agentCount - 1;
  const u32 begin = index * per;
  const u32 end = index == d.agentCount - 1 ? n : begin + per;
  return {begin, end};
}

// ---- [SECTION] error collector

void DataCheckErrorCollector::Start() {
  LogDispatcher::AddListener(this, LOG_ERROR | LOG_FATAL);
  // The lock covers the total, the messages and the sections, because log lines can arrive from
  // other threads while these are read or changed.
  LockGuard<SpinLock> guard(m_lock);
  m_total = 0;
  m_messages.clear();
  m_sections.clear();
}

// Just ends the listening. The counts stay until the next Start, and StepFull reads them after
// this call.
void DataCheckErrorCollector::Stop() { LogDispatcher::RemoveListener(this); }

void DataCheckErrorCollector::BeginSection(StringView name) {
  LockGuard<SpinLock> guard(m_lock);
  m_sections.push_back(Section{String(name), 0});
}

void DataCheckErrorCollector::Write(u32 level, const char*, int, const char* text) {
  // Anything below an error is ignored, whatever the dispatcher passes on.
  if ((level & (LOG_ERROR | LOG_FATAL)) == 0) return;
  LockGuard<SpinLock> guard(m_lock);
  ++m_total;
  m_messages.emplace_back(text);
  // An error logged before the first section adds to the total alone, so the sections can sum to
  // less than the total.
  if (!m_sections.empty()) ++m_sections.back().errors;
}

// Each task start opens its own section, even under a name used before: two maps tested with
// PropDuplicates give two sections of that name.
void DataCheckErrorCollector::OnTaskStarted(StringView name, StringView, u32) { BeginSection(name); }

u32 DataCheckErrorCollector::Total() {
  LockGuard<SpinLock> guard(m_lock);
  return m_total;
}

std::vector<DataCheckErrorCollector::Section> DataCheckErrorCollector::Sections() {
  // Returned as a copy made under the lock, so the caller can walk it while more errors come in.
  LockGuard<SpinLock> guard(m_lock);
  return m_sections;
}

std::vector<String> DataCheckErrorCollector::Messages() {
  LockGuard<SpinLock> guard(m_lock);
  return m_messages;
}

// ---- [SECTION] manager

DataCheckManager::DataCheckManager() {
  // One manager at a time, since the commands reach it through the global pointer.
  CORE_CHECK(g_manager == nullptr);
  g_manager = this;
  RegisterModelDataChecks();
  RegisterTask({"MapEnvSettings", "environment settings allowed per map",
                [](DataCheckStream&, StringView, void*) { CheckMapEnvSettings(); }, nullptr});
  // Heard for the manager's life; idle frames do nothing.
  EventDispatcher::Instance().Subscribe(this, EVENT_FRAME);
  EventDispatcher::Instance().Subscribe(this, EVENT_LEVEL_STARTED);
}

DataCheckManager::~DataCheckManager() {
  // Cancels a run in progress first, so whoever holds its future gets a result.
  Reset();
  if (m_counts.runs || m_counts.tasks || m_counts.frameChecks) {
    const ModelCheckCounts& models = ModelCheckTally();
    CORE_LOG(LOG_INFO, "-- data checks: runs %u, tasks %u, frame checks %u, steps %u, models %u, physics %u, skeletons %u",
             m_counts.runs, m_counts.tasks, m_counts.frameChecks, m_counts.steps, models.models, models.physics,
             models.skeletons);
  }
  // A full validation still under way has the collector listening to the log, and the collector
  // goes away with this object.
  if (m_fullPhase) {
    m_collector.Stop();
    m_fullPhase = 0;
  }
  EventDispatcher::Instance().Unsubscribe(this);
  g_manager = nullptr;
}

DataCheckManager* DataCheckManager::Get() { return g_manager; }

// Names are not checked for repeats; FindTask returns the first one registered.
void DataCheckManager::RegisterTask(const DataCheckTask& task) { m_tasks.push_back(task); }

namespace {

// Looks for a class named "Check" plus the entry's name, so AllModels asks for CheckAllModels. It
// must derive from the frame-distributed base, because StepTasks casts to that, and the last
// comparison insists on the exact spelling.
const ClassDescriptor* FindFrameCheck(StringView name) {
  String className("Check");
  className.Append(name);
  const ClassDescriptor* cd = ClassRegistry::FindByName(className.View());
  if (!cd || !cd->IsA(FrameDistributedDataCheck::s_class) || std::strcmp(cd->Name(), className.c_str()) != 0)
    return nullptr;
  return cd;
}

}  // namespace

// The pointer leads into m_tasks and can go stale when another task is registered; Resolve copies
// the task at once.
const DataCheckTask* DataCheckManager::FindTask(StringView name) const {
  for (const DataCheckTask& t : m_tasks)
    if (StringView(t.name) == name) return &t;
  return nullptr;
}

void DataCheckManager::Resolve(const DataCheckRunEntry* entries, u32 count, DataCheckStream& stream,
                               std::vector<DataCheckInvocation>& out) const {
  // Walks backwards so that the entry to run first ends up last, where pop_back can take it
  // cheaply: A, B, C is stored as C, B, A. A registered task wins over a class of the same name.
  for (u32 i = count; i-- > 0;) {
    const DataCheckRunEntry& e = entries[i];
    if (e.name.empty()) continue;
    if (const DataCheckTask* task = FindTask(e.name)) {
      out.push_back(DataCheckInvocation{*task, String(e.params), nullptr});
    } else if (const ClassDescriptor* cd = FindFrameCheck(e.name)) {
      DataCheckInvocation inv;
      // FindFrameCheck has matched the five-letter prefix, so the pointer stays inside the class's
      // name.
      inv.task.name = cd->Name() + 5;  // the entry's name, without "Check"
      inv.params = e.params;
      inv.frameCheck = cd;
      out.push_back(std::move(inv));
    } else {
      // An unknown name is reported and left out, and the rest of the list still runs. The copy
      // supplies the terminating zero that "%s" needs.
      const String name(e.name);
      stream.Print(DataCheckStream::kError, "Unknown data check: %s", name.c_str());
    }
  }
}

ResultFuture DataCheckManager::BeginRun(bool mapRun) {
  m_mapRun = mapRun;
  // The old promise is let go before the future is taken, so the future belongs to this run.
  m_promise.Release();
  m_running = true;
  return m_promise.GetFuture();
}

ResultFuture DataCheckManager::RunTasks(const DataCheckRunEntry* entries, u32 count, DataCheckOutput* output,
                                        const DataCheckDistribution* distribution) {
  if (m_running) return MakeReadyResultFuture(ErrorCode::PENDING);
  // Must come before the fields below are filled, since it clears the output, the distribution and
  // the queue.
  Reset();
  m_output = output ? output : &DefaultDataCheckOutput();
  m_distribution = distribution ? *distribution : DataCheckDistribution{};
  Resolve(entries, count, m_output->GetStream(), m_pending);
  // With nothing to run the caller gets a finished OK future, and no run begins.
  if (m_pending.empty()) return MakeReadyResultFuture(ErrorCode::OK);
  return BeginRun(false);
}

void DataCheckManager::DropActiveCheck() {
  if (!m_activeCheck) return;
  // The check was created through the class registry, so it is destroyed through Rtti and not with
  // delete.
  Rtti::Destroy(m_activeCheck);
  m_activeCheck = nullptr;
}

// Returns the manager to idle. A check in the middle of its steps is destroyed without its Finish
// being called, and an unfinished run ends with OPERATION_CANCELLED.
void DataCheckManager::Reset() {
  DropActiveCheck();
  if (m_running) {
    m_running = false;
    if (!m_promise.HasResult()) m_promise.SetError(ErrorCode::OPERATION_CANCELLED);
    m_promise.Release();
  }
  m_pending.clear();
  m_mapJobs.clear();
  m_mapTests.clear();
  m_output = nullptr;
  m_distribution = DataCheckDistribution{};
  m_mapRun = false;
  m_nextMap = 0;
  m_mapLoading = false;
}

// Settles the run's promise. The output and the job lists are left as they are until the next
// Reset.
void DataCheckManager::Complete(ErrorCode code) {
  m_running = false;
  ++m_counts.runs;
  m_promise.SetCode(code);
  m_promise.Release();
}

// Runs the list within this call, using a local queue, so it can be used while a run is in
// progress.
void DataCheckManager::RunRegular() {
  DataCheckOutput& output = DefaultDataCheckOutput();
  std::vector<DataCheckInvocation> list;
  Resolve(kRegular, Count(kRegular), output.GetStream(), list);
  for (const DataCheckInvocation& inv : list) {
    if (inv.frameCheck) continue;  // frame by frame only in a run
    ++m_counts.tasks;
    output.OnTaskStarted(StringView(inv.task.name), inv.params.View(), 0);
    inv.task.run(output.GetStream(), inv.params.View(), inv.task.user);
  }
}

// Tags each registered task with the lists that name it: one called FactionData would show
// "regular full ". Frame-distributed checks are classes and not in m_tasks, so they do not appear.
void DataCheckManager::LogRegistered() {
  for (const DataCheckTask& t : m_tasks) {
    StaticString<512> tags;
    for (const DataCheckRunList& l : kRunLists)
      if (ListHas(l, StringView(t.name))) tags.AppendFormat("%s ", l.name);
    // Read before the tags are overwritten, because it also picks the log level below.
    const bool unused = tags.Empty();
    if (unused) tags = "unused ";
    CORE_LOG(unused ? LOG_WARNING : LOG_INFO, "DataCheck. test: %-32s %16s %s", t.name, tags.c_str(),
             t.description ? t.description : "");
  }
}

void DataCheckManager::OnEvent(const Event& event) {
  if (event.Type() == EVENT_LEVEL_STARTED) {
    // A level started for some other reason is of no interest unless a map run is going on.
    if (m_running && m_mapRun) StepMapRun(true);
    return;
  }
  if (m_running) {
    if (m_mapRun) {
      StepMapRun(false);
    } else {
      StepTasks();
    }
  }
  // Tested after the stepping above, so a phase that finished in this frame lets the full
  // validation move on in the same frame.
  if (m_fullPhase && !m_running) StepFull();
}

// One task per frame, or one step of a frame-distributed check; the list holds the entries last first,
// so the first entry runs first.
void DataCheckManager::StepTasks() {
  if (m_pending.empty()) return;
  // A reference into the queue, not to be read after pop_back. A task that asks for another run
  // from here is refused, since m_running is still set.
  DataCheckInvocation& inv = m_pending.back();
  if (inv.frameCheck) {
    if (!m_activeCheck) {
      // Announced before the check is created, so errors from its creation or Init are counted
      // under its name.
      m_output->OnTaskStarted(StringView(inv.task.name), inv.params.View(), 0);
      RttiBase* made =
          ClassRegistry::CreateByName(StringView(inv.frameCheck->Name()), &FrameDistributedDataCheck::s_class);
      m_activeCheck = static_cast<FrameDistributedDataCheck*>(made);
      // Set before Init, so the check can work out its share there.
      if (m_activeCheck) m_activeCheck->distribution = &m_distribution;
      ++m_counts.frameChecks;
      // A check that cannot be created or initialised is dropped and the run goes on with the next
      // entry in the next frame; if it was the last, the run still completes with OK.
      if (!m_activeCheck || !m_activeCheck->Init(inv.params.View())) {
        DropActiveCheck();
        m_pending.pop_back();
        if (m_pending.empty()) Complete(ErrorCode::OK);
        return;
      }
    }
    ++m_counts.steps;
    // True means there is more to do, and the same check is stepped again next frame. Finish
    // follows the last step within one frame.
    if (m_activeCheck->Step(m_output->GetStream())) return;
    m_activeCheck->Finish();
    DropActiveCheck();
  } else {
    ++m_counts.tasks;
    m_output->OnTaskStarted(StringView(inv.task.name), inv.params.View(), 0);
    inv.task.run(m_output->GetStream(), inv.params.View(), inv.task.user);
  }
  m_pending.pop_back();
  // OK says that the list was worked through. Errors found on the way are in the output, not in
  // this code.
  if (m_pending.empty()) Complete(ErrorCode::OK);
}

// ---- [SECTION] full validation

ResultFuture DataCheckManager::RunFull(const DataCheckDistribution& distribution) {
  if (m_fullPhase || m_running) return MakeReadyResultFuture(ErrorCode::PENDING);
  m_collector.Start();
  if (distribution.agentCount > 1)
    CORE_LOG(LOG_INFO, "Starting distributed datacheck. Agents count: %d, my agent idx: %d.",
             static_cast<i32>(distribution.agentCount), static_cast<i32>(distribution.agentIndex));
  m_fullDistribution = distribution;
  m_fullPhase = 1;
  m_fullPromise.Release();
  // Taken before StepFull, which can go through all the phases in this one call when none has
  // anything to run, and then releases the promise.
  ResultFuture result = m_fullPromise.GetFuture();
  StepFull();
  return result;
}

// Phases: 1 "full" (agent 0 only), 2 "fullDistributed", 3 maps, 4 summary. A phase starts when the
// previous one's future is ready; a failure skips to the end with that code.
void DataCheckManager::StepFull() {
  // Loops so that a phase whose future is ready at once leads straight into the next without
  // waiting for a frame.
  while (m_fullPhase) {
    if (m_phase.IsValid()) {
      if (!m_phase.IsReady()) return;
      const ErrorCode code = m_phase.Code();
      m_phase.Reset();
      if (code != ErrorCode::OK) {
        m_collector.Stop();
        m_fullPhase = 0;
        m_fullPromise.SetError(code);
        m_fullPromise.Release();
        return;
      }
    }
    // Takes this phase and moves the counter to the following one, so it stays nonzero while the
    // phase is pending. For agent 1, phase 1 starts nothing, m_phase stays invalid and the loop
    // goes on to phase 2.
    const u32 phase = m_fullPhase++;
    if (phase == 1) {
      if (m_fullDistribution.agentIndex == 0) {
        // A default distribution, so agent 0 does this list whole however many agents take part.
        const DataCheckDistribution single;
        m_phase = RunTasks(kFull, Count(kFull), &m_collector, &single);
      }
    } else if (phase == 2) {
      m_phase = RunTasks(kFullDistributed, Count(kFullDistributed), &m_collector, &m_fullDistribution);
    } else if (phase == 3) {
      // Opened here for errors logged while the maps are being planned, before a test has a
      // section of its own.
      m_collector.BeginSection("MapsCheck");
      m_phase = RunMapChecks(false, kFullMap, Count(kFullMap), m_fullDistribution, &m_collector);
    } else {
      m_collector.Stop();
      m_fullPhase = 0;
      const u32 total = m_collector.Total();
      CORE_LOG(LOG_INFO, "=================================================");
      CORE_LOG(LOG_INFO, "DataCheck.Full done. Total %d error.", static_cast<i32>(total));
      CORE_LOG(LOG_INFO, "=================================================");
      LogIndent(5);
      for (const DataCheckErrorCollector::Section& s : m_collector.Sections()) {
        if (s.errors)
          CORE_LOG(LOG_WARNING, "%s: %d errors", s.name.c_str(), static_cast<i32>(s.errors));
        else
          CORE_LOG(LOG_INFO, "%s: 0 errors", s.name.c_str());
      }
      LogIndent(-5);
      // Errors found do not make the future fail: it succeeds with false, and with true when the
      // total is 0. An error code is kept for a phase that could not be carried through.
      m_fullPromise.SetValue(DictValue::FromBool(total == 0));
      m_fullPromise.Release();
      return;
    }
  }
}

// ---- [SECTION] map checks

FilePath FindMapCheckFolder(StringView shortName, void*) {
  if (shortName.len == 0 || shortName.len > kMaxPath) return FilePath();
  FilePath name;
  name.Assign(shortName.ptr, shortName.len);
  bool hasFolder = false;
  char* p = name.Data();
  for (u32 i = 0; i < name.Length(); ++i) {
    if (p[i] == '\\') p[i] = '/';
    hasFolder = hasFolder || p[i] == '/';
  }
  const FilePath folder = hasFolder ? name : PathJoin(StringView("levels/maps"), name.View());
  if (!FileSystem::Exists(PathJoin(folder.View(), StringView("scene.mxml")).View())) return FilePath();
  return folder;
}

// Collects the folders of the maps and hangars to check. A map counts through a gameplay in state
// 2, or in state 1 when maps in development are wanted; hangars have no such condition. Names
// without a folder are left out.
std::vector<FilePath> BuildMapCheckList(const MapCheckDefinitions& defs, bool includeInDevelopment) {
  std::vector<FilePath> out;
  // With no lookup function set every name gives an empty path, and the list comes out empty.
  auto lookup = [&](const String& name) {
    return defs.findMapFolder ? defs.findMapFolder(name.View(), defs.user) : FilePath();
  };
  for (const MapCheckGameplays& map : defs.maps) {
    for (u32 state : map.gameplayReleaseStates) {
      if (state == 2 || (state == 1 && includeInDevelopment)) {
        const FilePath folder = lookup(map.mapName);
        if (!folder.Empty()) out.push_back(folder);
        // One matching gameplay is enough, so a map with states 1 and 2 is listed once.
        break;
      }
    }
  }
  for (const std::vector<String>& hangar : defs.hangars) {
    for (const String& name : hangar) {
      const FilePath folder = lookup(name);
      if (!folder.Empty()) out.push_back(folder);
    }
  }
  return out;
}

// Writes the load jobs for one map: which environment presets to load it with, and which
// festivals. The festivals are gathered from the entities of both scene files, then combined with
// the presets defined for the map.
void PlanMapChecks(const FilePath& folder, const MapCheckDefinitions& defs, DataCheckStream& stream,
                   std::vector<MapCheckTask>& jobs) {
  std::vector<u32> festivals;
  for (const char* file : {"scene.mxml", "scene_generated.mxml"}) {
    const FilePath path = PathJoin(folder.View(), file);
    // Either file may be absent without a message; one that exists but cannot be read is reported,
    // and the other is still used.
    if (!FileSystem::Exists(path.View())) continue;
    XmlDocument doc;
    if (!doc.LoadFile(path.View())) {
      stream.Print(DataCheckStream::kError, "DataCheck.Map: Failed to read xml file: `%s`", path.c_str());
      continue;
    }
    XmlNode container = doc.Child("EntityContainer");
    for (XmlNode e = container.Child("Entity"); e; e = e.NextSibling("Entity")) {
      const char* list = e.GetAttribute("FestivalsList");
      const StringView text(list);
      u32 start = 0;
      // Runs one past the end so that the end closes the last name as a semicolon would: "A;B"
      // gives the pieces at 0 to 1 and 2 to 3.
      for (u32 i = 0; i <= text.len; ++i) {
        if (i < text.len && text.ptr[i] != ';') continue;
        const u32 f = FestivalIndexFromName(text.Sub(start, i - start));
        // Names that are no festival are dropped, and one that several entities share is kept
        // once.
        if (f != kNoFestival && std::find(festivals.begin(), festivals.end(), f) == festivals.end())
          festivals.push_back(f);
        start = i + 1;
      }
    }
  }
  const StringView shortName = PathBaseName(folder.View());
  const MapCheckEnvSettings* env = nullptr;
  for (const MapCheckEnvSettings& s : defs.envSettings)
    if (s.mapName.View() == shortName) env = &s;

  // A festival of -1 leaves the job's list empty.
  auto add = [&](i32 preset, i32 festival) {
    MapCheckTask job;
    job.mapPath = folder;
    job.envSettingPreset = preset;
    if (festival >= 0) job.festivals.push_back(static_cast<u32>(festival));
    jobs.push_back(std::move(job));
  };
  // No presets for this map: -1 stands in for the preset. With festivals 3 and 5 this adds three
  // jobs, one without a festival and one for each.
  if (!env || env->presets.empty()) {
    add(-1, -1);
    for (u32 f : festivals) add(-1, static_cast<i32>(f));
    return;
  }
  for (const MapCheckEnvPreset& p : env->presets) {
    // An unfiltered preset, or one in filter mode 2, is loaded without a festival and then with
    // each one the map has.
    if (p.filter.empty() || p.filterMode == 2) {
      add(p.id, -1);
      for (u32 f : festivals) add(p.id, static_cast<i32>(f));
      continue;
    }
    // Otherwise the preset is loaded just with festivals found in both its filter and the map. A
    // filter of 3 and 7 on a map with 3 and 5 gives one job, for 3; with none in common there is
    // no job.
    for (const String& name : p.filter) {
      const u32 g = FestivalIndexFromName(name.View());
      if (std::find(festivals.begin(), festivals.end(), g) != festivals.end()) add(p.id, static_cast<i32>(g));
    }
  }
}

// Orders the jobs by path, preset and festival, which keeps the loads of one map together.
void SortMapCheckTasks(std::vector<MapCheckTask>& jobs) {
  std::stable_sort(jobs.begin(), jobs.end(), [](const MapCheckTask& a, const MapCheckTask& b) {
    const StringView pa = a.mapPath.View(), pb = b.mapPath.View();
    const int c = std::memcmp(pa.ptr, pb.ptr, pa.len < pb.len ? pa.len : pb.len);
    if (c != 0) return c < 0;
    // The bytes agree over the shorter length, so the shorter path goes first: "maps/a" before
    // "maps/a2".
    if (pa.len != pb.len) return pa.len < pb.len;
    // Compared as unsigned, so a preset of -1 becomes the largest value and sorts after the
    // numbered ones.
    const u32 ea = static_cast<u32>(a.envSettingPreset), eb = static_cast<u32>(b.envSettingPreset);
    if (ea != eb) return ea < eb;
    const i32 fa = a.festivals.empty() ? static_cast<i32>(kNoFestival) : static_cast<i32>(a.festivals[0]);
    const i32 fb = b.festivals.empty() ? static_cast<i32>(kNoFestival) : static_cast<i32>(b.festivals[0]);
    return fa < fb;
  });
}

ResultFuture DataCheckManager::RunMapChecks(bool includeInDevelopment, const DataCheckRunEntry* tests, u32 testCount,
                                            const DataCheckDistribution& distribution, DataCheckOutput* output) {
  DataCheckOutput& out = output ? *output : DefaultDataCheckOutput();
  const std::vector<FilePath> folders = BuildMapCheckList(m_defs, includeInDevelopment);
  if (folders.empty()) {
    out.GetStream().Print(DataCheckStream::kInfo, "DataCheck.MapCheck. MapList are empty");
    return MakeReadyResultFuture(ErrorCode::OK);
  }
  std::vector<MapCheckTask> jobs;
  for (const FilePath& f : folders) PlanMapChecks(f, m_defs, out.GetStream(), jobs);
  // Sorted before slicing, so agents that plan the same jobs cut the same list and their ranges do
  // not overlap.
  SortMapCheckTasks(jobs);
  const DataCheckSlice slice = SliceForAgent(static_cast<u32>(jobs.size()), distribution);
  // An agent's slice can be empty; the run then begins with no jobs and completes with OK at the
  // next frame event.
  return RunMapsTests(jobs.data() + slice.begin, slice.end - slice.begin, tests, testCount, &out);
}

ResultFuture DataCheckManager::RunMapsTests(const MapCheckTask* jobs, u32 jobCount, const DataCheckRunEntry* tests,
                                            u32 testCount, DataCheckOutput* output) {
  if (m_running) return MakeReadyResultFuture(ErrorCode::PENDING);
  Reset();
  // Applied before the first level request. A setting that is not found is skipped, and they keep
  // these values when the run ends.
  const std::pair<const char*, i32> settings[] = {{"AI.NavMesh.LoadFromLocalCache", 0},
                                                  {"AI.NavMesh.AutoGenerate", 0},
                                                  {"Game.ForceReloadDefs", 0},
                                                  {"Game.Debug.ReportLoadLevelParams", 1}};
  for (const auto& [name, value] : settings)
    if (CVar* v = CVar::Find(StringView(name))) v->SetInt(value);
  m_output = output ? output : &DefaultDataCheckOutput();
  Resolve(tests, testCount, m_output->GetStream(), m_mapTests);
  std::reverse(m_mapTests.begin(), m_mapTests.end());  // run in list order on each map
  m_mapJobs.resize(jobCount);
  // The jobs are copied because the levels load over later frames, when the caller's array may be
  // gone: MapCheckCommand passes a local.
  for (u32 i = 0; i < jobCount; ++i) CopyLevelLoadRequestContent(m_mapJobs[i], jobs[i]);
  m_output->GetStream().Print(DataCheckStream::kInfo, "DataCheck. RunMapsTests: total maps %d, check task %d",
                              static_cast<i32>(m_mapJobs.size()), static_cast<i32>(m_mapTests.size()));
  return BeginRun(true);
}

// One map after another: a level request, then the tests once that level has started.
void DataCheckManager::StepMapRun(bool levelStarted) {
  if (levelStarted) {
    // Ignores a level start that this run is not waiting for.
    if (!m_mapLoading) return;
    m_mapLoading = false;
    // The index was moved on when the request was posted, so the level now running is the one
    // before it.
    const MapCheckTask& job = m_mapJobs[m_nextMap - 1];
    for (const DataCheckInvocation& t : m_mapTests) {
      ++m_counts.tasks;
      m_output->OnTaskStarted(StringView(t.task.name), job.mapPath.View(), 0);
      // The test gets the map's path as its parameter. All tests of a map run in this one event,
      // and the next map is requested on a later frame.
      t.task.run(m_output->GetStream(), job.mapPath.View(), t.task.user);
    }
    return;
  }
  if (m_mapLoading) return;
  if (m_nextMap >= m_mapJobs.size()) {
    Complete(ErrorCode::OK);
    return;
  }
  // Set before the request goes out, so the frame events that follow wait for the level instead of
  // asking for the next one.
  m_mapLoading = true;
  PostLevelLoadEvent(m_mapJobs[m_nextMap++]);
}

// ---- [SECTION] console commands

namespace {

// The entry holds views of the arguments, which is enough because RunTasks resolves it within the
// call. The name is copied for the continuation, which can run frames later. A run that fails
// prints nothing here.
void RunCommand(const CmdArgs& args) {
  DataCheckManager* m = DataCheckManager::Get();
  if (!m) return;
  const DataCheckRunEntry entry{args.Arg(1), args.Arg(2)};
  String name(args.Arg(1));
  m->RunTasks(&entry, 1).Then([name](Result<DictValue>& r) {
    if (r.IsOk()) ConsolePrint("DataCheck. Task '%s' completed", name.c_str());
  });
}

void LogRegisteredCommand(const CmdArgs&) {
  if (DataCheckManager* m = DataCheckManager::Get()) m->LogRegistered();
}

void RegularCommand(const CmdArgs&) {
  if (DataCheckManager* m = DataCheckManager::Get()) m->RunRegular();
}

void FullCommand(const CmdArgs&) {
  if (DataCheckManager* m = DataCheckManager::Get()) m->RunFull(DataCheckDistribution{});
}

void AllMapCheckCommand(const CmdArgs& args) {
  DataCheckManager* m = DataCheckManager::Get();
  if (!m) return;
  // The count includes the command itself, so 2 means that at least one argument was given;
  // whatever it is, maps in development are then included.
  m->RunMapChecks(args.Count() >= 2, kFullMap, Count(kFullMap), DataCheckDistribution{}, nullptr);
}

// Checks one map as a single job, without the presets and festivals PlanMapChecks would combine.
void MapCheckCommand(const CmdArgs& args) {
  DataCheckManager* m = DataCheckManager::Get();
  if (!m) return;
  const MapCheckDefinitions& defs = m->Definitions();
  const FilePath folder = defs.findMapFolder ? defs.findMapFolder(args.Arg(1), defs.user) : FilePath();
  if (folder.Empty()) {
    CORE_LOG(LOG_ERROR, "DataCheck.MapCheck: incorrect map name.");
    return;
  }
  MapCheckTask job;
  job.mapPath = folder;
  m->RunMapsTests(&job, 1, kFullMap, Count(kFullMap), nullptr);
}

// Pairs a command name with the function to attach to it.
struct Handler {
  const char* command;
  CmdHandler handler;
};
const Handler kHandlers[] = {
    {"DataCheck.Run", RunCommand},
    {"DataCheck.LogRegistered", LogRegisteredCommand},
    {"DataCheck.Regular", RegularCommand},
    {"DataCheck.Full", FullCommand},
    {"DataCheck.AllMapCheck", AllMapCheckCommand},
    {"DataCheck.MapCheck", MapCheckCommand},
};

}  // namespace

// Attaches the handlers, or detaches them by setting null. They look the manager up when called,
// so they can be installed before it exists.
void InstallDataCheckCommands(bool install) {
  for (const Handler& h : kHandlers) SetCommandOwnerHandler(h.command, install ? h.handler : nullptr);
}
