/*
 * Loads, saves and checks contests and their prize tables, and turns every contest stage into a
 * leaderboard. A contest points to its prize table by name, and a stage finds its prize row by
 * stage number; both links are searched for at each use, not stored. Validate reports broken
 * links, while BuildLeaderboards tolerates them and leaves the board without a reward. Stage
 * numbers are unsigned in memory but pass through signed integers in the settings and in messages.
 */
#include "GameShared/ContestSettings.h"

#include "Core/Base/Log.h"
#include "Core/Text/StaticString.h"
#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "GameShared/SettingsFields.h"

namespace {

// Whole seconds, UTC, ending in "Z".
struct TimeText {
  // The text lives inside this object. A temporary lasts until the end of the full expression,
  // long enough for a c_str() passed to AppendFormat, but the pointer must not be stored.
  StaticString32_t text;
  explicit TimeText(i64 ms) { FormatIsoDateTime(text, ms, false); }
  const char* c_str() const { return text.c_str(); }
};

template <class T, u32 N, class F>
void ReadInlineList(const Dict& d, const char* key, InlineVector<T, N>& out, F read) {
  // Clearing comes before the lookup, so a missing key or a value that is not an array gives an
  // empty list and not the previous one.
  out.Clear();
  const DictValue* v = Settings::Find(d, key);
  const DictArray* array = v ? v->AsArray() : nullptr;
  if (!array) return;
  // Stands in for elements that are not objects. Such an element still adds an item, read from an
  // empty Dict, so the list keeps the length of the array.
  static const Dict empty;
  for (const DictValue& element : *array) {
    T item;
    const Dict* object = element.AsDict();
    read(item, object ? *object : empty);
    out.PushBack(item);
  }
}

template <class T, u32 N, class F>
void WriteInlineList(Dict& d, const char* key, const InlineVector<T, N>& list, F write) {
  DictArray& array = Settings::WriteArray(d, key, list.Size());
  for (const T& item : list) write(item, array.Append().MakeDict());
}

// With a capacity of 8, a list of 7 passes and one of 8 fails. A list whose storage is on the heap
// fails whatever its size.
bool OverCapacity(u32 size, bool onHeap) { return size >= kContestStageCapacity || onHeap; }

}  // namespace

void ContestDesc::ReadFromDict(const Dict& in) {
  name = Settings::ReadName(in, "name");
  rewardName = Settings::ReadName(in, "rewardName");
  uiName = Settings::ReadName(in, "uiName");
  startTime = Settings::ReadTimestamp(in, "startTime");
  finishTime = Settings::ReadTimestamp(in, "finishTime");
  ReadInlineList(in, "stages", stages, [](ContestStageDesc& s, const Dict& o) {
    // A negative number wraps: -1 becomes 4294967295, which sorts after every ordinary stage in
    // the order check. The casts back to i32 on writing and in messages show it as -1 again.
    s.stage = u32(Settings::ReadInt(o, "stage"));
    s.startTime = Settings::ReadTimestamp(o, "startTime");
  });
}

void ContestDesc::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "name", name);
  Settings::WriteName(out, "rewardName", rewardName);
  Settings::WriteName(out, "uiName", uiName);
  Settings::WriteTimestamp(out, "startTime", startTime);
  Settings::WriteTimestamp(out, "finishTime", finishTime);
  WriteInlineList(out, "stages", stages, [](const ContestStageDesc& s, Dict& o) {
    Settings::WriteInt(o, "stage", i32(s.stage));
    Settings::WriteTimestamp(o, "startTime", s.startTime);
  });
}

void ContestReward::ReadFromDict(const Dict& in) {
  name = Settings::ReadName(in, "name");
  ReadInlineList(in, "stages", stages, [](ContestStageReward& s, const Dict& o) {
    s.stage = u32(Settings::ReadInt(o, "stage"));
    s.prizePlaces = u32(Settings::ReadInt(o, "prizePlaces"));
    s.prizeCoins = Settings::ReadLong(o, "prizeCoins");
  });
}

void ContestReward::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "name", name);
  WriteInlineList(out, "stages", stages, [](const ContestStageReward& s, Dict& o) {
    Settings::WriteInt(o, "stage", i32(s.stage));
    Settings::WriteInt(o, "prizePlaces", i32(s.prizePlaces));
    Settings::WriteInt(o, "prizeCoins", s.prizeCoins);
  });
}

// The first reward of that name wins. The pointer leads into the rewards vector, so it must not be
// kept across a change to that vector.
const ContestReward* ContestSettings::FindReward(const SharedString& name) const {
  for (const ContestReward& r : rewards)
    if (r.name == name) return &r;
  return nullptr;
}

void ContestSettings::BuildLeaderboards(Vector<LeaderboardDesc>& out) const {
  out.Clear();
  if (contests.Empty()) return;
  // Stages are counted first so that one reservation covers all the boards: contests with 3 and 2
  // stages reserve 5.
  u32 total = 0;
  for (const ContestDesc& c : contests) total += c.stages.Size();
  out.Reserve(total);
  for (const ContestDesc& c : contests) {
    // May be null when no table has that name; the boards are still made, only without rewards.
    const ContestReward* prizes = FindReward(c.rewardName);
    for (const ContestStageDesc& s : c.stages) {
      LeaderboardDesc& lb = out.EmplaceBack();
      StaticString512_t name;
      name.Format("Contest.%s.%d", c.name.c_str(), i32(s.stage));
      lb.name = SharedString(name.c_str());
      lb.visibleStart = s.startTime;
      lb.visibleEnd = c.finishTime;
      const ContestStageReward* paid = nullptr;
      if (prizes)
        for (const ContestStageReward& r : prizes->stages)
          if (!paid && r.stage == s.stage) paid = &r;
      // The board is already in the output at this point, so an unpaid stage keeps its board with
      // no reward band.
      if (!paid) continue;
      LeaderboardRewardDesc& band = lb.rewards.EmplaceBack();
      band.posMin = 1;
      // The largest i32, which leaves the band without a practical lower end.
      band.posMax = 2147483647;
      band.reward.data.SetInt64(SharedStringKey("money"), paid->prizeCoins);
    }
  }
  // The checks run once all boards are complete, and one buffer serves them all. A text that is
  // not empty means the board failed.
  StaticString512_t error;
  for (const LeaderboardDesc& lb : out)
    if (*lb.Check(error).c_str()) CORE_LOG(LOG_ERROR, "Error init contest leaderboard: '%s'.", error.c_str());
}

bool ContestSettings::Validate(String& errors) const {
  // The caller's string may already hold messages, so success means that this call added nothing,
  // not that the string is empty.
  const u32 before = errors.Length();
  for (const ContestDesc& c : contests) {
    const char* name = c.name.c_str();
    if (c.startTime >= c.finishTime)
      errors.AppendFormat("Contest '%s'. StartTime should be less than finishTime. startTime='%s', finishTime='%s'.\n",
                          name, TimeText(c.startTime).c_str(), TimeText(c.finishTime).c_str());
    // Eight stages already count as too many: accepted settings keep every list inside its record.
    if (OverCapacity(c.stages.Size(), c.stages.OnHeap()))
      errors.AppendFormat(
          "Contest '%s'. Number of stages exceeded optimal capacity. Consider increasing capacity. Current "
          "capacity is %d.\n",
          name, i32(kContestStageCapacity));
    const ContestReward* reward = FindReward(c.rewardName);
    if (!reward) {
      errors.AppendFormat("Contest '%s'. No such reward desc: '%s'.\n", name, c.rewardName.c_str());
      // Without a prize table the stage checks below are skipped, so mistakes in stage times show
      // up only once the reward name resolves.
      continue;
    }
    for (u32 i = 0; i < c.stages.Size(); ++i) {
      const ContestStageDesc& s = c.stages[i];
      // Both bounds are strict: in a contest from 1000 to 5000 a stage may start from 1001 to
      // 4999.
      if (s.startTime <= c.startTime)
        errors.AppendFormat(
            "Contest '%s', stage %d. stage.startTime should be greater than contest.startTime. "
            "stage.startTime='%s', contest.startTime='%s'.\n",
            name, i32(s.stage), TimeText(s.startTime).c_str(), TimeText(c.startTime).c_str());
      if (s.startTime >= c.finishTime)
        errors.AppendFormat(
            "Contest '%s', stage %d. stage.startTime should be less than contest.finishTime. "
            "stage.startTime='%s', contest.finishTime='%s'.\n",
            name, i32(s.stage), TimeText(s.startTime).c_str(), TimeText(c.finishTime).c_str());
      bool rewarded = false;
      for (const ContestStageReward& r : reward->stages) rewarded = rewarded || r.stage == s.stage;
      if (!rewarded) {
        errors.AppendFormat("Contest '%s'. No such stage %d in reward desc '%s'.\n", name, i32(s.stage),
                            reward->name.c_str());
        // Skips the comparisons made from this stage's side; other stages are still compared with
        // it.
        continue;
      }
      // Each stage is compared with all the others, so two stages with the same number are
      // reported twice, once from each side. A wrong order is reported once, because only the
      // lower number tests it. Equal starts count as wrong too: stages 1 and 2 both starting at
      // 3000 fail.
      for (u32 j = 0; j < c.stages.Size(); ++j) {
        const ContestStageDesc& o = c.stages[j];
        if (j != i && o.stage == s.stage)
          errors.AppendFormat("Contest '%s'. Duplicate stage id: %d.\n", name, i32(s.stage));
        if (s.stage < o.stage && s.startTime >= o.startTime)
          errors.AppendFormat(
              "Contest '%s'. Stage %d cannot start after stage %d. first.startTime='%s', other.startTime='%s'.\n", name,
              i32(s.stage), i32(o.stage), TimeText(s.startTime).c_str(), TimeText(o.startTime).c_str());
      }
    }
  }
  // Prize tables are measured on their own, so one that no contest uses can also fail the check.
  for (const ContestReward& r : rewards)
    if (OverCapacity(r.stages.Size(), r.stages.OnHeap()))
      errors.AppendFormat(
          "Reward '%s'. Number of stages exceeded optimal capacity. Consider increasing capacity. Current "
          "capacity is %d.",
          r.name.c_str(), i32(kContestStageCapacity));
  return errors.Length() == before;
}

void ContestSettings::ReadFromDict(const Dict& in) {
  // Nothing is linked while loading, so the two lists do not depend on each other's order.
  Settings::ReadRecordList(in, "contests", contests);
  Settings::ReadRecordList(in, "rewards", rewards);
}

void ContestSettings::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "contests", contests);
  Settings::WriteRecordList(out, "rewards", rewards);
}
