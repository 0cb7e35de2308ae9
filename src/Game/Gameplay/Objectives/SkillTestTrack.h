// The timed skill-test track of a hangar: a player drives from a start checkpoint through every
// intermediate one to the finish. Each player slot has its own run: a staged start (set-up, dark,
// ready) that places the car and fades the screen, then the running run with its HUD task line, then
// the finish (or a refused start, blocked for a while). Start, finish and block messages are character
// messages of the hangar's owner. The authority advances the runs; every process presents the run its
// local player follows. One per level's game systems. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/PromiseRef.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/GameEntity/SkillTestTrackService.h"

class EngineEntity;
class ScriptTable;
struct Transform;

// What the track asks of the game around it (each optional; none: the answer beside it).
struct SkillTestTrackServices {
  bool (*isAuthority)() = nullptr;        // a server or a local game (true)
  bool (*hudTaskMode)() = nullptr;        // the HUD task lines replicate (networked only; true)
  bool (*playerInGame)(u32 slot) = nullptr;  // (false)
  EngineEntity* (*playerCar)(u32 slot) = nullptr;
  i32 (*followedSlot)(u32 slot) = nullptr;  // the slot a player watches, -1 none (its own)
  i32 (*localPlayerSlot)() = nullptr;        // -1: no local player (-1)
  // The car is placed and held (frozen, physical state reset) or let go.
  void (*placeCar)(EngineEntity& car, const Transform& at) = nullptr;
  void (*holdCar)(EngineEntity& car, bool held) = nullptr;
  // The owner of the hangar: the local user's nickname and avatar icon in one's own hangar, else
  // the owner profile's once loaded (false: not known). The icon of an avatar by name (null: none).
  bool (*ownerIdentity)(String* name, String* avatarIcon) = nullptr;
  const char* (*avatarIcon)(const char* avatarName) = nullptr;
  // The user id of the hangar's owner named by the level ("hangarOwnerUid"; 0: none). His profile
  // comes from the process's profile directory once he is known there.
  u64 (*hangarOwnerUid)() = nullptr;
  // Presentation: the screen fade to opaque black or back over `seconds`, its end at once; the game
  // camera's reset; a character message; the UI's notifications.
  void (*fade)(bool toBlack, f32 seconds) = nullptr;
  void (*endFade)() = nullptr;
  void (*resetCamera)() = nullptr;
  void (*characterMessage)(const char* text, const char* title, const char* icon, f32 seconds, const char* speaker) =
      nullptr;
  void (*skillTestChanged)() = nullptr;
  void (*hudTasksChanged)() = nullptr;
};
SkillTestTrackServices& GetSkillTestTrackServices();

class SkillTestTrackGameplay : public GlobalSystem<SkillTestTrackGameplay>, public SkillTestTrackService {
 public:
  static constexpr u32 kSlots = 32;
  static constexpr u32 kCallbackSlots = 6;
  // Before the settings are read: ARGB; the reader's own default for "nickname_color" is 0xF0204080.
  static constexpr u32 kConstructedNicknameColour = 0xff204080u;
  static constexpr u32 kDefaultNicknameColour = 0xF0204080u;
  // An optional callback of the track; `release` (when set) lets go of what `user` holds.
  struct Callback {
    void (*call)(void* user, i32 player) = nullptr;
    void (*release)(void* user) = nullptr;
    void* user = nullptr;
  };

  struct Settings {
    f32 setUpDuration = 0.25f;
    f32 darkDuration = 0.5f;
    f32 readyDuration = 0.25f;
    f32 finishDuration = 5.0f;
    f32 blockDuration = 5.0f;
    f32 startMessageDuration = 5.0f;
    Vector<String> startMessages;
    Vector<String> finishMessages;
    // Empty until the settings are read; the reader puts its own keys in for the empty ones.
    String blockMessage, noFinishMessage, hudTaskTitle, hudTaskDesc, hudTaskFinalPartDesc;
    i32 hudTaskId = 0;
    String hudTaskIco;
    u32 nicknameColor = kConstructedNicknameColour;
  };

  // Installs itself as the checkpoints' track.
  SkillTestTrackGameplay();
  // Releases the callbacks that are set.
  ~SkillTestTrackGameplay() override;
  SkillTestTrackGameplay(const SkillTestTrackGameplay&) = delete;
  SkillTestTrackGameplay& operator=(const SkillTestTrackGameplay&) = delete;
  // The world systems' track (the checkpoints reach it through the interface's own Get).
  using GlobalSystem<SkillTestTrackGameplay>::Get;

  // Sets callback slot `index` (< 6), releasing the one it held.
  void SetCallback(u32 index, const Callback& callback);
  const Callback& CallbackAt(u32 index) const { return m_callbacks[index < kCallbackSlots ? index : 0]; }

  // Owner name and avatar, then the settings from "SkillTestTrackGameplaySettings" (null: missing).
  void Init(const ScriptTable* settings);
  // A missing key keeps its value; a list without a usable entry falls back to its one default key.
  void ReadSettings(const ScriptTable* table);
  void StartTrack();
  void StopTrack();
  void Update();
  void OnStartCheckpointActivated(EngineEntity* car, EngineEntity& checkpoint) override;
  void OnCheckpointTouched(EngineEntity& checkpoint, EngineEntity* car) override;
  // A slot outside 0..31 is refused (ERROR).
  void StopRun(i32 slot);
  void BlockRun(i32 slot);
  bool IsRunActive(i32 slot) const;
  // The level reset: the fade ends, the track stops, and outside a client its HUD task goes.
  void Reset(bool client);

  const SkillTestRun& Run(u32 slot) const;
  i32 PointCount() const { return m_pointCount; }
  bool Active() const { return m_active; }
  const Settings& GetSettings() const { return m_settings; }
  const String& OwnerName() const { return m_ownerName; }
  const String& OwnerAvatarIcon() const { return m_ownerAvatarIcon; }
  SkillTestRunState ShownState() const { return m_shownState; }

 private:
  bool HasCheckpoints() const;
  bool HasFinish() const;
  void SetCheckpoints(u32 slot, u8 start, u8 checkpoint, u8 finish);
  void ResetRun(u32 slot);
  void Advance(u32 slot, f64 now);
  void UpdateTasks(f64 now);
  void Present();
  void ShowLine(const Vector<String>& lines, f32 seconds, const char* timeText);
  void ShowKey(const char* key, f32 seconds, const char* timeText);
  static i32 Followed(u32 slot);
  void TakeOwnerProfile(const char* nickname, const char* avatarName);

  SkillTestRun m_runs[kSlots];
  i32 m_pointCount = 0;
  SkillTestRunState m_shownState = SkillTestRunState::Idle;
  bool m_fadeActive = false;
  bool m_active = false;
  String m_ownerName{"No name"};
  String m_ownerAvatarIcon;
  PromiseRef m_ownerRequest;  // alive while the owner's profile is awaited
  Settings m_settings;
  Callback m_callbacks[kCallbackSlots];
};
