// The gameplay rules' and modes' systems that live while the world systems exist: the combat log, the
// replicated gameplay HUD state, the skill test track state, the custom HUD markers and the timed entry
// list. Each keeps what the world systems' create, reset and destroy steps reach; the gameplay modes
// fill them as they land.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Durnvale/Gameplay/CombatLog.h"
#include "Game/Durnvale/Gameplay/CustomHudMarkers.h"
#include "Game/Durnvale/Gameplay/GameplayHudState.h"
#include "Game/GameEntity/SkillTestTrackService.h"

// The level's skill-test track: its settings as they stand before the definition table is read (the
// values of every key the table leaves out), one run record per player slot (kept by the checkpoints'
// interface it installs), the start and finish message lists and the callback slots the track's
// presentation installs. Created with the world systems, destroyed with them (the destructor releases
// the callbacks that are set and withdraws the interface).
class SkillTestTrackGameplay : public GlobalSystem<SkillTestTrackGameplay>, public SkillTestTrackService {
 public:
  static constexpr i32 kNoTrack = -1;
  static constexpr i32 kNoPlayer = -1;
  static constexpr u32 kPlayerSlots = 32;
  static constexpr u32 kCallbackSlots = 6;
  // ARGB; the settings reader replaces it by "nickname_color".
  static constexpr u32 kDefaultNicknameColour = 0xff204080u;
  enum MessageList : u32 { kStartMessages = 0, kFinishMessages = 1 };

  // An optional callback of the track; `release` (when set) lets go of what `user` holds.
  struct Callback {
    void (*call)(void* user, i32 player) = nullptr;
    void (*release)(void* user) = nullptr;
    void* user = nullptr;
  };
  struct Settings {
    f32 setUpStateDuration = 0.25f;   // s, "set_up_state_duration"
    f32 readyStateDuration = 0.25f;   // s, "ready_state_duration"
    f32 darkStateDuration = 0.5f;     // s, "dark_state_duration"
    f32 finishStateDuration = 5.0f;   // s, "finish_state_duration"
    f32 blockStateDuration = 5.0f;    // s, "block_state_duration"
    f32 startMessageDuration = 5.0f;  // s, "start_message_duration"
    i32 hudTaskId = 0;                // "hud_task_id"
    // Empty texts: the reader puts its own localisation keys in.
    String blockMessage, noFinishMessage, hudTaskTitle, hudTaskDesc, hudTaskFinalPartDesc, hudTaskIco;
    u32 nicknameColour = kDefaultNicknameColour;
  };

  // The world systems' track (the checkpoints reach it through the interface's own Get).
  using GlobalSystem<SkillTestTrackGameplay>::Get;
  SkillTestTrackGameplay() { SkillTestTrackService::Install(this); }
  ~SkillTestTrackGameplay() override;
  SkillTestTrackGameplay(const SkillTestTrackGameplay&) = delete;
  SkillTestTrackGameplay& operator=(const SkillTestTrackGameplay&) = delete;

  Settings& GetSettings() { return m_settings; }
  const Settings& GetSettings() const { return m_settings; }
  SkillTestRun& RunOf(u32 slot) { return Run(slot < kPlayerSlots ? slot : 0); }
  f32 FinishStateDuration() const override { return m_settings.finishStateDuration; }
  // Starting a run at a start point (the staged start, HUD task and messages) comes with the track's
  // run logic; until then a used start point starts nothing.
  void OnStartCheckpointActivated(EngineEntity&, EngineEntity&) override {}
  // Sets callback slot `index` (< 6), releasing the one it held.
  void SetCallback(u32 index, const Callback& callback);
  const Callback& CallbackAt(u32 index) const { return m_callbacks[index < kCallbackSlots ? index : 0]; }

  // The message lists by `MessageList`.
  Vector<u32>& List(u32 index) { return m_lists[index]; }
  void StartTrack(i32 track, i32 player) {
    m_track = track;
    m_player = player;
  }
  i32 RunningTrack() const { return m_track; }
  i32 AssignedPlayer() const { return m_player; }
  void StopTrack() { m_track = kNoTrack; }
  void ClearPlayerAssignment() { m_player = kNoPlayer; }
  void EmptyLists() {
    m_lists[0].Clear();
    m_lists[1].Clear();
  }

 private:
  Settings m_settings;
  Callback m_callbacks[kCallbackSlots];
  Vector<u32> m_lists[2];
  i32 m_track = kNoTrack;
  i32 m_player = kNoPlayer;
};
// The name the world systems' steps use.
using SkillTestTrackState = SkillTestTrackGameplay;

// Entries due at a game time (gameplay timers that outlive a frame).
class TimedEntryList : public GlobalSystem<TimedEntryList> {
 public:
  struct Entry {
    f64 dueSeconds = 0.0;
    u32 id = 0;
  };
  Vector<Entry>& Entries() { return m_entries; }
  void Empty() { m_entries.Clear(); }
  // Drops the entries whose time has come (`now` not below it); the others keep their order.
  void DropDue(f64 now);

 private:
  Vector<Entry> m_entries;
};
