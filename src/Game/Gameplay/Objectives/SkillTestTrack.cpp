/*
 * Runs timed driving tests, one run per player slot, as a state machine: Idle, SetUp, Dark, Ready,
 * Running, Finish, then Idle again, with Block as the way out when a run cannot start. Checkpoint
 * events begin runs and count points, while Update moves the timed states on and refreshes the HUD
 * tasks on the authority. Present then compares the followed run's state with the one last shown
 * and plays fades and messages on a change. Engine access goes through optional hooks, so each use
 * checks for a missing one.
 */
#include "Game/Gameplay/Objectives/SkillTestTrack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Localize/Localize.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Math/Transform.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/Format/DurationFormat.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/GameEntity/SkillTestCheckpointOps.h"
#include "GameShared/ServerObject/UserProfileDirectory.h"

// One shared instance, created at first use, so hooks can be set before any track object exists.
SkillTestTrackServices& GetSkillTestTrackServices() {
  static SkillTestTrackServices s;
  return s;
}

namespace {
using State = SkillTestRunState;
constexpr u32 kAllPlayers = 0xFFFFFFFFu;

SkillTestTrackServices& Sv() { return GetSkillTestTrackServices(); }
// A missing authority hook counts as being the authority, while a missing in-game hook below
// counts as nobody playing.
bool Authority() { return !Sv().isAuthority || Sv().isAuthority(); }
bool InGame(u32 slot) { return Sv().playerInGame && Sv().playerInGame(slot); }
EngineEntity* CarOf(u32 slot) { return Sv().playerCar ? Sv().playerCar(slot) : nullptr; }
i32 TypeOf(const EngineEntity& p) { return SkillTestCheckpoints().type ? SkillTestCheckpoints().type(p) : -1; }
u8 StateOf(const EngineEntity& p, u32 slot) {
  return SkillTestCheckpoints().playerState ? SkillTestCheckpoints().playerState(p, slot) : 0;
}
// Reports 0 unless both the count and the access hook are set. That is why loops up to this total
// call at() without testing it.
u32 PointTotal() { return SkillTestCheckpoints().count && SkillTestCheckpoints().at ? SkillTestCheckpoints().count() : 0; }
bool ValidSlot(i32 slot, const char* what) {
  if (slot >= 0 && slot < static_cast<i32>(SkillTestTrackGameplay::kSlots)) return true;
  CORE_LOG(LOG_ERROR, "SkillTestTrackGameplay::%s(%d): no such player slot", what, slot);
  return false;
}

// A list key: string and number entries, empty texts skipped; nothing usable gives the default.
void ReadList(const ScriptTable* t, const char* key, const char* fallback, Vector<String>* out) {
  ScriptTable list;
  // A key that is present replaces the old list even when none of its entries is usable; the
  // default then fills the gap. For example, entries "A" and "" leave just "A".
  if (t && t->IsValid() && t->GetTable(key, list)) {
    out->Clear();
    const i32 n = list.Length();
    for (i32 i = 0; i < n; ++i) {
      const char* text = nullptr;
      if (list.GetStringAt(i, text) && text && text[0]) out->PushBack(String(text));
    }
  } else if (!out->Empty()) {
    return;  // a missing key keeps what it had
  }
  if (out->Empty()) {
    CORE_LOG(LOG_ERROR, "SkillTestTrackGameplay: no valid '%s' are given", key);
    out->PushBack(String(fallback));
  }
}

// A missing key keeps the given colour, but a value that cannot be read gives 0xFFFFFFFF. Base 0
// lets the text be hexadecimal with 0x, octal with a leading 0, or decimal.
u32 ReadColour(const ScriptTable& t, const char* key, u32 current) {
  if (!t.HasKey(key)) return current;
  const char* text = nullptr;
  if (!t.GetString(key, text) || !text) return 0xFFFFFFFFu;
  // strtoull sets errno only on failure, so an old value must be cleared first. Trailing
  // characters, as in "12px", and numbers above 32 bits are rejected; "-1" wraps to a huge number
  // and fails the same test.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return static_cast<u32>(v);
}
}  // namespace

SkillTestTrackGameplay::SkillTestTrackGameplay() { SkillTestTrackService::Install(this); }

const SkillTestRun& SkillTestTrackGameplay::Run(u32 slot) const {
  CORE_CHECK(slot < kSlots);
  return m_runs[slot];
}

// The owner's name comes from the identity hook if it answers, otherwise from a profile request
// for the hangar's owner. Until that request is answered, or if it fails, the defaults set here
// stay visible.
void SkillTestTrackGameplay::Init(const ScriptTable* settings) {
  m_ownerName = String("No name");
  m_ownerAvatarIcon = String();
  m_ownerRequest.Reset();  // an answer for an earlier owner must not overwrite this one
  String name, icon;
  if (Sv().ownerIdentity && Sv().ownerIdentity(&name, &icon)) {
    m_ownerName = name;
    m_ownerAvatarIcon = icon;
  } else if (const u64 owner = Sv().hangarOwnerUid ? Sv().hangarOwnerUid() : 0; owner != 0) {
    // The callback holds only a weak handle to this object. After destruction or a newer Init it
    // finds nothing and returns, so no raw pointer to the object is captured.
    m_ownerRequest = PromiseRef::Create(this);
    UserProfileDirectory::Global().Request(owner).Then(
        m_ownerRequest.Weak(), [alive = m_ownerRequest.Weak()](Result<UserProfileCard>& card) {
          auto* self = alive.Get<SkillTestTrackGameplay>();
          if (!self || !card.IsOk()) return;
          self->m_ownerRequest.Reset();
          self->TakeOwnerProfile(card.Value().nickname.c_str(), card.Value().avatar.c_str());
        });
  }
  if (m_ownerAvatarIcon.Empty() && Sv().avatarIcon)
    if (const char* def = Sv().avatarIcon("Default")) m_ownerAvatarIcon = String(def);
  // An unusable table is logged and passed on as null, so ReadSettings still fills in the default
  // texts, colour and message lists.
  if (!settings || !settings->IsValid() || !settings->IsTable()) {
    CORE_LOG(LOG_ERROR, "SkillTestTrackGameplay: can't get global table 'SkillTestTrackGameplaySettings'.");
    settings = nullptr;
  }
  ReadSettings(settings);
}

// Falls back in steps: the named avatar's icon, then the "Default" icon, then an empty text. The
// null check at the end matters because both lookups may give nothing.
void SkillTestTrackGameplay::TakeOwnerProfile(const char* nickname, const char* avatarName) {
  m_ownerName = String(nickname);
  const char* icon = avatarName && avatarName[0] && Sv().avatarIcon ? Sv().avatarIcon(avatarName) : nullptr;
  if (!icon && Sv().avatarIcon) icon = Sv().avatarIcon("Default");
  m_ownerAvatarIcon = String(icon ? icon : "");
}

// Numbers are read only from a valid table, while texts and lists always end up filled. The colour
// is read against the fixed default and not the current setting, so a table without the key brings
// the default back.
void SkillTestTrackGameplay::ReadSettings(const ScriptTable* t) {
  Settings& s = m_settings;
  if (t && t->IsValid()) {
    t->GetFloat("set_up_state_duration", s.setUpDuration);
    t->GetFloat("dark_state_duration", s.darkDuration);
    t->GetFloat("ready_state_duration", s.readyDuration);
    t->GetFloat("finish_state_duration", s.finishDuration);
    t->GetFloat("block_state_duration", s.blockDuration);
    t->GetFloat("start_message_duration", s.startMessageDuration);
    t->GetString("block_message", s.blockMessage);
    t->GetString("no_finish_message", s.noFinishMessage);
    t->GetString("hud_task_title", s.hudTaskTitle);
    t->GetString("hud_task_desc", s.hudTaskDesc);
    t->GetString("hud_task_final_part_desc", s.hudTaskFinalPartDesc);
    t->GetInt("hud_task_id", s.hudTaskId);
    t->GetString("hud_task_ico", s.hudTaskIco);
    s.nicknameColor = ReadColour(*t, "nickname_color", kDefaultNicknameColour);
  } else {
    s.nicknameColor = kDefaultNicknameColour;
  }
  // Texts the table leaves out or empty take the reader's own keys.
  const struct {
    String* text;
    const char* key;
  } keys[] = {{&s.blockMessage, "SKILL_TEST_BLOCK_MESSAGE"},
              {&s.noFinishMessage, "SKILL_TEST_NO_FINISH_MESSAGE"},
              {&s.hudTaskTitle, "SKILL_TEST_TASK_TITLE"},
              {&s.hudTaskDesc, "SKILL_TEST_TASK_DESC"},
              {&s.hudTaskFinalPartDesc, "SKILL_TEST_TASK_FINAL_PART_DESC"}};
  for (const auto& k : keys)
    if (k.text->Empty()) *k.text = String(k.key);
  // Each reading replaces the lists; a missing or empty one logs and takes its single default.
  s.startMessages.Clear();
  s.finishMessages.Clear();
  // ReadList keeps a filled list when its key is missing. The two clears above are therefore what
  // makes a second reading fall back to the default line and not to the earlier table's lines.
  ReadList(t, "start_messages", "SKILL_TEST_START_MESSAGE", &s.startMessages);
  ReadList(t, "finish_messages", "SKILL_TEST_FINISH_MESSAGE", &s.finishMessages);
}

bool SkillTestTrackGameplay::HasCheckpoints() const { return PointTotal() > 0; }

// Walks the points anew on each call, so a finish added or removed during play is noticed. Empty
// entries are skipped.
bool SkillTestTrackGameplay::HasFinish() const {
  for (u32 i = 0; i < PointTotal(); ++i)
    if (const EngineEntity* p = SkillTestCheckpoints().at(i); p && TypeOf(*p) == kSkillTestFinish) return true;
  return false;
}

// Sets one player's view of every point by type; any type other than start or checkpoint gets the
// finish value. In the handlers below, 1 means the point reacts to this player, 2 on a start means
// that using it again stops the run, and 0 means it is closed.
void SkillTestTrackGameplay::SetCheckpoints(u32 slot, u8 start, u8 checkpoint, u8 finish) {
  if (!SkillTestCheckpoints().setPlayerState) return;
  for (u32 i = 0; i < PointTotal(); ++i) {
    EngineEntity* p = SkillTestCheckpoints().at(i);
    if (!p) continue;
    const i32 type = TypeOf(*p);
    const u8 state = type == kSkillTestStart ? start : type == kSkillTestCheckpoint ? checkpoint : finish;
    SkillTestCheckpoints().setPlayerState(*p, slot, state, false);
  }
}

// Leaves the state itself to the caller. Clearing the checkpoint handle releases the start point
// for other players, and since the times are zeroed too, callers must set their own values after
// this call and not before.
void SkillTestTrackGameplay::ResetRun(u32 slot) {
  SkillTestRun& r = m_runs[slot];
  r.startTime = 0.0;
  r.pointsLeft = -1;
  r.stateEndTime = 0.0;
  r.checkpoint = kNoEntityHandle;
}

// Without checkpoints nothing changes, not even the active flag. Players in the game get an open
// start point and an idle run.
void SkillTestTrackGameplay::StartTrack() {
  if (!HasCheckpoints()) return;
  m_active = true;
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->ClearTasks(m_settings.hudTaskId, kAllPlayers);
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (!InGame(slot)) continue;
    SetCheckpoints(slot, 1, 0, 0);
    ResetRun(slot);
    m_runs[slot].state = State::Idle;
  }
  // Counts only the points between start and finish. Each run takes this number as its pointsLeft,
  // so it has to be counted again whenever the track starts.
  m_pointCount = 0;
  for (u32 i = 0; i < PointTotal(); ++i)
    if (const EngineEntity* p = SkillTestCheckpoints().at(i); p && TypeOf(*p) == kSkillTestCheckpoint) ++m_pointCount;
}

// The track is switched off before the checkpoint test, so it stops even when its points are
// already gone. Runs keep their states until StartTrack resets them.
void SkillTestTrackGameplay::StopTrack() {
  m_active = false;
  if (!HasCheckpoints()) return;
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->ClearTasks(m_settings.hudTaskId, kAllPlayers);
  if (m_fadeActive && Sv().endFade) Sv().endFade();
  m_fadeActive = false;
}

// Unlike StopTrack, this ends a fade whether or not there are checkpoints, and a client leaves the
// HUD tasks alone.
void SkillTestTrackGameplay::Reset(bool client) {
  if (m_fadeActive && Sv().endFade) Sv().endFade();
  m_fadeActive = false;
  m_active = false;
  if (!client)
    if (GameplayHudState* hud = GameplayHudState::Get()) hud->ClearTasks(m_settings.hudTaskId, kAllPlayers);
}

// Ends a run from any state and opens the start point again. Used when the player activates the
// start during a run, and by Advance when Finish or Block has run out.
void SkillTestTrackGameplay::StopRun(i32 slot) {
  if (!ValidSlot(slot, "StopRun")) return;
  ResetRun(static_cast<u32>(slot));
  m_runs[slot].state = State::Idle;
  CORE_LOG(LOG_INFO, "Stop run for player %d", slot);
  SetCheckpoints(static_cast<u32>(slot), 1, 0, 0);
}

// Closes every point for this player for blockDuration seconds, after which Advance calls StopRun.
// The end time is set after ResetRun, which would otherwise zero it.
void SkillTestTrackGameplay::BlockRun(i32 slot) {
  if (!ValidSlot(slot, "BlockRun")) return;
  CORE_LOG(LOG_INFO, "Block run for player %d", slot);
  SetCheckpoints(static_cast<u32>(slot), 0, 0, 0);
  ResetRun(static_cast<u32>(slot));
  m_runs[slot].state = State::Block;
  m_runs[slot].stateEndTime = g_FrameTimer.gameTime + m_settings.blockDuration;
}

// SetUp and Dark do not count as active, nor do Finish and Block. A bad slot is logged and gives
// false.
bool SkillTestTrackGameplay::IsRunActive(i32 slot) const {
  if (!ValidSlot(slot, "IsRunActive")) return false;
  const State s = m_runs[slot].state;
  return m_active && (s == State::Ready || s == State::Running);
}

void SkillTestTrackGameplay::OnStartCheckpointActivated(EngineEntity* car, EngineEntity& checkpoint) {
  if (!Authority() || !m_active || !car) return;
  const i32 slot = GetEntityPlayerIndex(car);
  if (slot < 0 || slot >= static_cast<i32>(kSlots) || TypeOf(checkpoint) != kSkillTestStart) return;
  const u8 state = StateOf(checkpoint, static_cast<u32>(slot));
  // SetCheckpoints gives the start a 2 when the run begins, so activating it again in mid-run is
  // the player's way to give up. State 0 only brings the warning below.
  if (state == 2) {
    StopRun(slot);
    return;
  }
  if (state != 1) {
    CORE_LOG(LOG_WARNING, "SkillTestCheckpoint is activated in the wrong state: %d", state);
    return;
  }
  EngineEntity* own = CarOf(static_cast<u32>(slot));
  if (!own) return;
  // A run without a finish could never end, so it is blocked before anything is set up.
  if (!HasFinish()) {
    BlockRun(slot);
    return;
  }
  // A run holds its start point's handle from SetUp until it reaches Running, where ResetRun
  // clears it. One start therefore prepares one player at a time, and a second player is blocked
  // for a while.
  bool taken = false;
  for (u32 other = 0; other < kSlots; ++other)
    if (static_cast<i32>(other) != slot && m_runs[other].checkpoint == checkpoint.Handle()) taken = true;
  const bool accepts = !SkillTestCheckpoints().isTeleportAreaFree || SkillTestCheckpoints().isTeleportAreaFree(checkpoint, *own);
  if (!accepts || taken) {
    BlockRun(slot);
    return;
  }
  // All points are closed while the run is being prepared, so touches before Running do not count.
  // The handle is stored last because ResetRun clears it.
  SetCheckpoints(static_cast<u32>(slot), 0, 0, 0);
  ResetRun(static_cast<u32>(slot));
  SkillTestRun& r = m_runs[slot];
  r.state = State::SetUp;
  r.stateEndTime = g_FrameTimer.gameTime + m_settings.setUpDuration;
  r.checkpoint = checkpoint.Handle();
}

// Acts only on the authority's checkpoint and only for the car the player drives now, so another
// entity with the same player index is ignored. A point already passed has state 2 and cannot be
// counted twice.
void SkillTestTrackGameplay::OnCheckpointTouched(EngineEntity& checkpoint, EngineEntity* car) {
  if (!m_active || checkpoint.IsReplica() || !car) return;
  const i32 slot = GetEntityPlayerIndex(car);
  if (slot < 0 || slot >= static_cast<i32>(kSlots) || CarOf(static_cast<u32>(slot)) != car) return;
  if (StateOf(checkpoint, static_cast<u32>(slot)) != 1) return;
  SkillTestRun& r = m_runs[slot];
  const f64 now = g_FrameTimer.gameTime;
  const i32 type = TypeOf(checkpoint);
  if (type == kSkillTestCheckpoint) {
    CORE_LOG(LOG_INFO, "Player %d passed the point %d, %d points left", slot, static_cast<i32>(checkpoint.Handle()),
             r.pointsLeft - 1);
    // With three points the count goes 3, 2, 1, 0. At 0 the finish opens and all others are marked
    // passed; before that only the touched point changes, so the points may be taken in any order.
    --r.pointsLeft;
    if (r.pointsLeft == 0)
      SetCheckpoints(static_cast<u32>(slot), 2, 2, 1);
    else if (SkillTestCheckpoints().setPlayerState)
      SkillTestCheckpoints().setPlayerState(checkpoint, static_cast<u32>(slot), 2, false);
  } else if (type == kSkillTestFinish) {
    CORE_LOG(LOG_INFO, "Run finished for player %d, time: %f", slot, std::max(now - r.startTime, 0.0));
    // The start time is left in place, because Present works out the shown time from it.
    r.state = State::Finish;
    r.stateEndTime = now + m_settings.finishDuration;
    SetCheckpoints(static_cast<u32>(slot), 0, 0, 2);
  }
}

// The tests are separate ifs in the order of the states, so states with a duration of zero can
// follow each other in one call. Each new end time counts from now, not from the previous end: a
// step that comes late moves the following ones back as well.
void SkillTestTrackGameplay::Advance(u32 slot, f64 now) {
  SkillTestRun& r = m_runs[slot];
  if (r.state == State::SetUp && now >= r.stateEndTime) {
    // The point or the car may have gone, and the arrival area may have filled up, since the start
    // was activated. All three are checked again just before the car is moved.
    EngineEntity* point = EntityIdTable::Get(r.checkpoint);
    EngineEntity* car = CarOf(slot);
    const SkillTestCheckpointOps& ops = SkillTestCheckpoints();
    if (!point || !car || (ops.isTeleportAreaFree && !ops.isTeleportAreaFree(*point, *car))) {
      BlockRun(static_cast<i32>(slot));
      return;
    }
    Transform at;
    if (ops.getTeleportTransform && ops.getTeleportTransform(*point, *car, &at) && Sv().placeCar) Sv().placeCar(*car, at);
    // The car is held after it has been placed and stays held through Dark and Ready; the step to
    // Running lets it go.
    if (Sv().holdCar) Sv().holdCar(*car, true);
    r.state = State::Dark;
    r.stateEndTime = now + m_settings.darkDuration;
  }
  if (r.state == State::Dark && now >= r.stateEndTime) {
    r.state = State::Ready;
    r.stateEndTime = now + m_settings.readyDuration;
  }
  if (r.state == State::Ready && now >= r.stateEndTime) {
    CORE_LOG(LOG_INFO, "Start run for player %u", slot);
    // The start becomes the give-up point and the checkpoints open. On a track without checkpoints
    // the finish opens at once, as no touch would ever bring the count to 0.
    SetCheckpoints(slot, 2, 1, m_pointCount == 0 ? 1 : 0);
    ResetRun(slot);
    r.startTime = now;
    r.pointsLeft = m_pointCount;
    r.state = State::Running;
    if (EngineEntity* car = CarOf(slot); car && Sv().holdCar) Sv().holdCar(*car, false);
  }
  if ((r.state == State::Finish || r.state == State::Block) && now >= r.stateEndTime) StopRun(static_cast<i32>(slot));
}

// Without the hook each player follows their own run. A slot out of range becomes -1, which
// callers skip before using it as an index.
i32 SkillTestTrackGameplay::Followed(u32 slot) {
  if (!Sv().followedSlot) return static_cast<i32>(slot);
  const i32 f = Sv().followedSlot(slot);
  return f >= 0 && f < static_cast<i32>(kSlots) ? f : -1;
}

// Works in two passes. The first gives each viewer the task of the run they follow; the second
// goes through the runs and updates or clears the task for all their viewers together.
void SkillTestTrackGameplay::UpdateTasks(f64 now) {
  GameplayHudState* hud = GameplayHudState::Get();
  if (!hud) return;
  const Settings& s = m_settings;
  for (u32 i = 0; i < kSlots; ++i) {
    if (!InGame(i)) continue;
    const i32 f = Followed(i);
    if (f < 0 || m_runs[f].state != State::Running) continue;
    const String& desc = m_runs[f].pointsLeft == 0 ? s.hudTaskFinalPartDesc : s.hudTaskDesc;
    // The task is added only if the viewer lacks one with this id and description. The text
    // changes when the last checkpoint is passed or the viewer follows a run in the other phase,
    // and that replaces the task.
    bool current = false;
    for (const HudTask& t : hud->Tasks(i))
      if (t.id == s.hudTaskId && t.desc.View() == desc.View()) current = true;
    if (current) continue;
    HudTask task;
    task.id = s.hudTaskId;
    task.title = s.hudTaskTitle;
    task.desc = desc;
    task.ico = s.hudTaskIco;
    hud->AddOrReplaceTask(task, 1u << i);
  }
  const bool replicate = !Sv().hudTaskMode || Sv().hudTaskMode();
  const i32 local = Sv().localPlayerSlot ? Sv().localPlayerSlot() : -1;
  for (u32 f = 0; f < kSlots; ++f) {
    if (!InGame(f)) continue;
    // Bit i stands for player i: if players 0 and 2 follow this run, the mask is 5. A run that is
    // not Running has its task removed for exactly these viewers.
    u32 watchers = 0;
    for (u32 i = 0; i < kSlots; ++i)
      if (InGame(i) && Followed(i) == static_cast<i32>(f)) watchers |= 1u << i;
    const SkillTestRun& r = m_runs[f];
    if (r.state != State::Running) {
      if (watchers) hud->ClearTasks(s.hudTaskId, watchers);
      continue;
    }
    if (!replicate || !watchers) continue;
    // With 5 points and 2 left, 3 are done. The end time lies as far after now as the run has
    // lasted: started at 100 and now 130 gives 160, so its distance from now is the elapsed time.
    const i32 done = m_pointCount - r.pointsLeft;
    const f64 end = now + std::max(now - r.startTime, 0.0);
    hud->UpdateTask(s.hudTaskId, &done, &m_pointCount, &end, watchers);
    if (local >= 0 && local < static_cast<i32>(kSlots) && ((watchers >> local) & 1u) && Sv().hudTasksChanged)
      Sv().hudTasksChanged();
  }
}

// A key without a translation is shown as it is. The message hook gets a pointer that may lead
// into the local buffer, so the buffer must live until the end of the function.
void SkillTestTrackGameplay::ShowKey(const char* key, f32 seconds, const char* timeText) {
  const char* text = Localize::GetText(StringView(key), Localize::CurrentLanguage);
  char buffer[1024];
  const char* shown = text ? text : key;
  if (timeText) {
    // "$time$" takes the run's time.
    if (const char* at = std::strstr(shown, "$time$")) {
      // Copies the text before the mark, the time, and the text after its 6 characters: "Time:
      // $time$!" with 0:12 becomes "Time: 0:12!". Only the first mark is replaced, and a result
      // longer than the buffer is cut.
      std::snprintf(buffer, sizeof(buffer), "%.*s%s%s", static_cast<int>(at - shown), shown, timeText, at + 6);
      shown = buffer;
    }
  }
  if (Sv().characterMessage)
    Sv().characterMessage(shown, "", m_ownerAvatarIcon.c_str(), seconds, m_ownerName.c_str());
}

// The console value counts from 1, and 0 means a random line. With three lines, 2 picks index 1,
// while 5 logs a warning and falls back to a random one.
void SkillTestTrackGameplay::ShowLine(const Vector<String>& lines, f32 seconds, const char* timeText) {
  if (lines.Empty()) return;
  const i32 n = GameUI_Hud_CharacterMsgRandom.Int();
  u32 index = 0;
  if (n > 0 && lines.Size() >= static_cast<u32>(n)) {
    index = static_cast<u32>(n - 1);
  } else {
    if (n > 0) CORE_LOG(LOG_WARNING, "DEBUG MSG: Line is missing! Get Random line.");
    index = SharedRandom::NextIndex(lines.Size());
  }
  if (n != 0) CORE_LOG(LOG_INFO, "DEBUG MSG: Line %u, key: %s", index + 1, lines[index].c_str());
  ShowKey(lines[index].c_str(), seconds, timeText);
}

// Does nothing until the followed run's state differs from the one last shown, so each effect
// plays once per change. Switching to another player's run counts as a change too if its state
// differs.
void SkillTestTrackGameplay::Present() {
  const i32 local = Sv().localPlayerSlot ? Sv().localPlayerSlot() : -1;
  if (local < 0 || local >= static_cast<i32>(kSlots)) return;
  const i32 f = Followed(static_cast<u32>(local));
  if (f < 0) return;
  const SkillTestRun& r = m_runs[f];
  if (r.state == m_shownState) return;
  const f64 now = g_FrameTimer.gameTime;
  switch (r.state) {
    case State::SetUp:
      if (Sv().fade) Sv().fade(true, m_settings.setUpDuration);
      m_fadeActive = true;
      break;
    case State::Dark:
      if (Sv().resetCamera) Sv().resetCamera();
      break;
    case State::Ready:
      if (Sv().fade) Sv().fade(false, m_settings.readyDuration);
      m_fadeActive = false;
      break;
    case State::Running: ShowLine(m_settings.startMessages, m_settings.startMessageDuration, nullptr); break;
    case State::Finish: {
      StaticString512_t time;
      // Whole milliseconds: 83.456 seconds become about 83456. The lower bound of 0 keeps a start
      // time ahead of this clock from giving a negative duration.
      const i64 ms = static_cast<i64>(std::max(now - r.startTime, 0.0) * 1000.0);
      FormatDuration(time, ms, DURATION_MIN_SEC_CENTI, Localize::CurrentLanguage);
      ShowLine(m_settings.finishMessages, m_settings.finishDuration, time.c_str());
      break;
    }
    case State::Block:
      // The block state does not store its reason, so the text is chosen by looking for a finish
      // again.
      ShowKey(HasFinish() ? m_settings.blockMessage.c_str() : m_settings.noFinishMessage.c_str(),
              m_settings.startMessageDuration, nullptr);
      break;
    default: break;
  }
  // Ready ends the fade in the normal course. This covers a run that leaves SetUp or Dark another
  // way, such as SetUp to Block when the teleport is refused, where the screen would otherwise
  // stay dark.
  if (m_fadeActive && r.state != State::SetUp && r.state != State::Dark) {
    m_fadeActive = false;
    if (Sv().endFade) Sv().endFade();
  }
  if (Sv().skillTestChanged) Sv().skillTestChanged();
  m_shownState = r.state;
}

// Runs are advanced before Present, so a state change made in this frame is also shown in it.
// Without authority only the presentation runs.
void SkillTestTrackGameplay::Update() {
  if (!HasCheckpoints() || !m_active) return;
  if (Authority()) {
    const f64 now = g_FrameTimer.gameTime;
    for (u32 slot = 0; slot < kSlots; ++slot)
      if (InGame(slot)) Advance(slot, now);
    UpdateTasks(now);
  }
  Present();
}
