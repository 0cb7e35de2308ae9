// The HUD's script surface: mission tasks, titles and layouts, the VIP and leader marks, progress
// elements, hints, the gameplay description, the item counter and the HUD map's areas and tracked
// entities (all written into the replicated `GameplayHudState` on the authority), the current map
// bound, and the local HUD's character messages, tutorial window and brawl mode (any role). The map
// functions check their arguments first and then stay silent on a client.
//
// The `SV_` functions return at once, with no value and no error, on a network client, before any
// argument is read. A trailing player index addresses the slot 1 << (index mod 32); without it every
// slot. Optional arguments take their defaults when absent; a present one of the wrong kind (an
// explicit nil among them) fails with its 0-based index. Numbers are read as integers by truncation.
//
// [SECTION] arguments  [SECTION] tasks, titles, layouts, marks  [SECTION] progress, hints, counter
// [SECTION] map bounds and the HUD map  [SECTION] character messages and the local HUD
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Colors/Color.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Modes/CharacterMsgCalls.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Car/CarRemoteCalls.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/MapBounds.h"
#include "Game/UI/GameUi.h"

namespace {

// [SECTION] arguments

constexpr u32 kAllSlots = 0xFFFFFFFFu;

bool OnClient() { return GameLogic::IsClient(); }

bool OptInt(ScriptArgs& a, i32 i, i32 fallback, i32* out, i32* status) {
  if (!a.Has(i)) {
    *out = fallback;
    return true;
  }
  return a.CheckArg(i, ScriptValueType::Number, status) && a.GetInt32(i, out, status);
}

bool OptFloat(ScriptArgs& a, i32 i, f32 fallback, f32* out, i32* status) {
  if (!a.Has(i)) {
    *out = fallback;
    return true;
  }
  if (!a.CheckArg(i, ScriptValueType::Number, status)) return false;
  *out = a.GetFloat(i);
  return true;
}

bool OptBool(ScriptArgs& a, i32 i, bool fallback, bool* out, i32* status) {
  if (!a.Has(i)) {
    *out = fallback;
    return true;
  }
  if (!a.CheckArg(i, ScriptValueType::Boolean, status)) return false;
  *out = a.GetBool(i);
  return true;
}

bool OptString(ScriptArgs& a, i32 i, String* out, i32* status) {
  if (!a.Has(i)) return true;
  if (!a.CheckArg(i, ScriptValueType::String, status)) return false;
  *out = a.GetString(i);
  return true;
}

// The same as a view of the Lua string, valid while the call runs: the titles copy it into the HUD
// state's own strings, whose room is kept from call to call.
bool OptText(ScriptArgs& a, i32 i, StringView* out, i32* status) {
  if (!a.Has(i)) return true;
  if (!a.CheckArg(i, ScriptValueType::String, status)) return false;
  *out = StringView(a.GetString(i));
  return true;
}

// The player mask of a trailing index: only its low five bits count (33 is slot 1, -1 slot 31).
bool OptMask(ScriptArgs& a, i32 i, u32* mask, i32* status) {
  if (!a.Has(i)) {
    *mask = kAllSlots;
    return true;
  }
  if (!a.CheckArg(i, ScriptValueType::Number, status)) return false;
  *mask = 1u << (static_cast<u64>(a.GetInt(i)) & 31u);
  return true;
}

// A present first argument must be a table; absent, `out` stays empty.
bool OptTable(ScriptArgs& a, i32 i, ScriptTable* out, i32* status) {
  if (!a.Has(i)) return true;
  if (!a.CheckArg(i, ScriptValueType::Table, status)) return false;
  *out = a.GetTable(i);
  return true;
}

// Table fields keep their defaults when absent or of another kind.
void FieldString(const ScriptTable& t, const char* key, String& out) {
  if (t.IsValid() && t.GetFieldType(key) == ScriptValueType::String) t.GetString(key, out);
}
void FieldInt(const ScriptTable& t, const char* key, i32& out) {
  if (t.IsValid() && t.GetFieldType(key) == ScriptValueType::Number) t.GetInt(key, out);
}
void FieldFloat(const ScriptTable& t, const char* key, f32& out) {
  if (t.IsValid() && t.GetFieldType(key) == ScriptValueType::Number) t.GetFloat(key, out);
}
void FieldBool(const ScriptTable& t, const char* key, bool& out) {
  if (t.IsValid()) t.GetBool(key, out);
}

// A colour field: a number is the packed colour; a text is a UI colour name (with an optional
// " a:alpha"), else three or four bytes, else white. Absent: unchanged.
bool FieldColor(const ScriptTable& t, const char* key, u32& out) {
  if (!t.IsValid()) return false;
  const ScriptValueType kind = t.GetFieldType(key);
  if (kind == ScriptValueType::Number) {
    i64 v = 0;
    t.GetInt(key, v);
    // 32 bits either way round; beyond them it is no colour (not the one of its low bits).
    if (v < INT32_MIN || v > static_cast<i64>(UINT32_MAX)) {
      CORE_LOG(LOG_ERROR, "ScriptTable: field '%s' holds %lld, not a 32-bit colour; the value is kept", key,
               static_cast<long long>(v));
      return false;
    }
    out = static_cast<u32>(v);
    return true;
  }
  if (kind != ScriptValueType::String) return false;
  const char* text = nullptr;
  t.GetString(key, text);
  const StringView view(text ? text : "", text ? static_cast<u32>(std::strlen(text)) : 0);
  NamedColor named;
  if (NamedColor::Parse(view, named))
    out = named.color;
  else if (!ParseColorBytes(view, out))
    out = 0xFFFFFFFFu;
  return true;
}

f64 HudNow() {
  const HudStateHooks* hooks = GameplayHudState::Hooks();
  return hooks ? hooks->GameTime() : g_FrameTimer.gameTime;
}

i32 TaskType(const String& name) {
  static const char* const kTypes[] = {"story", "side_story", "hard", "patrol", "public"};
  for (i32 i = 0; i < 5; ++i)
    if (name == String(kTypes[i])) return i + 1;
  return 0;
}

// The task keys "id", "title", "desc", "ico", "param1", "param2", "timer" (seconds from now),
// "user_cancel", "user_restart", "type", "color".
HudTask ReadTask(const ScriptTable& t) {
  HudTask task;
  if (!t.IsValid()) return task;
  FieldInt(t, "id", task.id);
  FieldString(t, "title", task.title);
  FieldString(t, "desc", task.desc);
  FieldString(t, "ico", task.ico);
  FieldInt(t, "param1", task.param1);
  FieldInt(t, "param2", task.param2);
  f32 timer = 0.0f;
  if (t.GetFieldType("timer") == ScriptValueType::Number) {
    t.GetFloat("timer", timer);
    task.endTime = HudNow() + timer;
  }
  FieldBool(t, "user_cancel", task.userCancel);
  FieldBool(t, "user_restart", task.userRestart);
  String type;
  FieldString(t, "type", type);
  task.type = TaskType(type);
  task.hasColor = FieldColor(t, "color", task.color);
  return task;
}

void ShowTask(const HudTask& task, u32 mask) {
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->AddOrReplaceTask(task, mask);
}

}  // namespace

namespace GameScript {

// [SECTION] tasks, titles, layouts, marks

i32 SV_HudTaskShow(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0;
  u32 mask = kAllSlots;
  if (a.Count() == 0) {
    ShowTask(HudTask(), mask);
    return 0;
  }
  if (a.GetType(0) == ScriptValueType::Table) {
    if (!OptMask(a, 1, &mask, &status)) return status;
    ShowTask(ReadTask(a.GetTable(0)), mask);
    return 0;
  }
  if (!a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  // Positional: id, desc, ico, a flag kept for old scripts, param1, param2, playerIdx.
  HudTask task;
  bool unused = false;
  if (!a.GetInt32(0, &task.id, &status) || !OptString(a, 1, &task.desc, &status) || !OptString(a, 2, &task.ico, &status) ||
      !OptBool(a, 3, false, &unused, &status) || !OptInt(a, 4, 0, &task.param1, &status) ||
      !OptInt(a, 5, 0, &task.param2, &status) || !OptMask(a, 6, &mask, &status))
    return status;
  ShowTask(task, mask);
  return 0;
}

i32 SV_HudTaskClear(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0, id = -1;
  u32 mask = kAllSlots;
  if (!OptInt(a, 0, -1, &id, &status) || !OptMask(a, 1, &mask, &status)) return status;
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->ClearTasks(id, mask);
  return 0;
}

i32 SV_HudTaskUpdate(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0, id = 0, p1 = 0, p2 = 0;
  u32 mask = kAllSlots;
  bool has1 = false, has2 = false, hasTimer = false;
  f64 timer = 0.0;
  if (a.Count() > 0 && a.GetType(0) == ScriptValueType::Table) {
    if (!OptMask(a, 1, &mask, &status)) return status;
    const ScriptTable t = a.GetTable(0);
    FieldInt(t, "id", id);
    has1 = t.GetFieldType("param1") == ScriptValueType::Number && t.GetInt("param1", p1);
    has2 = t.GetFieldType("param2") == ScriptValueType::Number && t.GetInt("param2", p2);
    f32 seconds = 0.0f;
    hasTimer = t.GetFieldType("timer") == ScriptValueType::Number && t.GetFloat("timer", seconds);
    timer = seconds;
  } else if (a.Count() > 0) {
    if (!a.CheckArg(0, ScriptValueType::Number, &status) || !a.GetInt32(0, &id, &status) ||
        !OptInt(a, 1, 0, &p1, &status) || !OptInt(a, 2, 0, &p2, &status) || !OptMask(a, 3, &mask, &status))
      return status;
    has1 = a.Has(1);
    has2 = a.Has(2);
  }
  if (GameplayHudState* hud = GameplayHudState::Get())
    hud->UpdateTask(id, has1 ? &p1 : nullptr, has2 ? &p2 : nullptr, hasTimer ? &timer : nullptr, mask);
  return 0;
}

i32 SV_HudSetTitleLayout(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0;
  bool visible = false, pve = false;
  u32 mask = kAllSlots;
  if (!OptBool(a, 0, false, &visible, &status) || !OptBool(a, 1, false, &pve, &status) ||
      !OptMask(a, 2, &mask, &status))
    return status;
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->SetTitleLayout(visible, pve, mask);
  return 0;
}

// Text, param1, param2, playerIdx; `sub` picks the sub-title.
static i32 SetTitle(ScriptArgs& a, bool sub) {
  if (OnClient()) return 0;
  i32 status = 0, p1 = 0, p2 = 0;
  StringView text("");
  u32 mask = kAllSlots;
  if (!OptText(a, 0, &text, &status) || !OptInt(a, 1, 0, &p1, &status) || !OptInt(a, 2, 0, &p2, &status) ||
      !OptMask(a, 3, &mask, &status))
    return status;
  GameplayHudState* hud = GameplayHudState::Get();
  if (!hud) return 0;
  if (sub)
    hud->SetSubTitle(text, p1, p2, mask);
  else
    hud->SetMainTitle(text, p1, p2, mask);
  return 0;
}

static i32 UpdateTitle(ScriptArgs& a, bool sub) {
  if (OnClient()) return 0;
  i32 status = 0, p1 = 0, p2 = 0;
  u32 mask = kAllSlots;
  if (!OptInt(a, 0, 0, &p1, &status) || !OptInt(a, 1, 0, &p2, &status) || !OptMask(a, 2, &mask, &status))
    return status;
  GameplayHudState* hud = GameplayHudState::Get();
  if (!hud) return 0;
  if (sub)
    hud->UpdateSubTitle(p1, p2, mask);
  else
    hud->UpdateMainTitle(p1, p2, mask);
  return 0;
}

i32 SV_HudSetMainTitle(ScriptArgs& a) { return SetTitle(a, false); }
i32 SV_HudUpdateMainTitle(ScriptArgs& a) { return UpdateTitle(a, false); }
i32 SV_HudSetSubTitle(ScriptArgs& a) { return SetTitle(a, true); }
i32 SV_HudUpdateSubTitle(ScriptArgs& a) { return UpdateTitle(a, true); }

i32 SV_HudSetArcadeLayout(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0, s1 = 0, s2 = 0, maxScore = 0;
  bool visible = false;
  u32 mask = kAllSlots;
  if (!OptBool(a, 0, false, &visible, &status) || !OptInt(a, 1, 0, &s1, &status) || !OptInt(a, 2, 0, &s2, &status) ||
      !OptInt(a, 3, 0, &maxScore, &status) || !OptMask(a, 4, &mask, &status))
    return status;
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->SetArcadeLayout(visible, s1, s2, maxScore, mask);
  return 0;
}

// The wagons and moba widgets: visible, then seven values (the moba's last two are booleans). True
// with a short list logs `usage` and shows zeros.
static i32 SetScoreLayout(ScriptArgs& a, bool moba, const char* usage) {
  if (OnClient()) return 0;
  i32 status = 0;
  i32 values[7] = {};
  bool towers[2] = {};
  bool visible = false;
  if (a.Count() > 0) {
    if (!a.CheckArg(0, ScriptValueType::Boolean, &status)) return status;
    visible = a.GetBool(0);
  }
  if (visible && a.Count() < 8) {
    CORE_LOG(LOG_ERROR, "%s", usage);
  } else if (visible) {
    const i32 numbers = moba ? 5 : 7;
    for (i32 i = 0; i < numbers; ++i)
      if (!OptInt(a, i + 1, 0, &values[i], &status)) return status;
    if (moba && (!OptBool(a, 6, false, &towers[0], &status) || !OptBool(a, 7, false, &towers[1], &status)))
      return status;
  }
  GameplayHudState* hud = GameplayHudState::Get();
  if (!hud) return 0;
  if (moba) {
    const i32 five[5] = {values[0], values[1], values[2], values[3], values[4]};
    hud->SetMobaLayout(visible, five, towers[0], towers[1]);
  } else {
    hud->SetWagonsLayout(visible, values);
  }
  return 0;
}

i32 SV_HudSetWagonsLayout(ScriptArgs& a) {
  return SetScoreLayout(a, false,
                        "SV_HudSetWagonsLayout: invalid params; expected: visible, maxScore, score1, score2, "
                        "controlPoints1, controlPoints2, dir1, dir2");
}

i32 SV_HudSetMobaLayout(ScriptArgs& a) {
  return SetScoreLayout(a, true,
                        "SV_HudSetMobaLayout: invalid params; expected: visible, maxScore, score1, score2, "
                        "controlPoints1, controlPoints2, towerVulnerable1, towerVulnerable2");
}

// The mask holds 32 slots: an index outside 0..31 is refused with an error, nothing changes.
i32 SV_HudSetVipPlayer(ScriptArgs& a) {
  if (OnClient()) return 0;
  if (a.Count() < 1) return a.Fail("invalid argument index '%d'", 1);
  i32 status = 0;
  bool set = true;
  if (!a.CheckArg(0, ScriptValueType::Number, &status) || !OptBool(a, 1, true, &set, &status)) return status;
  const i64 slot = a.GetInt(0);
  if (slot < 0 || slot >= static_cast<i64>(GameplayHudState::kSlots)) {
    CORE_LOG(LOG_ERROR, "SV_HudSetVipPlayer: player index %lld is outside 0..31", static_cast<long long>(slot));
    return 0;
  }
  GameplayHudState* hud = GameplayHudState::Get();
  if (!hud) return 0;
  const u32 bit = 1u << static_cast<u32>(slot);
  hud->SetVipMask(set ? hud->VipMask() | bit : hud->VipMask() & ~bit);
  return 0;
}

i32 SV_HudSetLeader(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0, slot = -1, team = -1;
  if (!OptInt(a, 0, -1, &slot, &status) || !OptInt(a, 1, -1, &team, &status)) return status;
  // Compared unsigned: anything outside 0..31 is no leader.
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->SetLeader(static_cast<u32>(slot), team);
  return 0;
}

i32 SV_HudSetLeaderIcons(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0;
  String full, half;
  if (!OptString(a, 0, &full, &status) || !OptString(a, 1, &half, &status)) return status;
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->SetLeaderIcons(full, half);
  return 0;
}

i32 SV_HudSetStaticTeams(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0, team1 = 1, team2 = 2;
  if (!OptInt(a, 0, 1, &team1, &status) || !OptInt(a, 1, 2, &team2, &status)) return status;
  if (GameplayHudState* hud = GameplayHudState::Get())
    hud->SetStaticTeamGroups(static_cast<u32>(team1), static_cast<u32>(team2));
  return 0;
}

// [SECTION] progress, hints, counter

i32 SV_HudShowBossProgress(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0;
  ScriptTable dict;
  u32 mask = kAllSlots;
  if (!OptTable(a, 0, &dict, &status) || !OptMask(a, 1, &mask, &status)) return status;
  String title, ico;
  f32 value = 0.0f;
  FieldString(dict, "title", title);
  FieldFloat(dict, "value", value);
  FieldString(dict, "ico", ico);
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->ShowBossProgress(title, value, ico, mask);
  return 0;
}

i32 SV_HudUpdateBossProgress(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0;
  f32 value = 0.0f;
  u32 mask = kAllSlots;
  if (!OptFloat(a, 0, 0.0f, &value, &status) || !OptMask(a, 1, &mask, &status)) return status;
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->UpdateBossProgress(value, mask);
  return 0;
}

// The functions whose only argument is the player index.
static i32 MaskOnly(ScriptArgs& a, void (GameplayHudState::*op)(u32)) {
  if (OnClient()) return 0;
  i32 status = 0;
  u32 mask = kAllSlots;
  if (!OptMask(a, 0, &mask, &status)) return status;
  if (GameplayHudState* hud = GameplayHudState::Get()) (hud->*op)(mask);
  return 0;
}

i32 SV_HudHideBossProgress(ScriptArgs& a) { return MaskOnly(a, &GameplayHudState::HideBossProgress); }
i32 SV_HudHideCustomProgress(ScriptArgs& a) { return MaskOnly(a, &GameplayHudState::HideCustomProgress); }
i32 SV_HudHideSurveillanceProgress(ScriptArgs& a) { return MaskOnly(a, &GameplayHudState::HideSurveillanceProgress); }
i32 SV_HudHideGameHint(ScriptArgs& a) { return MaskOnly(a, &GameplayHudState::HideGameHint); }

// {value, active}, or (update only) a bare value with active false.
static i32 UltimateProgress(ScriptArgs& a, bool update) {
  if (OnClient()) return 0;
  i32 status = 0;
  f32 value = 0.0f;
  bool active = false;
  u32 mask = kAllSlots;
  if (update && a.Count() > 0 && a.GetType(0) == ScriptValueType::Number) {
    value = a.GetFloat(0);
  } else {
    ScriptTable dict;
    if (!OptTable(a, 0, &dict, &status)) return status;
    FieldFloat(dict, "value", value);
    FieldBool(dict, "active", active);
  }
  if (!OptMask(a, 1, &mask, &status)) return status;
  GameplayHudState* hud = GameplayHudState::Get();
  if (!hud) return 0;
  if (update)
    hud->UpdateUltimateProgress(value, active, mask);
  else
    hud->ShowUltimateProgress(value, active, mask);
  return 0;
}

i32 SV_HudShowUltimateProgress(ScriptArgs& a) { return UltimateProgress(a, false); }
i32 SV_HudUpdateUltimateProgress(ScriptArgs& a) { return UltimateProgress(a, true); }

i32 SV_HudHideUltimateProgress(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0;
  bool showActive = false;
  u32 mask = kAllSlots;
  if (!OptBool(a, 0, false, &showActive, &status) || !OptMask(a, 1, &mask, &status)) return status;
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->HideUltimateProgress(showActive, mask);
  return 0;
}

i32 SV_HudShowCustomProgress(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0;
  ScriptTable dict;
  u32 mask = kAllSlots;
  if (!OptTable(a, 0, &dict, &status) || !OptMask(a, 1, &mask, &status)) return status;
  HudCustomProgress c;
  FieldString(dict, "title", c.title);
  FieldString(dict, "ico", c.ico);
  FieldColor(dict, "icoColor", c.icoColor);
  FieldString(dict, "template", c.templateName);
  FieldInt(dict, "positionId", c.positionId);
  String ammo;
  FieldString(dict, "car_ammo", ammo);
  static const char* const kAmmo[] = {"bullet", "shotgun", "explosive", "rocket", "repair"};
  for (i32 i = 0; i < 5 && c.ammoKind == 5; ++i)
    if (ammo == String(kAmmo[i])) c.ammoKind = i;
  if (c.ammoKind != 5) {
    c.kind = 1;
  } else {
    c.kind = 2;
    FieldBool(dict, "percents", c.percents);
    FieldInt(dict, "min", c.min);
    FieldInt(dict, "max", c.max);
    if (c.max < c.min) {
      CORE_LOG(LOG_ERROR, "SV_HudShowCustomProgress: max < min (%d < %d)", c.max, c.min);
      const i32 low = c.max;
      c.max = c.min;
      c.min = low;
    }
    FieldInt(dict, "value", c.value);
    c.value = c.value < c.min ? c.min : (c.value > c.max ? c.max : c.value);
    FieldColor(dict, "valueColor", c.valueColor);
  }
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->ShowCustomProgress(c, mask);
  return 0;
}

i32 SV_HudUpdateCustomProgress(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0;
  f64 value = 0.0;
  u32 mask = kAllSlots;
  if (a.Count() > 0 && a.GetType(0) == ScriptValueType::Number) {
    value = a.GetNumber(0);
  } else {
    ScriptTable dict;
    if (!OptTable(a, 0, &dict, &status)) return status;
    f32 v = 0.0f;
    FieldFloat(dict, "value", v);
    value = v;
  }
  if (!OptMask(a, 1, &mask, &status)) return status;
  // Truncated to an unsigned integer, held to what the unsigned 32 bits can carry.
  const u32 whole = value > 0.0 ? (value < 4294967295.0 ? static_cast<u32>(value) : 0xFFFFFFFFu) : 0u;
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->UpdateCustomProgress(static_cast<i32>(whole), mask);
  return 0;
}

i32 SV_HudShowSurveillanceProgress(ScriptArgs& a) {
  if (OnClient()) return 0;
  GameplayHudState* hud = GameplayHudState::Get();
  if (a.Count() == 0) {
    if (hud) hud->HideAllSurveillance();
    return 0;
  }
  i32 status = 0;
  u32 mask = kAllSlots;
  const ScriptValueType first = a.GetType(0);
  if (first != ScriptValueType::Number && first != ScriptValueType::Table)
    return a.Fail("Bad #%d argument type: %s expected", 0, "float");
  if (!OptMask(a, 1, &mask, &status)) return status;
  if (first == ScriptValueType::Number) {
    if (hud) hud->ShowSurveillanceValue(a.GetFloat(0), mask);
    return 0;
  }
  Vector<HudSurveillancePoint> points;
  const ScriptTable t = a.GetTable(0);
  ScriptTableIterator it(t);
  for (bool more = it.Begin(); more && points.Size() < GameplayHudState::kMaxListOnWire; more = it.Next()) {
    if (it.GetValueType() != ScriptValueType::Table) continue;
    const ScriptTable point = it.GetValueTable();
    HudSurveillancePoint p;
    point.GetVec3("pos", p.pos);
    FieldFloat(point, "value", p.value);
    points.PushBack(p);
  }
  it.End();
  if (hud) hud->ShowSurveillancePoints(points.Data(), points.Size(), mask);
  return 0;
}

i32 SV_HudShowThreatAlert(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0;
  ScriptTable list;
  u32 mask = kAllSlots;
  if (!OptTable(a, 0, &list, &status) || !OptMask(a, 1, &mask, &status)) return status;
  Vec3 positions[GameplayHudState::kMaxThreatAlerts];
  u32 n = 0;
  if (list.IsValid()) {
    ScriptTableIterator it(list);
    for (bool more = it.Begin(); more && n < GameplayHudState::kMaxThreatAlerts; more = it.Next())
      if (it.GetValueType() == ScriptValueType::Vec3 && ScriptValueAccess::ReadVec3(it.State(), -2, positions[n])) ++n;
    it.End();
  }
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->ShowThreatAlert(positions, n, mask);
  return 0;
}

i32 SV_HudShowTaskRestartTimer(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0;
  f32 seconds = 0.0f;
  u32 mask = kAllSlots;
  if (!OptFloat(a, 0, 0.0f, &seconds, &status) || !OptMask(a, 1, &mask, &status)) return status;
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->ShowTaskRestartTimer(seconds, mask);
  return 0;
}

i32 SV_HudSetGameHint(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0;
  ScriptTable dict;
  u32 mask = kAllSlots;
  if (!OptTable(a, 0, &dict, &status) || !OptMask(a, 1, &mask, &status)) return status;
  String text, ico, sound;
  i32 p1 = 0, p2 = 0;
  bool high = false;
  FieldString(dict, "text", text);
  FieldString(dict, "ico", ico);
  // A number names its sound by its text.
  if (dict.IsValid() && dict.GetFieldType("soundName") == ScriptValueType::Number) dict.GetString("soundName", sound);
  FieldString(dict, "soundName", sound);
  FieldInt(dict, "param1", p1);
  FieldInt(dict, "param2", p2);
  FieldBool(dict, "highPriority", high);
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->SetGameHint(text, ico, sound, p1, p2, high, mask);
  return 0;
}

i32 SV_HudSetGameplayDesc(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0;
  ScriptTable dict;
  u32 mask = kAllSlots;
  if (!OptTable(a, 0, &dict, &status) || !OptMask(a, 1, &mask, &status)) return status;
  String title, desc;
  FieldString(dict, "title", title);
  FieldString(dict, "desc", desc);
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->SetGameplayDesc(title, desc, mask);
  return 0;
}

// The counter is one byte a player: 300 shows 44.
i32 SV_HudSetItemCount(ScriptArgs& a) {
  if (OnClient()) return 0;
  i32 status = 0, count = 0;
  u32 mask = kAllSlots;
  if (!OptInt(a, 0, 0, &count, &status) || !OptMask(a, 1, &mask, &status)) return status;
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->SetItemCount(static_cast<u32>(count) & 0xFFu, mask);
  return 0;
}

// [SECTION] map bounds and the HUD map

// Map bounds: a bound becomes current; the default is the largest. Other objects change nothing.
i32 SV_SetMapBound(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status)) return status;
  if (OnClient()) return 0;
  MapBound::SetActive(static_cast<EngineEntity*>(a.TryGetObject(0, EngineEntity::s_class)));
  return 0;
}

i32 SV_ResetMapBoundToDefault(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckNoArgs(&status)) return status;
  if (OnClient()) return 0;
  MapBound::ResetActiveToDefault();
  return 0;
}

// A slot outside 0..31, a missing area or entity, or a full list change nothing, silently.
i32 SV_HudHighlightArea(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Number, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  if (OnClient()) return 0;
  const i64 slot = a.GetInt(0);
  u32 color = 0;
  if (a.Has(2) && !a.GetUInt32(2, &color, &status)) return status;
  GameplayHudState* hud = GameplayHudState::Get();
  if (hud && slot >= 0 && slot < static_cast<i64>(GameplayHudState::kSlots))
    hud->HighlightArea(static_cast<u32>(slot), String(a.GetString(1)), color);
  return 0;
}

i32 SV_HudClearHighlightAreas(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  if (OnClient()) return 0;
  const i64 slot = a.GetInt(0);
  GameplayHudState* hud = GameplayHudState::Get();
  if (hud && slot >= 0 && slot < static_cast<i64>(GameplayHudState::kSlots)) hud->ClearHighlightAreas(static_cast<u32>(slot));
  return 0;
}

i32 SV_HudSetTracking(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Number, &status) ||
      !a.CheckArg(1, ScriptValueType::Object, &status))
    return status;
  if (OnClient()) return 0;
  const i64 slot = a.GetInt(0);
  const f32 radius = a.Has(2) ? a.GetFloat(2) : 0.0f;
  u32 color = 0;
  if (a.Has(3) && !a.GetUInt32(3, &color, &status)) return status;
  const auto* entity = static_cast<EngineEntity*>(a.TryGetObject(1, BaseEntity::s_class));
  GameplayHudState* hud = GameplayHudState::Get();
  if (!hud || !entity || slot < 0 || slot >= static_cast<i64>(GameplayHudState::kSlots)) return 0;
  const u32 id = entity->NetworkId();
  if (id == kNoNetworkId) return 0;  // a client could never find it
  hud->SetTracking(static_cast<u32>(slot), static_cast<i32>(id), radius, color);
  return 0;
}

i32 SV_HudClearTrackingList(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  if (OnClient()) return 0;
  const i64 slot = a.GetInt(0);
  GameplayHudState* hud = GameplayHudState::Get();
  if (hud && slot >= 0 && slot < static_cast<i64>(GameplayHudState::kSlots)) hud->ClearTrackingList(static_cast<u32>(slot));
  return 0;
}

// [SECTION] character messages and the local HUD

// A table {text, title, ico, sound, time, color, playerIdx, username, force, colorName, voice}, or six to
// ten positional values. Any role may call it; the colour is made opaque, the time keeps its low 8
// bits, and a player index outside 0..31 addresses every player.
i32 HudShowCharacterMsg(ScriptArgs& a) {
  CharacterMsg msg;
  i64 color = -1, player = -1;
  u32 time = 0;
  if (a.Count() > 0 && a.GetType(0) == ScriptValueType::Table) {
    const ScriptTable t = a.GetTable(0);
    FieldString(t, "text", msg.text);
    FieldString(t, "title", msg.title);
    FieldString(t, "ico", msg.icon);
    FieldString(t, "sound", msg.sound);
    if (t.GetFieldType("time") == ScriptValueType::Number) {
      i64 v = 0;
      t.GetInt("time", v);
      time = static_cast<u32>(v);
    }
    if (t.GetFieldType("color") == ScriptValueType::Number) t.GetInt("color", color);
    if (t.GetFieldType("playerIdx") == ScriptValueType::Number) t.GetInt("playerIdx", player);
    FieldString(t, "username", msg.userName);
    FieldBool(t, "force", msg.force);
    FieldString(t, "colorName", msg.colorName);
    FieldString(t, "voice", msg.voice);
  } else if (a.Count() >= 6 && a.Count() <= 10) {
    i32 status = 0;
    for (i32 i = 0; i < 4; ++i)
      if (!a.CheckArg(i, ScriptValueType::String, &status)) return status;
    if (!a.CheckArg(4, ScriptValueType::Number, &status) || !a.CheckArg(5, ScriptValueType::Number, &status) ||
        !a.CheckOptionalArg(6, ScriptValueType::Number, &status) ||
        !a.CheckOptionalArg(7, ScriptValueType::String, &status) ||
        !a.CheckOptionalArg(8, ScriptValueType::String, &status) ||
        !a.CheckOptionalArg(9, ScriptValueType::String, &status))
      return status;
    msg.text = a.GetString(0);
    msg.title = a.GetString(1);
    msg.icon = a.GetString(2);
    msg.sound = a.GetString(3);
    time = static_cast<u32>(a.GetInt(4));
    color = a.GetInt(5);
    if (a.Has(6)) player = a.GetInt(6);
    if (a.Has(7)) msg.userName = a.GetString(7);
    if (a.Has(8)) msg.colorName = a.GetString(8);
    if (a.Has(9)) msg.voice = a.GetString(9);
  } else {
    return -1;
  }
  msg.time = static_cast<f32>(time & 0xFFu);
  msg.color = static_cast<u32>(color) | 0xFF000000u;
  const u32 target = player >= 0 && player < 32 ? static_cast<u32>(player) : 32u;
  CharacterMsgCalls::SendHudShowCharacterMsg(target, msg);
  return 0;
}

// Every player's handler runs (here too); each clears its queue for -1 or the player it watches.
i32 HudClearCharacterMsgQueue(ScriptArgs& a) {
  i32 status = 0, player = -1;
  if (!OptInt(a, 0, -1, &player, &status)) return status;
  SendHudClearCharacterMsgQueue(player);
  return 0;
}

i32 ShowTutorialControlWnd(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckNoArgs(&status)) return status;
  if (GameUi* ui = GameUi::Get()) ui->ShowTutorialControlWnd();
  return 0;
}

i32 UiSetBrawlMode(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Boolean, &status)) return status;
  if (GameUi* ui = GameUi::Get()) ui->SetBrawlMode(a.GetBool(0));
  return 0;
}

}  // namespace GameScript
