/*
 * Reads, writes, queries and checks a schedule of timed events that change multipliers, hire
 * costs, quests, battle passes and temporary resources. ReadFromDict turns a record's text into
 * names, times in milliseconds and bit masks; queries such as GetEventsAt then walk the list in
 * order and test each event against the caller's time. Fusion names are looked up in the live
 * storages at each use, so the result follows what those hold at that moment. Validate gathers
 * messages about bad names and times, clashing pairs and too many quest events at once. Event
 * pointers handed out go into the searched list and hold only while it is unchanged.
 */
#include "GameShared/WeekendEventSchedule.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Text/TextUtil.h"
#include "Core/Time/Clock.h"
#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "GameShared/DataStorage.h"
#include "GameShared/FusionEventSettings.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/ServerObject/SOGameModule.h"
#include "GameShared/SettingsFields.h"

namespace {

// Resource types a weekend event may hand out as temporary; the others are traded.
constexpr u32 kTemporaryResources = 0x7F4F40;

// Numbers and booleans pass as well as strings. Null, an object and an array are refused because
// they give no usable name.
bool HasTextForm(const DictValue& v) { return !v.IsNull() && !v.IsObject() && !v.IsArray(); }

// A missing key and a value that is no array both give null, so the callers skip the field in
// either case.
const DictArray* ArrayAt(const Dict& in, const char* key) {
  const DictValue* v = Settings::Find(in, key);
  return v ? v->AsArray() : nullptr;
}

// The game modules a visibility list names, as a mask; other names go to unknown.
u32 ModuleMask(const String& list, Vector<String>& unknown) {
  // Semicolon, comma and bar all separate names. Empty parts are dropped, so a trailing separator
  // does not add an unknown name.
  Vector<StringView> parts;
  SplitString(list.View(), CharSet(";,|"), kSplitSkipEmpty, parts);
  u32 mask = 0;
  for (StringView p : parts) {
    const i32 m = i32(EGameModule_FromString(p, EGameModule::Num));
    // Only modules 0 to 2 have a bit: a list naming modules 0 and 2 gives 1 | 4 = 5. The unknown
    // names are appended, so the two visibility lists of an event can share one vector.
    if (m >= 0 && m <= 2)
      mask |= 1u << m;
    else
      unknown.PushBack(String(p));
  }
  return mask;
}

// Writes a time as ISO text, the counterpart of the ReadIsoTime calls in
// WeekendEvent::ReadFromDict.
void WriteTime(Dict& out, const char* key, i64 ms) {
  StaticString32_t text;
  FormatIsoDateTime(text, ms, false);
  Settings::WriteText(out, key, StringView(text.c_str(), text.Length()));
}

void WriteIfSet(Dict& out, const char* key, const SharedString& v) {
  if (!v.Empty()) Settings::WriteName(out, key, v);
}

// A module outside the range matches no event, not even one whose own module was read from an
// unknown name. GetActiveEventNames therefore has to test kUnknownEventGameModule itself, where it
// stands for every module.
bool SameModule(i32 gameModule, const WeekendEvent& e) {
  return gameModule >= 0 && gameModule < kUnknownEventGameModule && e.game_module == gameModule;
}

// A fusion storage without events has not had its content yet: the schedule's default file loads before
// them at start, and one batch of updates may bring them after it. Names are judged only against a
// storage that holds events.
bool HoldsFusionEvents() {
  const auto* c = LiveStorage<FusionEventConfig>("fusion_events");
  return c && !c->fusionEvents.Empty();
}
bool HoldsCollectionEvents() {
  const auto* c = LiveStorage<CollectionFusionEventConfig>("collection_fusion_event");
  return c && !c->collectionFusionEvent.Empty();
}
bool HoldsEraseEvents() {
  const auto* c = LiveStorage<FusionEraseEventContainer>("fusion_erase_event");
  return c && !c->events.Empty();
}

// The result points into the live storage's own list, so it is meant for use at once and not for
// keeping. An empty name and a storage that is not there both give null.
const FusionEvent* FindFusionEvent(const SharedString& name) {
  const auto* config = LiveStorage<FusionEventConfig>("fusion_events");
  if (!config || name.Empty()) return nullptr;
  for (const FusionEvent& e : config->fusionEvents)
    if (e.event == name) return &e;
  return nullptr;
}

const CollectionFusionEvent* FindCollectionEvent(const SharedString& name) {
  const auto* config = LiveStorage<CollectionFusionEventConfig>("collection_fusion_event");
  return config && !name.Empty() ? config->FindEvent(name) : nullptr;
}

const FusionEraseEvent* FindEraseEvent(const SharedString& name) {
  const auto* config = LiveStorage<FusionEraseEventContainer>("fusion_erase_event");
  if (!config || name.Empty()) return nullptr;
  for (const FusionEraseEvent& e : config->events)
    if (e.event == name) return &e;
  return nullptr;
}

// The largest multiplier above 0 among the events running at the time (0: now); 0 for none.
f32 LargestRunning(const Vector<WeekendEvent>& schedule, i64 timeMs, f32 WeekendEvent::*multiplier) {
  // The clock is read once, before the loop, so that all events are judged at the same moment.
  if (timeMs == 0) timeMs = ServerTimeMs.load();
  f32 best = 0.0f;
  for (const WeekendEvent& e : schedule)
    if (e.RunsAt(timeMs) && e.*multiplier > best) best = e.*multiplier;
  return best;
}

// One end of a quest event's run. Validate sorts these marks by time and sweeps over them to count
// the events that overlap.
struct QuestEventRecord {
  bool isStart;
  i64 time;
  i64 eventId;
};

// The label of an event in error messages, built in a fixed buffer. The text lives inside the
// object, so a pointer from c_str() is good only as long as the EventText itself.
struct EventText {
  StaticString64_t text;
  EventText(u32 position, const WeekendEvent& e) {
    text.AppendFormat("WeekendEvent#%u(id=%lld)", position, static_cast<long long>(e.id));
  }
  const char* c_str() const { return text.c_str(); }
};

}  // namespace

// ---- one event

void WeekendEvent::ReadFromDict(const Dict& in) {
  *this = WeekendEvent();
  // The record has just been reset, so a key missing from the input leaves no earlier value
  // behind, and the appends and the |= below start from nothing.
  id = Settings::ReadLong(in, "id");
  start = Settings::ReadIsoTime(in, "start");
  finish = Settings::ReadIsoTime(in, "finish");
  expMul = Settings::ReadReal(in, "expMul");
  resourceMul = Settings::ReadReal(in, "resourceMul");
  festival = Settings::ReadName(in, "festival");
  fusion_event = Settings::ReadName(in, "fusion_event");
  collection_fusion_event = Settings::ReadName(in, "collection_fusion_event");
  fusion_erase_event = Settings::ReadName(in, "fusion_erase_event");
  battle_pass = Settings::ReadName(in, "battle_pass");
  mission_progress = Settings::ReadName(in, "mission_progress");
  battle_pass_reward_expire_time = Settings::ReadIsoTime(in, "battle_pass_reward_expire_time");
  delayedQuestChain = Settings::ReadName(in, "delayedQuestChain");
  daily_quests = Settings::ReadName(in, "daily_quests");
  weekly_quests = Settings::ReadName(in, "weekly_quests");
  clan_quests = Settings::ReadName(in, "clan_quests");
  if (const DictArray* a = ArrayAt(in, "importantMission"))
    for (const DictValue& e : *a) importantMission.PushBack(SharedString(Settings::ValueText(e).c_str()));
  // Each name sets the bit of its resource type, so a name listed twice changes nothing. Validate
  // reports the bit kUnknownTempResourceBit as an unknown resource.
  if (const DictArray* a = ArrayAt(in, "tempResources"))
    for (const DictValue& e : *a) tempResources |= 1u << ResourceTypeByName(Settings::ValueText(e).View());
  if (const DictArray* a = ArrayAt(in, "tempCollectables"))
    for (const DictValue& e : *a)
      if (HasTextForm(e)) tempCollectables.PushBack(SharedString(Settings::ValueText(e).c_str()));
  if (const DictArray* a = ArrayAt(in, "hireCoef"))
    for (const DictValue& e : *a) {
      // The entry is added before its form is checked: an element that is no object still leaves a
      // default record.
      WeekendEventHireCoef& h = hireCoef.EmplaceBack();
      if (const Dict* o = e.AsDict()) {
        h.craftsman = Settings::ReadName(*o, "craftsman");
        // Only an absent coefficient is 1: one that is no number reads as 0.
        const DictValue* coef = Settings::Find(*o, "coef");
        h.coef = coef ? (coef->IsNumber() || coef->IsBool() || coef->IsString() ? coef->ToFloat() : 0.0f) : 1.0f;
      }
    }
  if (const DictArray* a = ArrayAt(in, "calendarStrings"))
    for (const DictValue& e : *a) calendarStrings.PushBack(Settings::ValueText(e));
  const DictValue* module = Settings::Find(in, "game_module");
  // A missing module, or one that is no scalar, means module 0. A name that is not registered
  // falls back to EGameModule::Num instead, which lets Validate tell a misspelling from an
  // omission.
  game_module = module && HasTextForm(*module)
                    ? i32(EGameModule_FromString(Settings::ValueText(*module).View(), EGameModule::Num))
                    : 0;
  ui_game_modules_visibility = Settings::ReadText(in, "ui_game_modules_visibility");
  ui_game_modules_visibility_exclude = Settings::ReadText(in, "ui_game_modules_visibility_exclude");
  // The masks are taken after both texts are stored, since the texts themselves are what
  // WriteToDict puts out. With include 3 and exclude 2 the final mask is 1; with no include and
  // exclude 1 it is 7 & ~1 = 6. A list of nothing but unknown names gives 0 and so counts as
  // absent.
  const u32 include = ModuleMask(ui_game_modules_visibility, unknownUiGameModules);
  const u32 exclude = ModuleMask(ui_game_modules_visibility_exclude, unknownUiGameModules);
  // Neither list: the main game only; only an exclude list: every module but the excluded ones.
  uiGameModuleMask = (include != 0 ? include : exclude != 0 ? 7u : 1u) & ~exclude;
}

// Fields at their empty or zero value are left out, while the id and both times are written in
// every case. The visibility lists go out as the text they were read from, not as rebuilt from
// uiGameModuleMask.
void WeekendEvent::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "id", id);
  WriteTime(out, "start", start);
  WriteTime(out, "finish", finish);
  // A multiplier of 0 means that the event sets none; Validate reads it the same way when it
  // compares overlapping events.
  if (expMul != 0.0f) Settings::WriteReal(out, "expMul", expMul);
  if (resourceMul != 0.0f) Settings::WriteReal(out, "resourceMul", resourceMul);
  WriteIfSet(out, "festival", festival);
  WriteIfSet(out, "fusion_event", fusion_event);
  WriteIfSet(out, "collection_fusion_event", collection_fusion_event);
  WriteIfSet(out, "fusion_erase_event", fusion_erase_event);
  WriteIfSet(out, "battle_pass", battle_pass);
  WriteIfSet(out, "mission_progress", mission_progress);
  if (battle_pass_reward_expire_time != 0)
    WriteTime(out, "battle_pass_reward_expire_time", battle_pass_reward_expire_time);
  WriteIfSet(out, "delayedQuestChain", delayedQuestChain);
  WriteIfSet(out, "daily_quests", daily_quests);
  WriteIfSet(out, "weekly_quests", weekly_quests);
  WriteIfSet(out, "clan_quests", clan_quests);
  if (!importantMission.Empty()) Settings::WriteNameList(out, "importantMission", importantMission);
  if (tempResources != 0) {
    DictArray& a = Settings::WriteArray(out, "tempResources", 0);
    // Turns the mask back into names in the order of the type numbers, which may differ from the
    // order of the input. The loop ends below the bit for unknown resources, as that bit has no
    // name to write.
    for (u32 r = 0; r < kUnknownTempResourceBit; ++r)
      if (tempResources & (1u << r)) a.Append().SetString(ResourceTypeName(r));
  }
  if (!tempCollectables.Empty()) Settings::WriteNameList(out, "tempCollectables", tempCollectables);
  if (!hireCoef.Empty())
    Settings::WriteRecordList(out, "hireCoef", hireCoef, [](const WeekendEventHireCoef& h, Dict& o) {
      Settings::WriteName(o, "craftsman", h.craftsman);
      Settings::WriteReal(o, "coef", h.coef);
    });
  if (!calendarStrings.Empty()) Settings::WriteTextList(out, "calendarStrings", calendarStrings);
  // Module 0 is what a missing key reads as, so it need not be written.
  if (game_module != 0) Settings::WriteText(out, "game_module", StringView(EGameModule_ToString(game_module)));
  if (ui_game_modules_visibility.Length())
    Settings::WriteText(out, "ui_game_modules_visibility", ui_game_modules_visibility.View());
  if (ui_game_modules_visibility_exclude.Length())
    Settings::WriteText(out, "ui_game_modules_visibility_exclude", ui_game_modules_visibility_exclude.View());
}

// ---- the schedule

const WeekendEventSchedule* WeekendEventSchedule::Live() {
  return LiveStorage<WeekendEventSchedule>("weekend_schedule");
}

const Vector<WeekendEvent>& WeekendEventSchedule::LiveEvents() {
  // The method returns a reference, so the empty list must outlive the call; being static, it
  // does.
  static const Vector<WeekendEvent> none;
  const WeekendEventSchedule* live = Live();
  return live ? live->schedule : none;
}

void WeekendEventSchedule::ReadFromDict(const Dict& in) { Settings::ReadRecordList(in, "schedule", schedule); }

void WeekendEventSchedule::WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "schedule", schedule); }

const WeekendEvent* WeekendEventSchedule::FindById(i64 id) const {
  for (const WeekendEvent& e : schedule)
    if (e.id == id) return &e;
  return nullptr;
}

// The caller's vector is emptied first, so results of an earlier call do not mix in. The pointers
// keep the order of the schedule.
void WeekendEventSchedule::GetEventsAt(i64 timeMs, Vector<const WeekendEvent*>& out) const {
  out.Clear();
  for (const WeekendEvent& e : schedule)
    if (e.RunsAt(timeMs)) out.PushBack(&e);
}

// A result of 0 means that no running event sets a multiplier, not that experience is multiplied
// by 0. A time of 0 stands for the current server time.
f32 WeekendEventSchedule::GetExpMul(i64 timeMs) const {
  return LargestRunning(schedule, timeMs, &WeekendEvent::expMul);
}

f32 WeekendEventSchedule::GetResourceMul(i64 timeMs) const {
  return LargestRunning(schedule, timeMs, &WeekendEvent::resourceMul);
}

// Finds the lowest coefficient for the craftsman among the running events and the finish of the
// event that gives it. With 0.8 and 0.5 running, the result is 0.5 and the finish is that of the
// second event. Coefficients of 1 or more have no effect, and equal ones keep the earlier event in
// the list. Without a discount the result is 1 and the finish 0.
f32 WeekendEventSchedule::GetHireCoef(const SharedString& craftsman, i64 nowMs, i64* finishMs) const {
  f32 best = 1.0f;
  i64 finish = 0;
  for (const WeekendEvent& e : schedule) {
    if (!e.RunsAt(nowMs)) continue;
    for (const WeekendEventHireCoef& h : e.hireCoef)
      if (h.craftsman == craftsman && h.coef < best) {
        best = h.coef;
        finish = e.finish;
      }
  }
  // finishMs is optional: callers that need only the coefficient pass null.
  if (finishMs) *finishMs = finish;
  return best;
}

// Takes the running events with a delayedQuestChain, the same field whose events Validate counts
// against the Event quest slots.
void WeekendEventSchedule::GetActiveQuestEvents(i64 nowMs, Vector<const WeekendEvent*>& out) const {
  out.Clear();
  for (const WeekendEvent& e : schedule)
    if (e.RunsAt(nowMs) && !e.delayedQuestChain.Empty()) out.PushBack(&e);
}

void WeekendEventSchedule::GetActiveEventNames(i32 gameModule, i64 nowMs, Vector<SharedString>& out) const {
  out.Clear();
  for (const WeekendEvent& e : schedule)
    if (e.RunsAt(nowMs) && !e.festival.Empty() && (gameModule == kUnknownEventGameModule || SameModule(gameModule, e)))
      out.PushBack(e.festival);
  // Sorting brings equal names together, which the loop below relies on since it compares a name
  // only with the last one kept. It also makes the result independent of the order of the
  // schedule.
  std::sort(out.begin(), out.end(),
            [](const SharedString& a, const SharedString& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
  // Compacts the list in place: b, a, b is sorted to a, b, b, then a and the first b are kept and
  // the list is cut to 2. The write position never passes the read position, so no unread name is
  // overwritten.
  u32 kept = 0;
  for (u32 i = 0; i < out.Size(); ++i)
    if (kept == 0 || out[kept - 1] != out[i]) out[kept++] = out[i];
  out.Truncate(kept);
}

// Here an active event means one with a battle_pass for the given module; an event with only
// mission_progress does not count.
const WeekendEvent* WeekendEventSchedule::FindActiveEvent(i32 gameModule, i64 nowMs) const {
  return FirstRunning(nowMs,
                      [&](const WeekendEvent& e) { return SameModule(gameModule, e) && !e.battle_pass.Empty(); });
}

// The main event is recognised by mission_progress in module 0, independently of battle_pass.
const WeekendEvent* WeekendEventSchedule::GetActiveMainEvent(i64 nowMs) const {
  return FirstRunning(nowMs, [](const WeekendEvent& e) { return e.game_module == 0 && !e.mission_progress.Empty(); });
}

const WeekendEvent* WeekendEventSchedule::FindActiveFusionEvent(i64 nowMs) const {
  return FirstRunning(nowMs, [](const WeekendEvent& e) { return !e.fusion_event.Empty(); });
}

const WeekendEvent* WeekendEventSchedule::FindActiveFusionEraseEvent(i64 nowMs) const {
  return FirstRunning(nowMs, [](const WeekendEvent& e) { return !e.fusion_erase_event.Empty(); });
}

const WeekendEvent* WeekendEventSchedule::FindActiveHireCoefEvent(i64 nowMs) const {
  return FirstRunning(nowMs, [](const WeekendEvent& e) { return !e.hireCoef.Empty(); });
}

const WeekendEvent* WeekendEventSchedule::FindActiveCalendarEvent(i64 nowMs) const {
  return FirstRunning(nowMs, [](const WeekendEvent& e) { return !e.calendarStrings.Empty(); });
}

// The schedule stores only the name of a collection event, so the collection is found through the
// live storage for each event tested. An event whose name is empty or not in that storage cannot
// match.
const WeekendEvent* WeekendEventSchedule::FindActiveCollectionFusionEvent(const SharedString& collection,
                                                                          i64 nowMs) const {
  if (collection.Empty()) return nullptr;
  return FirstRunning(nowMs, [&](const WeekendEvent& e) {
    const CollectionFusionEvent* c = FindCollectionEvent(e.collection_fusion_event);
    return c && c->data.collection == collection;
  });
}

const WeekendEvent* WeekendEventSchedule::FindActiveFestivalEvent(const SharedString& festival, i64 nowMs) const {
  return FirstRunning(nowMs, [&](const WeekendEvent& e) { return e.festival == festival; });
}

// Types from kUnknownTempResourceBit up are refused first: that bit marks unknown names and is no
// resource, and the check also bounds the shift.
const WeekendEvent* WeekendEventSchedule::FindActiveTempResourceEvent(u32 resourceType, i64 nowMs) const {
  if (resourceType >= kUnknownTempResourceBit) return nullptr;
  return FirstRunning(nowMs, [&](const WeekendEvent& e) { return (e.tempResources >> resourceType) & 1u; });
}

// Only the start is compared, so passes of events that have already finished are included too. A
// pass used by several events appears once for each of them.
void WeekendEventSchedule::GetStartedBattlePasses(i32 gameModule, i64 nowMs, Vector<SharedString>& out) const {
  out.Clear();
  out.Reserve(16);
  for (const WeekendEvent& e : schedule)
    if (SameModule(gameModule, e) && e.start <= nowMs && !e.battle_pass.Empty()) out.PushBack(e.battle_pass);
}

// Tells whether a resource handed out by one event is still usable. Events with the same resource
// that overlap form a chain, and the resource lives while any event of the chain runs. With events
// on days 1 to 3, 2 to 5 and 4 to 7, a resource from the first is alive on day 6; an event on days
// 9 to 10 overlaps none of them and does not prolong it.
bool WeekendEventSchedule::IsTempResourceAlive(u32 resourceType, i64 eventId, const Vector<WeekendEvent>& events,
                                               i64 timeMs) {
  if (resourceType >= kUnknownTempResourceBit) return false;
  const u32 bit = 1u << resourceType;
  const WeekendEvent* first = nullptr;
  // The id alone is not enough: the event must also hand out this resource, or there is no chain
  // to start from.
  for (const WeekendEvent& e : events)
    if (e.id == eventId && (e.tempResources & bit)) {
      first = &e;
      break;
    }
  if (!first) return false;
  Vector<const WeekendEvent*> stack;
  Vector<const WeekendEvent*> visited;
  stack.PushBack(first);
  // An event counts as seen while it waits on the stack as well as after its visit. Overlapping
  // events find each other again, and without this test the search would not end.
  const auto seen = [&](const WeekendEvent* e) {
    for (const WeekendEvent* v : visited)
      if (v == e) return true;
    for (const WeekendEvent* s : stack)
      if (s == e) return true;
    return false;
  };
  // The whole chain is collected before the time is tested, because the event running at timeMs
  // may be reached only through several others. Time plays no part in following the chain.
  while (!stack.Empty()) {
    const WeekendEvent* cur = stack.Back();
    stack.PopBack();
    visited.PushBack(cur);
    for (const WeekendEvent& x : events)
      if ((x.tempResources & bit) && x.Overlaps(*cur) && !seen(&x)) stack.PushBack(&x);
  }
  for (const WeekendEvent* v : visited)
    if (v->RunsAt(timeMs)) return true;
  return false;
}

// Builds one entry for each important mission of the running events. If several events name the
// same mission, the entry keeps the latest start: starts of 100 and 300 give 300, whatever the
// order of the schedule.
void WeekendEventSchedule::UpdateImportantMissions(i64 nowMs, Vector<ImportantMission>& out) const {
  out.Clear();
  for (const WeekendEvent& e : schedule) {
    if (!e.RunsAt(nowMs)) continue;
    for (const SharedString& m : e.importantMission) {
      ImportantMission* found = nullptr;
      for (ImportantMission& i : out)
        if (i.mission == m) found = &i;
      if (found)
        found->time = std::max(found->time, e.start);
      else
        out.PushBack({m, e.start});
    }
  }
}

// ---- the check

bool WeekendEventSchedule::Validate(String& errors) const {
  // The text may come in with messages from other checks, so only its growth decides the result.
  const u32 before = errors.Length();
  const GameDefinitions& defs = GameDefinitions::Get();
  Vector<QuestEventRecord> questRecords;
  for (u32 i = 0; i < schedule.Size(); ++i) {
    const WeekendEvent& e = schedule[i];
    // Positions in messages count from 1, while i counts from 0.
    const EventText E(i + 1, e);
    if (e.game_module > 2) errors.AppendFormat("WeekendEventSchedule: unknown game_module for %s \n", E.c_str());
    // A time of 0 counts as not set. An event must also finish strictly after it starts.
    if (e.start == 0 || e.finish == 0 || e.start >= e.finish)
      errors.AppendFormat("WeekendEventSchedule: start or finish time is invalid for %s \n", E.c_str());
    for (const WeekendEventHireCoef& h : e.hireCoef)
      if (!defs.HasDef(DefKind::Craftsman, h.craftsman))
        errors.AppendFormat("WeekendEventSchedule: unknown craftsman '%s' in %s \n", h.craftsman.c_str(), E.c_str());
    for (u32 k = 0; k < e.calendarStrings.Size(); ++k)
      if (e.calendarStrings[k].Length() == 0)
        errors.AppendFormat("WeekendEventSchedule: empty string #%d in 'calendarStrings' in %s \n", i32(k + 1),
                            E.c_str());
    // Both fields name battle passes and obey the same rules. The tests are chained, so a pass
    // gets one message at most, and def is used only once it is known to be there.
    for (const SharedString* pass : {&e.battle_pass, &e.mission_progress}) {
      if (pass->Empty()) continue;
      const BattlePassDefInfo* def = defs.FindBattlePass(*pass);
      if (!def)
        errors.AppendFormat("WeekendEventSchedule: unknown battle pass '%s' in %s \n", pass->c_str(), E.c_str());
      else if (def->gameModule != e.game_module)
        errors.AppendFormat("WeekendEventSchedule: game modules mismatch for battle pass '%s' and event '%s' \n",
                            pass->c_str(), E.c_str());
      else if (def->rewardTemporaryItems != (e.battle_pass_reward_expire_time != 0))
        errors.AppendFormat("WeekendEventSchedule: battle pass reward expire time mismatch for '%s' in %s \n",
                            pass->c_str(), E.c_str());
    }
    if (!e.delayedQuestChain.Empty() && !defs.HasDef(DefKind::QuestChain, e.delayedQuestChain))
      errors.AppendFormat("WeekendEventSchedule: unknown quest chain '%s' in %s \n", e.delayedQuestChain.c_str(),
                          E.c_str());
    // Pairs each preset with the quest slot type it fills. A preset may hold fewer quests than
    // there are slots, but not more.
    const struct {
      const SharedString& preset;
      i32 slot;
    } presets[] = {{e.daily_quests, QST_DAILY}, {e.weekly_quests, QST_WEEKLY}, {e.clan_quests, QST_CLAN_SEASON}};
    for (const auto& p : presets) {
      if (p.preset.Empty()) continue;
      u32 quests = 0;
      if (!defs.PeriodicPresetQuestCount(p.preset, quests))
        errors.AppendFormat("WeekendEventSchedule: unknown periodic quest preset '%s' in %s \n", p.preset.c_str(),
                            E.c_str());
      else if (quests > defs.QuestSlotCount(p.slot))
        errors.AppendFormat("WeekendEventSchedule: invalid periodic quest preset '%s' in %s \n", p.preset.c_str(),
                            E.c_str());
    }
    for (const SharedString& m : e.importantMission) {
      // FindMission needs somewhere to put this flag; the check uses only whether the mission
      // exists.
      bool enabledByDefault = false;
      if (!defs.FindMission(m, enabledByDefault))
        errors.AppendFormat("WeekendEventSchedule: unknown importantMission '%s' in %s \n", m.c_str(), E.c_str());
    }
    // The expression is nonzero when bit r is set in the event but clear in kTemporaryResources.
    // Type 7, for example, has no bit in that mask and is reported, while type 6 has one and
    // passes.
    for (u32 r = 0; r < kUnknownTempResourceBit; ++r)
      if ((e.tempResources >> r) & 1u & ~(kTemporaryResources >> r))
        errors.AppendFormat("WeekendEventSchedule: tradeable resource '%s' in %s \n", ResourceTypeName(r), E.c_str());
    if (e.tempResources & (1u << kUnknownTempResourceBit))
      errors.AppendFormat("WeekendEventSchedule: unknown resource in %s \n", E.c_str());
    // The pointer is kept for the pair checks below, which skip the comparison of entries when it
    // is null.
    const FusionEvent* fusion = FindFusionEvent(e.fusion_event);
    if (!e.fusion_event.Empty() && !fusion && HoldsFusionEvents())
      errors.AppendFormat("WeekendEventSchedule: Invalid fusion event: '%s' in %s \n", e.fusion_event.c_str(),
                          E.c_str());
    const CollectionFusionEvent* collection = FindCollectionEvent(e.collection_fusion_event);
    if (!e.collection_fusion_event.Empty() && !collection && HoldsCollectionEvents())
      errors.AppendFormat("WeekendEventSchedule: Invalid collection fusion event: '%s' in %s \n",
                          e.collection_fusion_event.c_str(), E.c_str());
    const FusionEraseEvent* erase = FindEraseEvent(e.fusion_erase_event);
    if (!e.fusion_erase_event.Empty() && !erase && HoldsEraseEvents())
      errors.AppendFormat("WeekendEventSchedule: Invalid fusion erase event: '%s' in %s \n",
                          e.fusion_erase_event.c_str(), E.c_str());

    // Starting at i + 1 compares each pair once and no event with itself.
    for (u32 j = i + 1; j < schedule.Size(); ++j) {
      const WeekendEvent& f = schedule[j];
      const EventText F(j + 1, f);
      const char* a = E.c_str();
      const char* b = F.c_str();
      // Ids must be unique in the whole schedule, so this comes before the line that skips pairs
      // of different modules or separate times.
      if (e.id == f.id)
        errors.AppendFormat("WeekendEventSchedule: %s and %s has same id %lld \n", a, b, static_cast<long long>(e.id));
      if (e.game_module != f.game_module || !e.Overlaps(f)) continue;
      if (e.expMul != 0.0f && f.expMul != 0.0f)
        errors.AppendFormat("WeekendEventSchedule: %s and %s overlap and both change exp_mul \n", a, b);
      if (e.resourceMul != 0.0f && f.resourceMul != 0.0f)
        errors.AppendFormat("WeekendEventSchedule: %s and %s overlap and both change resource_mul \n", a, b);
      if (!e.hireCoef.Empty() && !f.hireCoef.Empty())
        errors.AppendFormat("WeekendEventSchedule: %s and %s overlap and both change craftsman hire cost \n", a, b);
      if (!e.calendarStrings.Empty() && !f.calendarStrings.Empty())
        errors.AppendFormat("WeekendEventSchedule: %s and %s overlap and both change calendarStrings \n", a, b);
      // Different festivals may overlap; only the same one twice is a clash.
      if (!e.festival.Empty() && e.festival == f.festival)
        errors.AppendFormat("WeekendEventSchedule: %s and %s overlap and both change same festival %s \n", a, b,
                            e.festival.c_str());
      if (!e.battle_pass.Empty() && !f.battle_pass.Empty())
        errors.AppendFormat("WeekendEventSchedule: %s and %s overlap and both have battle_pass quest_chain \n", a, b);
      if (!e.mission_progress.Empty() && !f.mission_progress.Empty())
        errors.AppendFormat("WeekendEventSchedule: %s and %s overlap and both have mission_progress quest chain \n", a,
                            b);
      if (!e.daily_quests.Empty() && !f.daily_quests.Empty())
        errors.AppendFormat("WeekendEventSchedule: %s and %s overlap and both have daily_quests.\n", a, b);
      if (!e.weekly_quests.Empty() && !f.weekly_quests.Empty())
        errors.AppendFormat("WeekendEventSchedule: %s and %s overlap and both have weekly_quests.\n", a, b);
      if (!e.clan_quests.Empty() && !f.clan_quests.Empty())
        errors.AppendFormat("WeekendEventSchedule: %s and %s overlap and both have clan_quests.\n", a, b);
      // Overlapping fusion events are allowed as long as they share no def. The break leaves only
      // the inner loop, so every shared entry of the first event is named once.
      if (const FusionEvent* other = fusion ? FindFusionEvent(f.fusion_event) : nullptr)
        for (const FusionEventEntry& x : fusion->entries)
          for (const FusionEventEntry& y : other->entries)
            if (x.def == y.def) {
              errors.AppendFormat(
                  "WeekendEventSchedule: Events %s and %s overlap and both contain entry with def: `%s` \n", a, b,
                  x.def.c_str());
              break;
            }
      // What counts is the collection behind the names: two differently named events for the same
      // collection clash as well.
      const CollectionFusionEvent* otherCollection =
          collection ? FindCollectionEvent(f.collection_fusion_event) : nullptr;
      if (otherCollection && otherCollection->data.collection == collection->data.collection)
        errors.AppendFormat(
            "WeekendEventSchedule: Events %s and %s overlap and both contain entry with collection: `%s` \n", a, b,
            collection->data.collection.c_str());
      const FusionEraseEvent* otherErase = erase ? FindEraseEvent(f.fusion_erase_event) : nullptr;
      if (otherErase && FusionEraseEvent::Overlaps(*erase, *otherErase))
        errors.AppendFormat(
            "WeekendEventSchedule: Fusion erase events '%s' and '%s' overlap and contain entries with overlapping item "
            "filters \n",
            a, b);
    }
    // Events of all modules go into one list, as the slot limit below is not split by module.
    if (!e.delayedQuestChain.Empty()) {
      questRecords.PushBack({true, e.start, e.id});
      questRecords.PushBack({false, e.finish, e.id});
    }
    // Unknown names in the visibility lists are only logged. They add nothing to errors and so do
    // not make the schedule invalid.
    for (const String& name : e.unknownUiGameModules)
      CORE_LOG(LOG_ERROR,
               "WeekendEventSchedule: Event '%s' has unknown game module '%s' in 'ui_game_modules_visibility' or "
               "'ui_game_modules_visibility_exclude'.",
               E.c_str(), name.c_str());
  }

  // Quest events running at once may not outnumber the Event quest slots. At one instant a finish goes
  // before a start, so an event that begins as another ends does not run beside it (as for the pairs).
  std::stable_sort(questRecords.begin(), questRecords.end(), [](const QuestEventRecord& x, const QuestEventRecord& y) {
    // For equal times the result is true only for a finish against a start. Marks of the same kind
    // stay in schedule order through the stable sort, so the message lists its ids in a fixed
    // order.
    return x.time != y.time ? x.time < y.time : (!x.isStart && y.isStart);
  });
  // With a limit of 1, events at 100 to 200 and 200 to 300 pass: the count goes 1, 0, 1, 0. If the
  // second starts at 150, the count reaches 2 there and is reported.
  const i32 limit = i32(defs.QuestSlotCount(QST_EVENT));
  i32 running = 0;
  Vector<i64> ids;
  for (const QuestEventRecord& r : questRecords) {
    running += r.isStart ? 1 : -1;
    if (r.isStart) {
      ids.PushBack(r.eventId);
    } else {
      // Takes out a single entry, so that when two events share an id the other one stays listed
      // until its own finish.
      for (u32 k = 0; k < ids.Size(); ++k)
        if (ids[k] == r.eventId) {
          ids.EraseAt(k);
          break;
        }
    }
    // The sweep ends at the first moment over the limit, which is why the message says "at least":
    // later moments may have more events running.
    if (running > limit) {
      errors.AppendFormat("WeekendEventSchedule: at least %d events with quests runs at once, IDs are:", running);
      for (i64 id : ids) errors.AppendFormat("%lld ", static_cast<long long>(id));
      errors.Append("\n");
      break;
    }
  }
  return errors.Length() == before;
}
