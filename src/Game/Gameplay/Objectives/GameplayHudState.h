// The battle HUD's one authoritative record: per player slot the title area and its layout, the
// mission tasks, the progress elements, the game hint, the gameplay description, highlighted map areas
// and tracked entities; shared by all, the VIP and leader marks, the team colour groups and the item
// counters. The authority (server or local game) changes it through the operations below, which tell
// the local game UI and mark the object dirty; a client only reads it from the snapshots, where each
// client gets its own slot and the shared fields.
//
// Icon and template names are kept as their texts. Texts travel with at most 254 bytes and lists with
// at most 255 entries: the server cuts longer ones so the wire stays well-formed.
//
// One object a level (the world systems create it); main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Text/String.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Entity/SnapshotStaticObjects.h"

enum class HudTitleLayout : i32 { PveLayout = 0, StandardLayout = 1, ArcadeLayout = 2, WagonsLayout = 3, MobaLayout = 4 };

struct HudTask {
  i32 id = 0;
  i32 param1 = 0;
  i32 param2 = 0;
  String title;
  String desc;
  String ico;
  i32 type = 0;  // 1 story, 2 side_story, 3 hard, 4 patrol, 5 public, 0 other
  f64 endTime = 0.0;
  bool userCancel = false;
  bool userRestart = false;
  u32 color = 0xFFFFFFFFu;
  bool hasColor = false;
};

struct HudHighlightArea {
  String name;
  u32 color = 0;
};

// A tracked entity by its network id (-1: none); the client finds it only through that id.
struct HudTrackedEntity {
  i32 networkId = -1;
  f32 radius = 0.0f;
  u32 color = 0;
};

struct HudSurveillancePoint {
  Vec3 pos;
  f32 value = 0.0f;
};

struct HudCustomProgress {
  String title;
  String ico;
  u32 icoColor = 0;
  String templateName;
  i32 positionId = 1;
  i32 kind = 0;      // 0 none, 1 car ammunition counter, 2 numeric bar
  i32 ammoKind = 5;  // 0 bullet .. 4 repair, 5 none
  bool percents = true;
  i32 min = 0;
  i32 max = 100;
  i32 value = 0;
  u32 valueColor = 0;
};

struct HudPlayerState {
  bool titleSet = false;
  bool titleVisible = true;
  HudTitleLayout titleLayout = HudTitleLayout::PveLayout;
  String mainTitle;
  String subTitle;
  i32 mainParam1 = 0, mainParam2 = 0, subParam1 = 0, subParam2 = 0;
  Vector<HudHighlightArea> highlightAreas;
  Vector<HudTrackedEntity> trackedEntities;
  bool bossVisible = false;
  String bossTitle;
  String bossIco;
  f32 bossValue = 0.0f;
  bool ultimateVisible = false;
  f32 ultimateValue = 0.0f;
  bool ultimateActive = false;
  bool ultimateHiding = false;
  bool customVisible = false;
  HudCustomProgress custom;
  bool surveillanceVisible = false;
  f32 surveillanceValue = 0.0f;
  Vector<HudSurveillancePoint> surveillancePoints;
  f64 taskRestartTime = 0.0;
  String hintText;
  String hintIco;
  i32 hintParam1 = 0, hintParam2 = 0;
  bool hintHighPriority = false;
  String descTitle;
  String descText;
  i32 wagons[7] = {};
  i32 moba[5] = {};
  bool mobaTowerVulnerable[2] = {};
};

// What the HUD state tells the local game UI and sends as one-shot calls. The game logic installs the
// running program's; without one nobody is told and nothing is sent.
class HudStateHooks {
 public:
  virtual ~HudStateHooks() = default;
  virtual void OnHudStateChanged() {}
  virtual void OnUltimateProgressChanged() {}
  virtual void OnHudTasksChanged() {}
  virtual void OnHudTaskAdded(i32 id) { (void)id; }
  virtual void PlayUiSound(const String& name) { (void)name; }
  // This process's player slot (-1: none) and whether it runs the game logic (server or local game).
  virtual i32 LocalSlot() const { return -1; }
  virtual bool IsAuthority() const { return true; }
  // Networked and not a replay, and the rules' game mode (0 none).
  virtual bool IsNetworked() const { return false; }
  virtual i32 GameMode() const { return 0; }
  virtual f64 GameTime() const { return 0.0; }
  // The remote calls to one player slot: "HudSetTask", "EmitOnHudSetGameHint", "HudThreatAlert".
  virtual void SendHudSetTask(u32 slot, i32 id) { (void)slot, (void)id; }
  virtual void SendGameHintSound(u32 slot, const String& name) { (void)slot, (void)name; }
  virtual void SendThreatAlert(u32 slot, const Vec3* positions, u32 count) { (void)slot, (void)positions, (void)count; }
  virtual void OnHudThreatAlert(const Vec3* positions, u32 count) { (void)positions, (void)count; }
};

class GameplayHudState : public SnapshotStaticObject, public GlobalSystem<GameplayHudState> {
 public:
  static constexpr u32 kSlots = 32;
  static constexpr u32 kStaticObjectId = 35;
  static constexpr u32 kMaxHighlightAreas = 8;
  static constexpr u32 kMaxTracked = 4;
  static constexpr u32 kMaxListOnWire = 255;
  static constexpr u32 kMaxTextOnWire = 254;
  static constexpr u32 kMaxThreatAlerts = 64;

  GameplayHudState();

  static void SetHooks(HudStateHooks* hooks) { s_hooks = hooks; }
  static HudStateHooks* Hooks() { return s_hooks; }
  // The game modes whose HUD state travels: Pve 4, Pve_Leviathan 5, FreePlay 6, Pve_TowerDefense 7,
  // TeamPvp 10, FreeForAll 11, Exploration 12, TeamChange 20.
  static bool IsHudTaskMode(i32 mode);
  // True while the operations may change the record (not on a client or in a replay).
  bool Writable() const;
  // The task operations' gate besides: not in a networked game of a mode without HUD tasks (a host's
  // own titles and hints still change there; only the tasks stay out).
  bool TasksWritable() const;

  void SetTitleLayout(bool visible, bool pveLayout, u32 mask);
  void SetMainTitle(StringView text, i32 p1, i32 p2, u32 mask);
  void UpdateMainTitle(i32 p1, i32 p2, u32 mask);
  void SetSubTitle(StringView text, i32 p1, i32 p2, u32 mask);
  void UpdateSubTitle(i32 p1, i32 p2, u32 mask);
  void SetArcadeLayout(bool visible, i32 score1, i32 score2, i32 maxScore, u32 mask);
  void SetWagonsLayout(bool visible, const i32 (&values)[7]);
  void SetMobaLayout(bool visible, const i32 (&values)[5], bool tower1, bool tower2);
  void ShowBossProgress(const String& title, f32 value, const String& ico, u32 mask);
  void UpdateBossProgress(f32 value, u32 mask);
  void HideBossProgress(u32 mask);
  void ShowUltimateProgress(f32 value, bool active, u32 mask);
  void UpdateUltimateProgress(f32 value, bool active, u32 mask);
  void HideUltimateProgress(bool showActive, u32 mask);
  void ShowCustomProgress(const HudCustomProgress& custom, u32 mask);
  void UpdateCustomProgress(i32 value, u32 mask);
  void HideCustomProgress(u32 mask);
  void ShowSurveillanceValue(f32 value, u32 mask);
  void ShowSurveillancePoints(const HudSurveillancePoint* points, u32 count, u32 mask);
  void HideAllSurveillance();
  void HideSurveillanceProgress(u32 mask);
  void ShowTaskRestartTimer(f64 seconds, u32 mask);
  void SetGameHint(const String& text, const String& ico, const String& sound, i32 p1, i32 p2, bool high, u32 mask);
  void HideGameHint(u32 mask);
  void SetGameplayDesc(const String& title, const String& desc, u32 mask);
  void SetItemCount(u32 count, u32 mask);
  void HighlightArea(u32 slot, const String& name, u32 color);
  void ClearHighlightAreas(u32 slot);
  void SetTracking(u32 slot, i32 networkId, f32 radius, u32 color);
  void ClearTrackingList(u32 slot);
  void AddOrReplaceTask(const HudTask& task, u32 mask);
  // Changes param1/param2/endTime (each only when given) of every task with the id.
  void UpdateTask(i32 id, const i32* param1, const i32* param2, const f64* timer, u32 mask);
  // A negative id empties the lists; else each task with the id is replaced by the list's last.
  void ClearTasks(i32 id, u32 mask);
  void SetLeader(u32 slot, i32 team);
  void SetVipMask(u32 mask);
  void SetLeaderIcons(const String& full, const String& half);
  void SetStaticTeamGroups(u32 group1, u32 group2);
  void ShowThreatAlert(const Vec3* positions, u32 count, u32 mask);
  void Reset();

  const HudPlayerState& Player(u32 slot) const { return m_players[slot]; }
  const Vector<HudTask>& Tasks(u32 slot) const { return m_tasks[slot]; }
  u32 VipMask() const { return m_vipPlayersMask; }
  i32 LeaderTeam1() const { return m_leaderPlayerTeam1; }
  i32 LeaderTeam2() const { return m_leaderPlayerTeam2; }
  bool LeaderForAllTeams() const { return m_leaderForAllTeams; }
  u32 StaticTeamGroup1() const { return m_staticTeamGroup1; }
  u32 StaticTeamGroup2() const { return m_staticTeamGroup2; }
  u8 ItemCount(u32 slot) const { return m_itemCounts[slot]; }
  // Dirty marks since creation (a replicating process also marks the snapshot table).
  u32 DirtyMarks() const { return m_dirtyMarks; }
  // Records taken whole from the server since creation (a client's HUD updates).
  u32 ReadsApplied() const { return m_readsApplied; }

  bool SkipFor(i32 client) const override;
  void Write(BitStreamDelta& stream) override;
  void WriteFor(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool Read(const SnapshotContext& context, BitStreamDelta& stream) override;

 private:
  // The forms of one record (a slot's, or the shared fields' under kSlots) kept between snapshots:
  // its plain bits and the bits it writes against a baseline of those bits. Every change to the
  // record's fields marks them stale; the next write against a baseline makes them again.
  struct RecordForms {
    BitStream plain;
    BitStream unchanged;
    bool fresh = false;
  };
  static constexpr u32 kSharedForms = kSlots;
  bool MarkStale(u32 record) {
    m_forms[record].fresh = false;
    return true;
  }
  void MarkAllStale();
  // Writes the record through its kept forms when the baseline holds them, else field by field.
  template <class WriteFields>
  void WriteRecord(u32 record, BitStreamDelta& d, const WriteFields& write);

  void MarkDirty();
  void Notify(void (HudStateHooks::*what)());
  bool Selected(u32 mask, u32 slot) const { return (mask >> slot) & 1u; }
  void WriteSlot(u32 slot, BitStreamDelta& d) const;
  void WriteShared(BitStreamDelta& d) const;
  bool ReadSlot(u32 slot, const SnapshotContext& context, BitStreamDelta& d);
  bool ReadShared(BitStreamDelta& d);

  Vector<HudTask> m_tasks[kSlots];
  HudPlayerState m_players[kSlots];
  u32 m_vipPlayersMask = 0;
  i32 m_leaderPlayerTeam1 = -1;
  i32 m_leaderPlayerTeam2 = -1;
  bool m_leaderForAllTeams = true;
  String m_leaderIconFull;
  String m_leaderIconHalf;
  u32 m_staticTeamGroup1 = 1;
  u32 m_staticTeamGroup2 = 2;
  u8 m_itemCounts[kSlots] = {};
  u32 m_dirtyMarks = 0;
  u32 m_readsApplied = 0;
  RecordForms m_forms[kSlots + 1];
  static inline HudStateHooks* s_hooks = nullptr;
};
