#include "Game/App/GameplayDefs.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <xxhash.h>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Threading/TaskGraph.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/App/DefinitionLookupsSetup.h"
#include "Game/App/GameplayEntityFilter.h"
#include "Game/Gameplay/Modes/GameplayModifierDefs.h"
#include "Game/Editor/Designs/HangarVisitorDefs.h"
#include "Game/Cinematics/SpeechDefs.h"
#include "Game/Gameplay/Objectives/StripeDefLoader.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/CarParts/Presets/TyrePresets.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Control/DualsenseFeedback.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"
#include "Game/Gameplay/Objectives/QuestDefs.h"
#include "Game/CarParts/Hooks/ItemTags.h"
#include "Game/Gameplay/Modes/MobFightArea.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/OverrideEffects.h"
#include "GameShared/AdventureDefs.h"
#include "GameShared/CarHeroDef.h"
#include "GameShared/Durnvale/ProgressionDefs.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/Durnvale/StripeDefs.h"

namespace GameplayDefs {
namespace {
std::atomic<bool> s_loaded{false};
bool s_pending = false;  // a load was started and not yet waited for or reset (main thread)

class LoaderTask final : public ParallelForTask {
 public:
  explicit LoaderTask(const Loader& l) : ParallelForTask(1, 1, 0, l.name), loader(l) {}
  void RunRange(u64, u32) override { loader.load(); }
  Loader loader;
};

class AllLoadedTask final : public ParallelForTask {
 public:
  AllLoadedTask() : ParallelForTask(1, 1, 0, "GameplayDefs::OnAllLoaded") {}
  void RunRange(u64, u32) override { s_loaded.store(true, std::memory_order_release); }
};

constexpr u32 kMaxTasks = 16;
LoaderTask* s_tasks[kMaxTasks] = {};
u32 s_taskCount = 0;
AllLoadedTask* s_final = nullptr;

// The previous load's tasks, once every one of them is done.
void ReleaseTasks() {
  for (u32 i = 0; i < s_taskCount; ++i) {
    while (!s_tasks[i]->IsDone()) TaskGraph::Wait(g_taskGraph, s_tasks[i], 0);
    delete s_tasks[i];
    s_tasks[i] = nullptr;
  }
  s_taskCount = 0;
  if (s_final) {
    while (!s_final->IsDone()) TaskGraph::Wait(g_taskGraph, s_final, 0);
    delete s_final;
    s_final = nullptr;
  }
}

// The Lua-table loaders read the definitions' script state, which lives on this thread.
ScriptTable Globals() {
  ScriptSystem* scripts = ScriptSystem::Get();
  return scripts ? scripts->Globals() : ScriptTable();
}
void LoadMobs() { LoadMobDefs(Globals()); }
// The designs the mob definitions drive, loaded by the check and held until the set is reset, so that
// the mobs' spawns find them ready.
std::vector<CarDesignAssetRef>& MobDesigns() {
  static std::vector<CarDesignAssetRef> designs;
  return designs;
}
void LoadOverrides() {
  if (ScriptSystem* scripts = ScriptSystem::Get()) OverrideEffectsDef::LoadAll(scripts->GetState());
}
void LoadStripes() { LoadStripeDefs(Globals()); }
// The HUD types' index is built here too, right after the records: the graph's loaders start before
// the calling thread's, so a task of their list could index a table still being read.
// The table lives to the end of the process: its names must not outlive the shared-string table.
HudTypeDefTable& HudTypes() {
  static HudTypeDefTable* table = new HudTypeDefTable();
  return *table;
}
void LoadHudTypes() {
  ScriptTable types;
  Globals().GetTable("HudTypeDef", types);
  HudTypes().LoadAll(types);
  HudTypes().BuildIndex();
  HudTypeDefTable::Install(&HudTypes());
}

// Avatars: "Avatars" maps each avatar's name to its settings, of which the scripts read "ui_icon".
void LoadAvatars() {
  AvatarDefs& avatars = AvatarDefs::Global();
  avatars.Clear();
  ScriptTable table;
  if (!Globals().GetTable("Avatars", table)) return;
  ScriptTableIterator it(table);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* key = nullptr;
    if (!it.GetKeyString(key) || !key || it.GetValueType() != ScriptValueType::Table) continue;
    AvatarDef d;
    d.name = SharedString(StringView(key));
    const ScriptTable settings = it.GetValueTable();
    const char* icon = nullptr;
    if (settings.GetString("ui_icon", icon) && icon) d.uiIcon = NameTable::Intern(StringView(icon));
    avatars.Append(d);
  }
  it.End();
}

// The quests read item subtypes and tags from the tables loaded before them.
void LoadQuests() {
  QuestDefs::Lookups lookups;
  lookups.subtypeIndex = +[](StringView name) { return GameDefinitions::Get().SubtypeIndex(name); };
  lookups.tagBit = &ItemTags::GetTagMask;
  QuestDefs::LoadDefs(Globals(), lookups);
  QuestDefs::CheckData();
}

const Loader kTasks[] = {
    {"TiresBehaviourDef", &TiresBehavior::Load},
    {"WheelFrictionPresetDef", &WheelFrictionPresetDef::Load},
    {"CustomHudMarkerDef", &CustomHudMarkers::LoadDefs},
    {"SpellDef", &SpellDefTable::OnFileLoaded},
    {"SpeechDef", &SpeechDef::Load},
    {"HangarVisitorsDef", &HangarVisitorsDef::Load},
    {"DualsenseFeedbackEvents", &LoadDualsenseFeedbackEvents},
    {"MobFightAreaPresets", +[] { MobFightAreaPresets::Load(); }},
};
const Loader kInline[] = {
    {"MobDef", &LoadMobs},
    {"OverrideEffectsDef", &LoadOverrides},
    {"GameplayModifierDef", &GameplayModifierDefs::Install},
    {"DvCharacterSettings", &DvCharacterSettings::Load},
    {"StripeDef", &LoadStripes},
    {"HudTypeDef", &LoadHudTypes},
    {"AvatarDef", &LoadAvatars},
    {"FactionDef", +[] { FactionDef::LoadDefs(Globals()); }},
    {"AdventureDef", +[] { AdventureDefs::Global().LoadDefs(Globals()); }},
    {"QuestDef", &LoadQuests},
};

void AddName(XXH3_state_s* state, const char* text, u32 length) {
  if (length) XXH3_64bits_update(state, text, length);
}
void AddName(XXH3_state_s* state, u32 nameId) {
  if (nameId) AddName(state, NameTable::GetText(nameId), NameTable::GetLength(nameId));
}
void AddName(XXH3_state_s* state, const SharedString& name) { AddName(state, name.c_str(), name.Length()); }

bool IsGameplay(u32 nameId) {
  const StringView name(NameTable::GetText(nameId), NameTable::GetLength(nameId));
  for (const GameplayEntityFilter::Pair& p : GameplayEntityFilter::Pairs())
    if (p.gameplay.Equals(name)) return true;
  return false;
}

u32 CheckFeedback(const DualsenseFeedbackDef& d, const char* event, const char* table) {
  u32 messages = 0;
  if (d.vibrationPath == 0) {
    CORE_LOG(LOG_WARNING, "DualsenseFeedback::CheckData: empty field 'vibrationPath' for event '%s' in table '%s'",
             event, table);
    ++messages;
  }
  if (d.settingCategory == 0) {
    CORE_LOG(LOG_WARNING, "DualsenseFeedback::CheckData: unknown 'settingCategory' for event '%s' in table '%s'",
             event, table);
    ++messages;
  }
  return messages;
}
}  // namespace

bool IsLoaded() { return s_loaded.load(std::memory_order_acquire); }

void LoadAllWith(const Loader* tasks, u32 taskCount, const Loader* inlineLoaders, u32 inlineCount) {
  if (s_pending) WaitUntilLoaded();  // one load at a time
  ReleaseTasks();
  s_pending = true;
  s_loaded.store(false, std::memory_order_release);
  CORE_CHECK(taskCount <= kMaxTasks);
  if (!g_taskGraph) {
    // No workers in this process: the loaders run here in turn.
    for (u32 i = 0; i < taskCount; ++i) tasks[i].load();
    for (u32 i = 0; i < inlineCount; ++i) inlineLoaders[i].load();
    s_loaded.store(true, std::memory_order_release);
    return;
  }
  s_final = new AllLoadedTask();
  s_final->prerequisitesNeeded = taskCount;
  for (u32 i = 0; i < taskCount; ++i) {
    s_tasks[i] = new LoaderTask(tasks[i]);
    TaskGraph::AddDependent(s_tasks[i], s_final);
  }
  s_taskCount = taskCount;
  const u32 self = TaskGraph::CurrentWorkerIndex();
  for (u32 i = 0; i < taskCount; ++i) TaskGraph::ParallelFor(g_taskGraph, s_tasks[i], self);
  for (u32 i = 0; i < inlineCount; ++i) inlineLoaders[i].load();
  // With no task to wait for, the final step runs now.
  if (taskCount == 0) TaskGraph::ParallelFor(g_taskGraph, s_final, self);
}

void LoadAll() { LoadAllWith(kTasks, sizeof(kTasks) / sizeof(kTasks[0]), kInline, sizeof(kInline) / sizeof(kInline[0])); }

void WaitUntilLoaded() {
  if (IsLoaded()) return;
  if (!s_pending) {
    // Waiting with no load running would never end.
    CORE_LOG(LOG_ERROR, "GameplayDefs::WaitUntilLoaded: no load of the definition set is running");
    return;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point nextWarning = start + std::chrono::seconds(10);
  while (!IsLoaded()) {
    // A graph without idle workers still gets the loaders run: this thread takes queued pieces.
    if (g_taskGraph) TaskGraph::Wait(g_taskGraph, nullptr, 0);
    if (IsLoaded()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Clock::now() >= nextWarning) {
      CORE_LOG(LOG_WARNING, "GameplayDefs::WaitUntilLoaded: still waiting for the definition set after %d s",
               static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()));
      nextWarning += std::chrono::seconds(10);
    }
  }
}

void ResetAll() {
  if (s_pending) WaitUntilLoaded();
  ReleaseTasks();
  s_pending = false;
  s_loaded.store(false, std::memory_order_release);
  TyreBehaviourTables& tyres = TyreBehaviourTables::Global();
  tyres.presets.Clear();
  tyres.behaviours.Clear();
  CustomHudMarkers::ClearDefs();
  SpellDefTable::Get().Clear();
  GameplayModifierDefs::Clear();
  MobDesigns().clear();
  ClearMobDefs();
  OverrideEffectsDef::Clear();
  StripeDefTable::Clear();
  HudTypes().Clear();
  AvatarDefs::Global().Clear();
  FactionDefs::Global().Clear();
  AdventureDefs::Global().Clear();
  SpeechDef::Clear();
  HangarVisitorsDef::Clear();
  MobFightAreaPresets::Clear();
}

void AddNamesToDigest(XXH3_state_s* state) {
  // The item table and the heroes load with the entity definitions, before the set.
  if (GameDefinitions::IsLoaded()) {
    const GameDefinitions& items = GameDefinitions::Get();
    for (u32 i = 0; i < items.ItemCount(); ++i) AddName(state, items.ItemAt(i).name);
  }
  const PerkDefTable& perks = PerkDefTable::Get();
  for (u32 i = 0; i < perks.Count(); ++i)
    if (const PerkDef* d = perks.At(i)) AddName(state, d->name);
  for (u32 i = 0; i < MobDefCount(); ++i)
    if (const MobDef* d = MobDefAt(static_cast<i32>(i))) AddName(state, d->name);
  const SpellDefTable& spells = SpellDefTable::Get();
  for (u32 i = 0; i < spells.Size(); ++i)
    if (const SpellDef* d = spells.GetByIndex(i)) AddName(state, d->name);
  if (const HudTypeDefTable* huds = HudTypeDefTable::Get())
    for (u32 i = 0; i < huds->Count(); ++i)
      if (const HudTypeDef* d = huds->At(static_cast<i32>(i))) AddName(state, d->name);
  for (u32 i = 0; i < CustomHudMarkers::DefCount(); ++i)
    if (const CustomHudMarkerDef* d = CustomHudMarkers::GetDefByIndex(i)) AddName(state, d->name);
  for (const CarHeroDef& d : CarHeroDef::Defs()) AddName(state, d.name);
  for (u32 i = 0; i < GameplayModifierDefs::Count(); ++i)
    if (const GameplayModifierDef* d = GameplayModifierDefs::At(i)) AddName(state, d->name);
}

u32 CheckData() {
  if (!IsLoaded()) {
    CORE_LOG(LOG_ERROR, "GameplayDefs::CheckData: the definition set is not loaded");
    return 1;
  }
  u32 messages = 0;
  // Mob definitions: the name, then the designs they may drive (a check again holds the new loads
  // before it lets the old ones go).
  std::vector<CarDesignAssetRef> designs;
  bool failedDesign = false;
  for (u32 i = 0; i < MobDefCount(); ++i) {
    const MobDef* d = MobDefAt(static_cast<i32>(i));
    if (!d) continue;
    if (!CheckDefName(StringView(d->name.c_str(), d->name.Length()), "MobDef")) {
      CORE_LOG(LOG_ERROR, "MobDef: Invalid name '%s'.", d->name.c_str());
      ++messages;
    } else if (d->BlueprintCount() == 0) {
      CORE_LOG(LOG_ERROR, "No valid blueprints for MobDef '%s'.", d->name.c_str());
      ++messages;
    } else {
      for (u32 b = 0; b < d->BlueprintCount(); ++b) {
        CarDesignAssetRef design = CarDesignAssetManager::Acquire(d->Blueprint(b), false);
        if (!design || !design->Loaded()) {
          CORE_LOG(LOG_ERROR, "MobDef: Failed to load design '%s' (%s).", d->name.c_str(), d->Blueprint(b).c_str());
          ++messages;
          failedDesign = true;
        } else {
          designs.push_back(std::move(design));
        }
      }
    }
  }
  MobDesigns().swap(designs);
  // A design that did not load is not kept: the next request for it reads the file again.
  if (failedDesign) CarDesignAssetManager::Collect();
  // Effect overrides: they name gameplays, known from the definitions' "GameplayDef".
  OverrideEffectsDef::CheckAll(&IsGameplay);
  // Mob fight area presets: their MobDefs (weights and relations are refused while reading).
  for (const MobFightAreaPreset& p : MobFightAreaPresets::All())
    if (!FindMobDef(p.mobDef)) {
      CORE_LOG(LOG_ERROR, "MobFightAreaPresets: invalid mobdef '%s'.", p.mobDef.c_str());
      ++messages;
    }
  // Tyre behaviours: names only.
  for (const TyreBehaviourTables::Behaviour& b : TyreBehaviourTables::Global().behaviours) {
    const char* name = b.name ? NameTable::GetText(b.name) : "";
    if (!CheckDefName(StringView(name), "TiresBehaviourDef")) {
      CORE_LOG(LOG_ERROR, "TiresBehaviourDef: Invalid name '%s'.", name);
      ++messages;
    }
  }
  // The custom HUD markers: one message per record, the first that applies.
  for (u32 i = 0; i < CustomHudMarkers::DefCount(); ++i) {
    const CustomHudMarkerDef* d = CustomHudMarkers::GetDefByIndex(i);
    if (!d) continue;
    const char* name = d->name.c_str();
    if (!CheckDefName(StringView(name), "CustomHudMarkerDef")) {
      CORE_LOG(LOG_ERROR, "CustomHudMarkerDef: Invalid name '%s'.", name);
    } else if (d->markerType == CustomHudMarkerType::none) {
      CORE_LOG(LOG_ERROR, "CustomHudMarkerDef: invalid field 'markerType' in '%s'", name);
    } else if (d->targetType == CustomHudMarkerTargetType::none) {
      CORE_LOG(LOG_ERROR, "CustomHudMarkerDef: invalid field 'targetType' in '%s'", name);
    } else if (d->relationship == 0) {
      CORE_LOG(LOG_ERROR, "CustomHudMarkerDef: invalid field 'relationship' in '%s'", name);
    } else {
      continue;
    }
    ++messages;
  }
  SpellDefTable::Get().CheckData();
  // Pad feedback: every event of a table read from its file should name its vibration and its settings
  // category (a missing file was reported once by its loader; its defaults name none).
  const DualsenseFeedbackDefs& pad = DualsenseFeedbackDefs::Get();
  if (DualsenseFeedbackEventsFromFile()) {
    for (u32 i = 0; i < DS_EVENT_COUNT; ++i)
      messages += CheckFeedback(pad.events[i], DualsenseFeedbackEventName(i), "OneShotDualsenseFeedback");
    for (u32 i = 0; i < DS_RUMBLE_COUNT; ++i)
      messages += CheckFeedback(pad.rumbles[i], DualsenseContinuousRumbleName(i), "ContinuousDualsenseFeedback");
  }
  WheelFrictionPresetDef::CheckData();
  messages += SpeechDef::CheckData(SpeechDefLookups());
  messages += HangarVisitorsDef::CheckData();
  return messages;
}
}  // namespace GameplayDefs
