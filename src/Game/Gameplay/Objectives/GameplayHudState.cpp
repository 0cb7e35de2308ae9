/*
 * Holds the HUD state of each player slot plus a few fields shared by all slots, and carries it
 * from the authority to the clients. Setters change the slots a mask selects, mark the cached wire
 * form of each changed record stale, then usually notify the hooks and mark the object dirty for
 * the snapshots. The write side sends one record per slot followed by the shared record, reusing
 * cached bits while a record rests. The read side takes the same fields in the same order, so
 * writers and readers must change together.
 */
#include "Game/Gameplay/Objectives/GameplayHudState.h"

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Entity/SnapshotContext.h"

namespace {

// Used while no hooks are installed, so `H()` can return a reference in every case and callers
// need no null check.
HudStateHooks g_noHooks;
HudStateHooks& H() { return GameplayHudState::Hooks() ? *GameplayHudState::Hooks() : g_noHooks; }

// Text longer than `kMaxTextOnWire` is cut on the wire only; the stored string keeps its full
// length.
void WriteText(BitStreamDelta& d, const String& s) {
  const u32 n = s.Length() < GameplayHudState::kMaxTextOnWire ? s.Length() : GameplayHudState::kMaxTextOnWire;
  d.WriteCString(s.c_str(), n);
}

// A failed read leaves `out` as it was. Callers here ignore the result and test the stream's
// `failed` flag once the whole record is read.
bool ReadText(BitStreamDelta& d, String& out) {
  char buffer[256];
  const bool ok = d.ReadCString(buffer, sizeof(buffer));
  if (ok) out.Assign(buffer);
  return ok;
}

// Clamps before narrowing to a byte, so the count sent and the number of elements written after it
// agree even for a longer list.
u8 WireCount(u32 n) { return u8(n < GameplayHudState::kMaxListOnWire ? n : GameplayHudState::kMaxListOnWire); }

// A server time to this machine's clock; 0 means none.
f64 ToLocalTime(f32 v, const SnapshotContext& context) {
  // The zero test comes first because the shift would turn "no timer" into a real time. Otherwise
  // the time left is preserved: an end at 130 with the server at 100 and the local clock at 40
  // becomes 70, still 30 seconds ahead.
  if (v == 0.0f) return 0.0;
  return f64(v) - context.serverTime + H().GameTime();
}

}  // namespace

GameplayHudState::GameplayHudState() = default;

// By the shared mode numbers these are Pve, Pve_Leviathan, FreePlay, Pve_TowerDefense, TeamPvp,
// FreeForAll, Exploration and TeamChange. The answer gates both task changes and replication in a
// networked game, so adding a mode here turns on both.
bool GameplayHudState::IsHudTaskMode(i32 mode) {
  switch (mode) {
    case 4: case 5: case 6: case 7: case 10: case 11: case 12: case 20: return true;
    default: return false;
  }
}

bool GameplayHudState::Writable() const { return H().IsAuthority(); }

// Tasks are stricter than the other fields: in a networked game they also need a HUD task mode,
// the same test by which `SkipFor` withholds the state. Outside a networked game the mode does not
// matter.
bool GameplayHudState::TasksWritable() const {
  HudStateHooks& h = H();
  return Writable() && !(h.IsNetworked() && !IsHudTaskMode(h.GameMode()));
}

// The client's slot plays no part: in a networked game the state is skipped for every client or
// for none, depending on the mode.
bool GameplayHudState::SkipFor(i32) const { return H().IsNetworked() && !IsHudTaskMode(H().GameMode()); }

// The mark is counted even when there is no snapshot table or this object is not registered in it;
// the table is told only about an object it knows.
void GameplayHudState::MarkDirty() {
  ++m_dirtyMarks;
  SnapshotStaticObjects* table = SnapshotStaticObjects::Get();
  if (table && table->IdOf(this) != SnapshotStaticObjects::kNone) table->MarkDirty(this);
}

// Takes a member pointer so that `HUD_DONE` can be given just the name of the hook to call.
void GameplayHudState::Notify(void (HudStateHooks::*what)()) { (H().*what)(); }

// Expands to a `return` off the authority and then a loop whose body is the statement that
// follows, so it fits only void methods and cannot sit under an unbraced `if`. A `continue` in the
// body moves to the next slot. `MarkStale` sits in the condition so that no selected slot can be
// changed while its cached form still counts as fresh.
#define HUD_EACH(mask) \
  if (!Writable()) return; \
  for (u32 slot = 0; slot < kSlots; ++slot) \
    if (Selected(mask, slot) && MarkStale(slot))

// Runs once after the loop, not per slot, and also when the mask selected nothing. It is two
// statements, so it needs braces under an `if`.
#define HUD_DONE(notify) \
  Notify(&HudStateHooks::notify); \
  MarkDirty()

void GameplayHudState::SetTitleLayout(bool visible, bool pveLayout, u32 mask) {
  HUD_EACH(mask) {
    HudPlayerState& p = m_players[slot];
    p.titleSet = true;
    p.titleVisible = visible;
    p.titleLayout = pveLayout ? HudTitleLayout::PveLayout : HudTitleLayout::StandardLayout;
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::SetMainTitle(StringView text, i32 p1, i32 p2, u32 mask) {
  HUD_EACH(mask) {
    HudPlayerState& p = m_players[slot];
    p.titleSet = true;
    p.mainTitle = text;
    p.mainParam1 = p1;
    p.mainParam2 = p2;
  }
  HUD_DONE(OnHudStateChanged);
}

// Changes the numbers alone: text, layout and `titleSet` stay, so a title that was never set does
// not appear through this call.
void GameplayHudState::UpdateMainTitle(i32 p1, i32 p2, u32 mask) {
  HUD_EACH(mask) {
    m_players[slot].mainParam1 = p1;
    m_players[slot].mainParam2 = p2;
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::SetSubTitle(StringView text, i32 p1, i32 p2, u32 mask) {
  HUD_EACH(mask) {
    HudPlayerState& p = m_players[slot];
    p.titleSet = true;
    p.subTitle = text;
    p.subParam1 = p1;
    p.subParam2 = p2;
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::UpdateSubTitle(i32 p1, i32 p2, u32 mask) {
  HUD_EACH(mask) {
    m_players[slot].subParam1 = p1;
    m_players[slot].subParam2 = p2;
  }
  HUD_DONE(OnHudStateChanged);
}

// Reuses the title parameters for the scores: the two main ones hold the teams' scores and the
// first sub parameter the maximum. A later `UpdateMainTitle` or `UpdateSubTitle` on the slot
// therefore overwrites them.
void GameplayHudState::SetArcadeLayout(bool visible, i32 score1, i32 score2, i32 maxScore, u32 mask) {
  HUD_EACH(mask) {
    HudPlayerState& p = m_players[slot];
    p.titleSet = true;
    p.titleVisible = visible;
    p.titleLayout = HudTitleLayout::ArcadeLayout;
    p.mainParam1 = score1;
    p.mainParam2 = score2;
    p.subParam1 = maxScore;
  }
  HUD_DONE(OnHudStateChanged);
}

// Both team layouts change every slot; hiding keeps the layout and its numbers.
void GameplayHudState::SetWagonsLayout(bool visible, const i32 (&values)[7]) {
  HUD_EACH(0xFFFFFFFFu) {
    HudPlayerState& p = m_players[slot];
    p.titleSet = true;
    p.titleVisible = visible;
    // Leaves this slot's turn of the macro's loop, not the method, so the remaining slots are
    // hidden too and the notification still follows.
    if (!visible) continue;
    p.titleLayout = HudTitleLayout::WagonsLayout;
    for (u32 i = 0; i < 7; ++i) p.wagons[i] = values[i];
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::SetMobaLayout(bool visible, const i32 (&values)[5], bool tower1, bool tower2) {
  HUD_EACH(0xFFFFFFFFu) {
    HudPlayerState& p = m_players[slot];
    p.titleSet = true;
    p.titleVisible = visible;
    if (!visible) continue;
    p.titleLayout = HudTitleLayout::MobaLayout;
    for (u32 i = 0; i < 5; ++i) p.moba[i] = values[i];
    p.mobaTowerVulnerable[0] = tower1;
    p.mobaTowerVulnerable[1] = tower2;
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::ShowBossProgress(const String& title, f32 value, const String& ico, u32 mask) {
  HUD_EACH(mask) {
    HudPlayerState& p = m_players[slot];
    p.bossVisible = true;
    p.bossTitle = title;
    p.bossIco = ico;
    p.bossValue = value;
  }
  HUD_DONE(OnHudStateChanged);
}

// Does not touch `bossVisible`, so a value set while the bar is hidden is stored without showing
// it.
void GameplayHudState::UpdateBossProgress(f32 value, u32 mask) {
  HUD_EACH(mask) m_players[slot].bossValue = value;
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::HideBossProgress(u32 mask) {
  HUD_EACH(mask) m_players[slot].bossVisible = false;
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::ShowUltimateProgress(f32 value, bool active, u32 mask) {
  HUD_EACH(mask) {
    HudPlayerState& p = m_players[slot];
    p.ultimateVisible = true;
    p.ultimateValue = value;
    p.ultimateActive = active;
    p.ultimateHiding = false;
  }
  HUD_DONE(OnHudStateChanged);
}

// Tells its own hook instead of the general state change, and leaves the visible and hiding flags
// alone.
void GameplayHudState::UpdateUltimateProgress(f32 value, bool active, u32 mask) {
  HUD_EACH(mask) {
    m_players[slot].ultimateValue = value;
    m_players[slot].ultimateActive = active;
  }
  HUD_DONE(OnUltimateProgressChanged);
}

// With `showActive` the bar stays visible and active while flagged as hiding; without it the bar
// goes at once. The hiding flag stays set until `ShowUltimateProgress` clears it or the slot is
// reset.
void GameplayHudState::HideUltimateProgress(bool showActive, u32 mask) {
  HUD_EACH(mask) {
    HudPlayerState& p = m_players[slot];
    p.ultimateVisible = showActive;
    p.ultimateActive = showActive;
    p.ultimateHiding = true;
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::ShowCustomProgress(const HudCustomProgress& custom, u32 mask) {
  HUD_EACH(mask) {
    m_players[slot].customVisible = true;
    m_players[slot].custom = custom;
  }
  HUD_DONE(OnHudStateChanged);
}

// Only a numeric bar takes a new value; nothing is told and nothing marked.
void GameplayHudState::UpdateCustomProgress(i32 value, u32 mask) {
  HUD_EACH(mask) if (m_players[slot].custom.kind == 2) m_players[slot].custom.value = value;
}

void GameplayHudState::HideCustomProgress(u32 mask) {
  HUD_EACH(mask) m_players[slot].customVisible = false;
  HUD_DONE(OnHudStateChanged);
}

// The single value and the list of points exclude each other: this drops the points, and
// `ShowSurveillancePoints` hides the value.
void GameplayHudState::ShowSurveillanceValue(f32 value, u32 mask) {
  HUD_EACH(mask) {
    m_players[slot].surveillanceVisible = true;
    m_players[slot].surveillanceValue = value;
    m_players[slot].surveillancePoints.Clear();
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::ShowSurveillancePoints(const HudSurveillancePoint* points, u32 count, u32 mask) {
  // The same limit `WireCount` applies, so the stored list is never longer than what a client
  // receives.
  if (count > kMaxListOnWire) count = kMaxListOnWire;
  HUD_EACH(mask) {
    HudPlayerState& p = m_players[slot];
    p.surveillanceVisible = false;
    p.surveillanceValue = 0.0f;
    p.surveillancePoints.Clear();
    for (u32 i = 0; i < count; ++i) p.surveillancePoints.PushBack(points[i]);
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::HideAllSurveillance() { HideSurveillanceProgress(0xFFFFFFFFu); }

void GameplayHudState::HideSurveillanceProgress(u32 mask) {
  HUD_EACH(mask) {
    m_players[slot].surveillanceVisible = false;
    m_players[slot].surveillancePoints.Clear();
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::ShowTaskRestartTimer(f64 seconds, u32 mask) {
  // Read once before the loop so that every selected slot gets the same end time. The duration
  // becomes a time on this machine's clock: 15 seconds at time 100 is stored as 115, and
  // `ToLocalTime` shifts it on a client.
  const f64 now = H().GameTime();
  HUD_EACH(mask) m_players[slot].taskRestartTime = seconds + now;
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::SetGameHint(const String& text, const String& ico, const String& sound, i32 p1, i32 p2,
                                   bool high, u32 mask) {
  HudStateHooks& h = H();
  HUD_EACH(mask) {
    HudPlayerState& p = m_players[slot];
    p.hintText = text;
    p.hintIco = ico;
    p.hintParam1 = p1;
    p.hintParam2 = p2;
    p.hintHighPriority = high;
    // The sound is not part of the stored state, so a snapshot cannot deliver it. It is played
    // here for the local slot and sent as a separate call to any other; an empty name leaves just
    // the text change.
    if (sound.Empty()) continue;
    if (i32(slot) == h.LocalSlot())
      h.PlayUiSound(sound);
    else
      h.SendGameHintSound(slot, sound);
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::HideGameHint(u32 mask) {
  HUD_EACH(mask) {
    HudPlayerState& p = m_players[slot];
    p.hintText.Clear();
    p.hintIco.Clear();
    p.hintParam1 = p.hintParam2 = 0;
    p.hintHighPriority = false;
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::SetGameplayDesc(const String& title, const String& desc, u32 mask) {
  HUD_EACH(mask) {
    m_players[slot].descTitle = title;
    m_players[slot].descText = desc;
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::SetItemCount(u32 count, u32 mask) {
  // Needed besides the slot's own mark, because `WriteShared` sends the counters; without it the
  // cached shared form would keep the old count.
  MarkStale(kSharedForms);  // the counters travel with the shared fields
  HUD_EACH(mask) m_itemCounts[slot] = u8(count);
  MarkDirty();
}

// A change to a listed area rides with the next change that marks the state.
void GameplayHudState::HighlightArea(u32 slot, const String& name, u32 color) {
  // An empty name is refused because the name is the key by which an area is found, recoloured and
  // removed.
  if (!Writable() || slot >= kSlots || name.Empty()) return;
  MarkStale(slot);
  Vector<HudHighlightArea>& areas = m_players[slot].highlightAreas;
  for (u32 i = 0; i < areas.Size(); ++i) {
    if (!(areas[i].name == name)) continue;
    // Colour 0 means removal. For a listed name it erases the entry, and for an unknown name the
    // test after the loop makes it do nothing.
    if (color != 0)
      areas[i].color = color;
    else
      areas.EraseSwap(i);
    return;
  }
  // The limit is also a wire rule: `ReadSlot` rejects a whole record that has more than
  // `kMaxHighlightAreas` areas.
  if (color == 0 || areas.Size() >= kMaxHighlightAreas) return;
  areas.PushBack(HudHighlightArea{name, color});
  MarkDirty();
}

void GameplayHudState::ClearHighlightAreas(u32 slot) {
  if (!Writable() || slot >= kSlots) return;
  MarkStale(slot);
  m_players[slot].highlightAreas.Clear();
  MarkDirty();
}

void GameplayHudState::SetTracking(u32 slot, i32 networkId, f32 radius, u32 color) {
  // Negative ids are refused because the wire sends the id plus one and keeps 0 for an empty
  // reference.
  if (!Writable() || slot >= kSlots || networkId < 0) return;
  MarkStale(slot);
  Vector<HudTrackedEntity>& list = m_players[slot].trackedEntities;
  // A positive radius and a nonzero colour are both needed to track; a call lacking either one
  // removes the entity, or does nothing when it is not listed.
  const bool keep = radius > 0.0f && color != 0;
  for (u32 i = 0; i < list.Size(); ++i) {
    if (list[i].networkId != networkId) continue;
    if (keep) {
      list[i].radius = radius;
      list[i].color = color;
    } else {
      list.EraseSwap(i);
    }
    return;
  }
  // A full list drops the new entity without a message. Growing past `kMaxTracked` would make
  // `ReadSlot` refuse the slot's record.
  if (!keep || list.Size() >= kMaxTracked) return;
  list.PushBack(HudTrackedEntity{networkId, radius, color});
  MarkDirty();
}

void GameplayHudState::ClearTrackingList(u32 slot) {
  if (!Writable() || slot >= kSlots) return;
  MarkStale(slot);
  m_players[slot].trackedEntities.Clear();
  MarkDirty();
}

void GameplayHudState::AddOrReplaceTask(const HudTask& task, u32 mask) {
  HudStateHooks& h = H();
  // Checked before the loop because `HUD_EACH` tests only `Writable()`, which would let tasks
  // through in a networked mode that does not replicate them.
  if (!TasksWritable()) return;
  HUD_EACH(mask) {
    Vector<HudTask>& list = m_tasks[slot];
    bool replaced = false;
    for (u32 i = 0; i < list.Size() && !replaced; ++i)
      if (list[i].id == task.id) {
        list[i] = task;
        replaced = true;
      }
    if (!replaced) {
      // Past this size `WriteSlot` would cut the list and the client would never see the task. The
      // `continue` also skips the announcement, so nobody is told of a task that was not stored.
      if (list.Size() >= kMaxListOnWire) {
        CORE_LOG(LOG_ERROR, "GameplayHudState: slot %u already has %u tasks; task %d is dropped", slot, list.Size(),
                 task.id);
        continue;
      }
      list.PushBack(task);
    }
    // The add event goes out for a replaced task as well as a new one. It is sent apart from the
    // task's fields, which travel in the snapshot; here only the id is passed.
    if (i32(slot) == h.LocalSlot())
      h.OnHudTaskAdded(task.id);
    else
      h.SendHudSetTask(slot, task.id);
  }
  MarkDirty();
}

// A null pointer leaves that field as it is, so a caller can change one parameter alone. `timer`
// is a duration from now, stored as an end time: 30 at time 200 gives 230. An unknown id changes
// no task, yet the local task hook still runs for a selected local slot.
void GameplayHudState::UpdateTask(i32 id, const i32* param1, const i32* param2, const f64* timer, u32 mask) {
  HudStateHooks& h = H();
  if (!TasksWritable()) return;
  const f64 now = h.GameTime();
  HUD_EACH(mask) {
    for (HudTask& t : m_tasks[slot]) {
      if (t.id != id) continue;
      if (param1) t.param1 = *param1;
      if (param2) t.param2 = *param2;
      if (timer) t.endTime = *timer + now;
    }
    if (i32(slot) == h.LocalSlot()) h.OnHudTasksChanged();
  }
  MarkDirty();
}

void GameplayHudState::ClearTasks(i32 id, u32 mask) {
  HudStateHooks& h = H();
  if (!TasksWritable()) return;
  HUD_EACH(mask) {
    Vector<HudTask>& list = m_tasks[slot];
    // Any negative id clears the slot's whole list.
    if (id < 0) {
      list.Clear();
    } else {
      // The index advances only when nothing was erased, because the erase puts another task at
      // the same position and that one must be tested too.
      for (u32 i = 0; i < list.Size();)
        if (list[i].id == id)
          list.EraseSwap(i);
        else
          ++i;
    }
    if (i32(slot) == h.LocalSlot()) h.OnHudTasksChanged();
  }
  MarkDirty();
}

void GameplayHudState::SetLeader(u32 slot, i32 team) {
  if (!Writable()) return;
  MarkStale(kSharedForms);
  // A slot outside the range clears the leader: it is stored as -1.
  const i32 p = slot < kSlots ? i32(slot) : -1;
  if (team == 2 || team == 1) {
    (team == 2 ? m_leaderPlayerTeam2 : m_leaderPlayerTeam1) = p;
    // Naming a team's leader ends the leader for all teams, but clearing one does not.
    // `SetLeader(3, 2)` stores 3 for team 2 and drops the flag; the same call with slot `kSlots`
    // stores -1 and leaves the flag alone.
    if (slot < kSlots) m_leaderForAllTeams = false;
  } else {
    // Any other team number means one leader for everyone, kept in the team 1 field with the flag
    // telling the two uses apart. The team 2 field keeps its old value.
    m_leaderPlayerTeam1 = p;
    m_leaderForAllTeams = true;
  }
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::SetVipMask(u32 mask) {
  if (!Writable()) return;
  MarkStale(kSharedForms);
  m_vipPlayersMask = mask;
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::SetLeaderIcons(const String& full, const String& half) {
  if (!Writable()) return;
  MarkStale(kSharedForms);
  m_leaderIconFull = full;
  m_leaderIconHalf = half;
  HUD_DONE(OnHudStateChanged);
}

void GameplayHudState::SetStaticTeamGroups(u32 group1, u32 group2) {
  if (!Writable()) return;
  MarkStale(kSharedForms);
  m_staticTeamGroup1 = group1;
  m_staticTeamGroup2 = group2;
  HUD_DONE(OnHudStateChanged);
}

// An alert is an event, not state: nothing is stored and the object is not marked dirty. The local
// slot's alert is raised directly and the others are sent. Positions past `kMaxThreatAlerts` are
// ignored.
void GameplayHudState::ShowThreatAlert(const Vec3* positions, u32 count, u32 mask) {
  if (count > kMaxThreatAlerts) count = kMaxThreatAlerts;
  HudStateHooks& h = H();
  HUD_EACH(mask) {
    if (i32(slot) == h.LocalSlot())
      h.OnHudThreatAlert(positions, count);
    else
      h.SendThreatAlert(slot, positions, count);
  }
}

// The VIP mask outlives a reset.
void GameplayHudState::Reset() {
  // Stands in for the per-slot marks, since this method writes the fields without `HUD_EACH`. It
  // also has no authority test, so it clears a client's copy as well.
  MarkAllStale();
  for (u32 slot = 0; slot < kSlots; ++slot) {
    m_tasks[slot].Clear();
    m_players[slot] = HudPlayerState();
    m_itemCounts[slot] = 0;
  }
  m_staticTeamGroup1 = 1;
  m_staticTeamGroup2 = 2;
  m_leaderPlayerTeam1 = m_leaderPlayerTeam2 = -1;
  m_leaderForAllTeams = true;
  m_leaderIconFull.Clear();
  m_leaderIconHalf.Clear();
  HUD_DONE(OnHudTasksChanged);
}

#undef HUD_EACH
#undef HUD_DONE

// ---- the snapshot's side ----

void GameplayHudState::MarkAllStale() {
  // Enough to force a rebuild: `WriteRecord` empties and refills a form's buffers the next time it
  // needs one that is not fresh.
  for (RecordForms& f : m_forms) f.fresh = false;
}

// A resting HUD writes the same records snapshot after snapshot: while a record's fields stay as
// they were, its plain bits and its unchanged bits are kept, and a baseline that holds the plain
// bits takes both whole instead of every field being read, compared and copied. The forms are made
// by the field writers themselves, so they are the bits those would write.
template <class WriteFields>
void GameplayHudState::WriteRecord(u32 record, BitStreamDelta& d, const WriteFields& write) {
  // The forms help only a stream that compares with a baseline and also keeps a copy; any other
  // goes straight to the plain writer at the end.
  if (d.UsesBaseline() && d.copyStream) {
    RecordForms& f = m_forms[record];
    if (!f.fresh) {
      // The read offset is rewound along with the length because the second pass reads this same
      // buffer back as its baseline.
      f.plain.bitsUsed = f.plain.readOffset = 0;
      f.unchanged.bitsUsed = 0;
      // The first pass has no baseline and yields the plain bits. The second writes the same
      // fields against those bits and so yields what "nothing changed" looks like. The order is
      // fixed, and `write` must depend on nothing but the record's fields, because one form serves
      // every client.
      BitStreamDelta plain(nullptr, nullptr, &f.plain, nullptr);
      write(plain);
      BitStreamDelta unchanged(&f.plain, nullptr, &f.unchanged, nullptr);
      write(unchanged);
      // A form that would switch or mark anything (a text too long to count as unchanged) is not kept.
      f.fresh = !plain.failed && !unchanged.failed && !unchanged.changed && !unchanged.noBaseline &&
                f.plain.readOffset == f.plain.bitsUsed;
    }
    // A match with this client's baseline appends the ready unchanged bits and ends the record.
    // Otherwise the fields are written one by one below, even when the form is fresh.
    if (f.fresh && d.TakeUnchangedRecord(f.plain.data, f.plain.bitsUsed)) {
      d.outStream->AppendRange(f.unchanged, 0, f.unchanged.bitsUsed);
      return;
    }
  }
  write(d);
}

// The order and width of every field here are a contract with `ReadSlot`: nothing on the wire
// names a field, so one added, moved or dropped on one side shifts everything after it.
void GameplayHudState::WriteSlot(u32 slot, BitStreamDelta& d) const {
  const Vector<HudTask>& tasks = m_tasks[slot];
  const u8 n = WireCount(tasks.Size());
  d.WriteU8Sticky(n);
  for (u32 i = 0; i < n; ++i) {
    const HudTask& t = tasks[i];
    d.WriteUInt32(u32(t.id));
    d.WriteUInt32(u32(t.param1));
    d.WriteUInt32(u32(t.param2));
    d.WriteUInt32(u32(t.type));
    WriteText(d, t.title);
    WriteText(d, t.desc);
    WriteText(d, t.ico);
    d.WriteFloat(f32(t.endTime));
    d.WriteBool(t.userCancel);
    d.WriteBool(t.userRestart);
    d.WriteUInt32(t.color);
    d.WriteBool(t.hasColor);
  }
  const HudPlayerState& p = m_players[slot];
  d.WriteBool(p.titleSet);
  d.WriteBool(p.titleVisible);
  d.WriteUInt32(u32(p.titleLayout));
  WriteText(d, p.mainTitle);
  WriteText(d, p.subTitle);
  d.WriteUInt32(u32(p.mainParam1));
  d.WriteUInt32(u32(p.mainParam2));
  d.WriteUInt32(u32(p.subParam1));
  d.WriteUInt32(u32(p.subParam2));
  d.WriteBool(p.bossVisible);
  WriteText(d, p.bossTitle);
  WriteText(d, p.bossIco);
  d.WriteFloat(p.bossValue);
  d.WriteBool(p.ultimateVisible);
  d.WriteFloat(p.ultimateValue);
  d.WriteBool(p.ultimateActive);
  d.WriteBool(p.ultimateHiding);
  d.WriteBool(p.customVisible);
  const HudCustomProgress& c = p.custom;
  WriteText(d, c.title);
  WriteText(d, c.ico);
  d.WriteUInt32(c.icoColor);
  WriteText(d, c.templateName);
  d.WriteUInt32(u32(c.positionId));
  // The kind goes first because it decides which fields follow: 1 sends the ammo kind in 4 bits, 2
  // sends the numeric bar, and any other sends nothing more.
  d.WriteU8Sticky(u8(c.kind));
  if (u8(c.kind) == 1) {
    d.WriteBits(u32(c.ammoKind) & 0xF, 4);
  } else if (u8(c.kind) == 2) {
    d.WriteBool(c.percents);
    d.WriteUInt32(u32(c.min));
    d.WriteUInt32(u32(c.max));
    d.WriteUInt32(u32(c.value));
    d.WriteUInt32(c.valueColor);
  }
  d.WriteBool(p.surveillanceVisible);
  d.WriteFloat(p.surveillanceValue);
  d.WriteFloat(f32(p.taskRestartTime));
  // Sent without `WireCount` because `SetTracking` already keeps the list within `kMaxTracked`,
  // the limit the reader enforces. The highlight areas below follow the same scheme.
  d.WriteU8Sticky(u8(p.trackedEntities.Size()));
  for (const HudTrackedEntity& e : p.trackedEntities) {
    // An empty reference goes out as 0, never as a local handle.
    d.WriteVarUInt32(e.networkId >= 0 ? u32(e.networkId) + 1 : 0);
    d.WriteFloat(e.radius);
    d.WriteUInt32(e.color);
  }
  d.WriteU8Sticky(u8(p.highlightAreas.Size()));
  for (const HudHighlightArea& a : p.highlightAreas) {
    WriteText(d, a.name);
    d.WriteUInt32(a.color);
  }
  WriteText(d, p.hintText);
  WriteText(d, p.hintIco);
  d.WriteUInt32(u32(p.hintParam1));
  d.WriteUInt32(u32(p.hintParam2));
  d.WriteBool(p.hintHighPriority);
  WriteText(d, p.descTitle);
  WriteText(d, p.descText);
  const u8 s = WireCount(p.surveillancePoints.Size());
  d.WriteU8Sticky(s);
  for (u32 i = 0; i < s; ++i) {
    d.WriteDelta64(ShortVec3::Pack(p.surveillancePoints[i].pos));
    d.WriteFloat(p.surveillancePoints[i].value);
  }
  // The numbers of a team layout cost bits only while that layout is on screen. Each of the two
  // blocks starts with a byte, 1 when its numbers follow and 0 when not, so the reader need not
  // work it out from the title fields.
  const bool shown = p.titleSet && p.titleVisible;
  const bool wagons = shown && p.titleLayout == HudTitleLayout::WagonsLayout;
  d.WriteU8Sticky(wagons ? 1 : 0);
  if (wagons)
    for (i32 v : p.wagons) d.WriteUInt32(u32(v));
  const bool moba = shown && p.titleLayout == HudTitleLayout::MobaLayout;
  d.WriteU8Sticky(moba ? 1 : 0);
  if (moba) {
    for (i32 v : p.moba) d.WriteUInt32(u32(v));
    d.WriteBool(p.mobaTowerVulnerable[0]);
    d.WriteBool(p.mobaTowerVulnerable[1]);
  }
}

// Read back by `ReadShared` in this same order. The item counters sit here, one byte per slot, so
// every client receives the counters of all slots.
void GameplayHudState::WriteShared(BitStreamDelta& d) const {
  d.WriteUInt32(m_vipPlayersMask);
  d.WriteUInt32(u32(m_leaderPlayerTeam1));
  d.WriteUInt32(u32(m_leaderPlayerTeam2));
  d.WriteBool(m_leaderForAllTeams);
  WriteText(d, m_leaderIconFull);
  WriteText(d, m_leaderIconHalf);
  d.WriteU8(u8(m_staticTeamGroup1));
  d.WriteU8(u8(m_staticTeamGroup2));
  for (u8 c : m_itemCounts) d.WriteU8(c);
}

void GameplayHudState::Write(BitStreamDelta& d) {
  for (u32 slot = 0; slot < kSlots; ++slot) WriteRecord(slot, d, [&](BitStreamDelta& x) { WriteSlot(slot, x); });
  WriteRecord(kSharedForms, d, [&](BitStreamDelta& x) { WriteShared(x); });
}

void GameplayHudState::WriteFor(const SnapshotContext& context, BitStreamDelta& d) {
  const i32 t = context.clientSlot;
  // A client with a slot gets its own record and the shared one; a client without a slot gets all
  // slots. `Read` makes the same choice from its local slot, and the two must agree or the client
  // would read the wrong records.
  if (t < 0 || t >= i32(kSlots)) {
    Write(d);
    return;
  }
  WriteRecord(u32(t), d, [&](BitStreamDelta& x) { WriteSlot(u32(t), x); });
  WriteRecord(kSharedForms, d, [&](BitStreamDelta& x) { WriteShared(x); });
}

// Fields are read into a scratch slot so a record cut short leaves the held one as it was.
bool GameplayHudState::ReadSlot(u32 slot, const SnapshotContext& context, BitStreamDelta& d) {
  Vector<HudTask> tasks;
  const u8 n = d.ReadU8Sticky();
  tasks.Resize(n);
  for (HudTask& t : tasks) {
    t.id = i32(d.ReadUInt32());
    t.param1 = i32(d.ReadUInt32());
    t.param2 = i32(d.ReadUInt32());
    t.type = i32(d.ReadUInt32());
    ReadText(d, t.title);
    ReadText(d, t.desc);
    ReadText(d, t.ico);
    t.endTime = ToLocalTime(d.ReadFloat(), context);
    t.userCancel = d.ReadBool();
    t.userRestart = d.ReadBool();
    t.color = d.ReadUInt32();
    t.hasColor = d.ReadBool();
  }
  HudPlayerState p;
  const HudPlayerState& held = m_players[slot];
  p.titleSet = d.ReadBool();
  p.titleVisible = d.ReadBool();
  const u32 layout = d.ReadUInt32();
  // A layout number above 5 is taken as 5, so a stray value never becomes an enum value past that
  // one; 9 gives 5, for example.
  p.titleLayout = HudTitleLayout(layout > 5 ? 5 : layout);
  ReadText(d, p.mainTitle);
  ReadText(d, p.subTitle);
  p.mainParam1 = i32(d.ReadUInt32());
  p.mainParam2 = i32(d.ReadUInt32());
  p.subParam1 = i32(d.ReadUInt32());
  p.subParam2 = i32(d.ReadUInt32());
  p.bossVisible = d.ReadBool();
  ReadText(d, p.bossTitle);
  ReadText(d, p.bossIco);
  p.bossValue = d.ReadFloat();
  p.ultimateVisible = d.ReadBool();
  p.ultimateValue = d.ReadFloat();
  p.ultimateActive = d.ReadBool();
  p.ultimateHiding = d.ReadBool();
  p.customVisible = d.ReadBool();
  HudCustomProgress& c = p.custom;
  // Starts from the held bar because the wire carries only the fields of the current kind. When
  // the kind is 1, the numeric fields keep what this client had.
  c = held.custom;
  ReadText(d, c.title);
  ReadText(d, c.ico);
  c.icoColor = d.ReadUInt32();
  ReadText(d, c.templateName);
  c.positionId = i32(d.ReadUInt32());
  c.kind = d.ReadU8Sticky();
  if (c.kind == 1) {
    const u32 ammo = d.ReadBits(4);
    c.ammoKind = i32(ammo > 5 ? 5 : ammo);
  } else if (c.kind == 2) {
    c.percents = d.ReadBool();
    c.min = i32(d.ReadUInt32());
    c.max = i32(d.ReadUInt32());
    c.value = i32(d.ReadUInt32());
    c.valueColor = d.ReadUInt32();
  }
  p.surveillanceVisible = d.ReadBool();
  p.surveillanceValue = d.ReadFloat();
  p.taskRestartTime = ToLocalTime(d.ReadFloat(), context);
  const u8 m = d.ReadU8Sticky();
  // Checked before the resize, so a bad count cannot grow the list. The stream is marked failed as
  // well, and since the fields went to scratch storage the held slot is untouched.
  if (m > kMaxTracked) {
    d.OnReadFailed();
    return false;
  }
  p.trackedEntities.Resize(m);
  for (HudTrackedEntity& e : p.trackedEntities) {
    // Undoes the shift made on writing: 8 becomes id 7, and 0 becomes -1, no entity.
    e.networkId = i32(d.ReadVarUInt32()) - 1;
    e.radius = d.ReadFloat();
    e.color = d.ReadUInt32();
  }
  const u8 k = d.ReadU8Sticky();
  if (k > kMaxHighlightAreas) {
    d.OnReadFailed();
    return false;
  }
  p.highlightAreas.Resize(k);
  for (HudHighlightArea& a : p.highlightAreas) {
    ReadText(d, a.name);
    a.color = d.ReadUInt32();
  }
  ReadText(d, p.hintText);
  ReadText(d, p.hintIco);
  p.hintParam1 = i32(d.ReadUInt32());
  p.hintParam2 = i32(d.ReadUInt32());
  p.hintHighPriority = d.ReadBool();
  ReadText(d, p.descTitle);
  ReadText(d, p.descText);
  const u8 s = d.ReadU8Sticky();
  p.surveillancePoints.Resize(s);
  for (HudSurveillancePoint& sp : p.surveillancePoints) {
    sp.pos = ShortVec3::Unpack(d.Read64());
    sp.value = d.ReadFloat();
  }
  // Numbers of a layout not sent keep what this client held.
  for (u32 i = 0; i < 7; ++i) p.wagons[i] = held.wagons[i];
  for (u32 i = 0; i < 5; ++i) p.moba[i] = held.moba[i];
  p.mobaTowerVulnerable[0] = held.mobaTowerVulnerable[0];
  p.mobaTowerVulnerable[1] = held.mobaTowerVulnerable[1];
  if (d.ReadU8Sticky() == 1)
    for (i32& v : p.wagons) v = i32(d.ReadUInt32());
  if (d.ReadU8Sticky() == 1) {
    for (i32& v : p.moba) v = i32(d.ReadUInt32());
    p.mobaTowerVulnerable[0] = d.ReadBool();
    p.mobaTowerVulnerable[1] = d.ReadBool();
  }
  // The one test that covers all the reads above whose results were not checked. Only past it are
  // the scratch task list and player state moved into place, so both change together or not at
  // all.
  if (d.failed) return false;
  m_tasks[slot] = static_cast<Vector<HudTask>&&>(tasks);
  m_players[slot] = static_cast<HudPlayerState&&>(p);
  return true;
}

// Uses locals for the same reason as `ReadSlot`: the shared fields change together after the
// failure test, or stay as they were.
bool GameplayHudState::ReadShared(BitStreamDelta& d) {
  const u32 vip = d.ReadUInt32();
  const u32 leader1 = d.ReadUInt32();
  const u32 leader2 = d.ReadUInt32();
  const bool forAll = d.ReadBool();
  String full, half;
  ReadText(d, full);
  ReadText(d, half);
  const u8 group1 = d.ReadU8();
  const u8 group2 = d.ReadU8();
  u8 counts[kSlots];
  for (u8& c : counts) c = d.ReadU8();
  if (d.failed) return false;
  m_vipPlayersMask = vip;
  m_leaderPlayerTeam1 = i32(leader1);
  m_leaderPlayerTeam2 = i32(leader2);
  m_leaderForAllTeams = forAll;
  m_leaderIconFull = full;
  m_leaderIconHalf = half;
  m_staticTeamGroup1 = group1;
  m_staticTeamGroup2 = group2;
  for (u32 i = 0; i < kSlots; ++i) m_itemCounts[i] = counts[i];
  return true;
}

bool GameplayHudState::Read(const SnapshotContext& context, BitStreamDelta& d) {
  // The fields are about to be replaced, and cached bits made from the old ones must not be
  // written afterwards.
  MarkAllStale();
  HudStateHooks& h = H();
  const i32 local = h.LocalSlot();
  if (local >= 0 && local < i32(kSlots)) {
    if (!ReadSlot(u32(local), context, d)) return false;
    h.OnHudTasksChanged();
    h.OnHudStateChanged();
  } else {
    for (u32 slot = 0; slot < kSlots; ++slot) {
      // Slots read before the failing one stay applied and their hooks have already run; the
      // guarantee against partial data holds per record, not for the whole state.
      if (!ReadSlot(slot, context, d)) return false;
      h.OnHudStateChanged();
    }
  }
  if (!ReadShared(d)) return false;
  // Counts complete reads: a failure in any slot or in the shared record returns before it.
  ++m_readsApplied;
  return true;
}
