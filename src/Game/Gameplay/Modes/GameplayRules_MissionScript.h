// `GameplayRules_MissionScript`: the light rules of the mission-script mode. The whole mode lives in
// the level folder's "mission.lua", whose global table `Mission` hears the lifecycle ("OnInit",
// "OnPrecache", "OnStart", "OnUpdate", "OnAddPlayer", "OnRemovePlayer"); the rules only load the file,
// forward the events and replicate the rules state with the table's "net_sync" value. No scoring,
// teams, bots, mobs or event queues.
//
// A callback that is missing is skipped; a script error is logged and the game goes on. "OnStart" and
// "OnUpdate" run once a process (a server's start and update paths both reach them).
// Main thread only.
#pragma once
#include "Core/Script/ScriptTable.h"
#include "Game/Gameplay/Rules/GameplayRules.h"

class GameplayRules_MissionScript : public GameplayRules {
 public:
  static ClassDescriptor s_class;
  GameplayRules_MissionScript() { SetClass(&s_class); }
  ~GameplayRules_MissionScript() override;

  // Loads "mission.lua" (the last level's `Mission` is forgotten first), then "OnInit".
  void ParseGameplayDef() override;
  void Precache(PreservedAssetSet& collector) override;
  void OnStart() override;
  void UpdateMode(f32 dt) override;
  void OnPlayerAdded(u32 slot) override;
  void OnPlayerRemoved(u32 slot) override;
  // The rules state, then "net_sync".
  void WriteNetState(u32 clientSlot, BitStreamDelta& stream) override;
  void ReadNetState(BitStreamDelta& stream, f64 serverClock, f64 localNow) override;

  const ScriptTable& GetMissionTable() const { return m_mission; }
  // Rules made outside a level load (tools, fuzzing) take their table here.
  void SetMissionTable(const ScriptTable& mission) { m_mission = mission; }

 private:
  // Mission[name](Mission, number?) when the table holds such a function.
  void Call(const char* name, const f64* number = nullptr);

  ScriptTable m_mission;
  bool m_started = false;
};
