/*
 * Converts the matchmaker's configuration between a settings document and records, checks it, and
 * looks up the settings of one queue. Queues refer to the shared lists by name only, and reading
 * does not resolve those names; Validate does, and it also compares each queue with its definition
 * in GameDefinitions. The container's ReadFromDict walks the sections and hands each element to
 * that record's own reader, and WriteToDict mirrors this through the templates below. Reading
 * skips empty entries and writing skips unnamed ones, so a round trip can drop entries.
 */
#include "GameShared/MmQueueSettings.h"

#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsEnums.h"

namespace {

// The object under the key when it is one and holds something; null otherwise.
const Dict* Section(const Dict& in, const char* key) {
  const DictValue* v = Settings::Find(in, key);
  const Dict* d = v ? v->AsDict() : nullptr;
  return d && d->Count() > 0 ? d : nullptr;
}

// One list per key whose value is a non-empty array; one step per element that is a non-empty object.
template <class Step>
void ReadStepLists(const Dict& section, Vector<MmNamedList<Vector<Step>>>& out) {
  out.Clear();
  for (u32 i = 0; i < section.Count(); ++i) {
    const DictArray* a = section.ValueAt(i).AsArray();
    if (!a || a->Empty()) continue;
    // The list is added before its elements are looked at, so an array such as [1, 2] with no
    // usable object still leaves a named list without steps. Validate reports such a list and
    // Writable keeps it out of the output.
    MmNamedList<Vector<Step>>& list = out.EmplaceBack();
    list.name = section.KeyAt(i);
    for (const DictValue& e : *a) {
      const Dict* o = e.AsDict();
      if (o && o->Count() > 0) list.list.EmplaceBack().ReadFromDict(*o);
    }
  }
}

// Lists without a name are not written; step lists without steps neither.
template <class T>
bool Writable(const MmNamedList<T>& l) {
  // BotFireRules has no Empty() member, so for it only the name decides, and rules without entries
  // are still written. The step vectors take the first branch.
  if constexpr (requires { l.list.Empty(); })
    return !l.name.Empty() && !l.list.Empty();
  else
    return !l.name.Empty();
}

// The section with one member per writable list (a later list of a name replaces an earlier one); nothing
// when no list is writable.
template <class T, class F>
void WriteLists(Dict& out, const char* key, const Vector<MmNamedList<T>>& lists, F write) {
  bool any = false;
  for (const MmNamedList<T>& l : lists) any = any || Writable(l);
  // Returns before touching out, so a section already present under the key stays as it was.
  if (!any) return;
  Dict& section = out.GetOrAdd(SharedStringKey(key)).MakeDict();
  // Drops members left from an earlier write, so that names no longer in lists do not survive in
  // the section.
  section.Clear();
  for (const MmNamedList<T>& l : lists)
    if (Writable(l)) write(l.list, section.GetOrAdd(SharedStringKey(l.name.c_str())));
}

template <class Step>
void WriteSteps(const Vector<Step>& steps, DictValue& v) {
  DictArray& a = v.MakeArray();
  // The value may already hold the steps of an earlier list with the same name; without this the
  // new steps would be appended to them.
  a.Clear();
  for (const Step& s : steps) s.WriteToDict(a.Append().MakeDict());
}

// Linear search for the first list with exactly this name. The result points into the vector and
// is valid only until that vector changes.
template <class T>
const MmNamedList<T>* FindList(const Vector<MmNamedList<T>>& lists, const SharedString& name) {
  for (const MmNamedList<T>& l : lists)
    if (l.name == name) return &l;
  return nullptr;
}

// Number of set bits, which for a mask is the number of types in it: 5 (binary 101) gives 2.
u32 BitCount(u32 v) { return u32(__builtin_popcount(v)); }

}  // namespace

void QueueBotCoef::ReadFromDict(const Dict& in) {
  // A step without a rating gets the largest i32 and so reaches up to every rating. Such a step
  // belongs at the end: followed by one of 1500, it makes Validate report the second as lower than
  // the previous step.
  rating = Settings::ReadInt(in, "rating", 2147483647);
  healthCoef = Settings::ReadReal(in, "healthCoef", 1.0f);
  damageCoef = Settings::ReadReal(in, "damageCoef", 1.0f);
}

void QueueBotCoef::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "rating", rating);
  Settings::WriteReal(out, "healthCoef", healthCoef);
  Settings::WriteReal(out, "damageCoef", damageCoef);
}

void IncrementalStep::ReadFromDict(const Dict& in) {
  waitTime = Settings::ReadInt(in, "waitTime");
  mmrRadius = Settings::ReadInt(in, "mmrRadius");
}

void IncrementalStep::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "waitTime", waitTime);
  Settings::WriteInt(out, "mmrRadius", mmrRadius);
}

void BotFireEntry::ReadFromDict(const Dict& in) {
  playerHpPerc = Settings::ReadReal(in, "playerHpPerc", 0.0f);
  hitChance = Settings::ReadReal(in, "hitChance", 1.0f);
  timeToShoot = Settings::ReadReal(in, "timeToShoot", 0.0f);
}

void BotFireEntry::WriteToDict(Dict& out) const {
  Settings::WriteReal(out, "playerHpPerc", playerHpPerc);
  Settings::WriteReal(out, "hitChance", hitChance);
  Settings::WriteReal(out, "timeToShoot", timeToShoot);
}

void BotFireRules::ReadFromDict(const Dict& in) { Settings::ReadRecordList(in, "entries", entries); }

void BotFireRules::WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "entries", entries); }

// The fallbacks passed here repeat the member initialisers of QueueSettings. Keep the two in step:
// FindQueueSettings returns a default-constructed record for a queue without an entry, and that
// has to behave like an entry that leaves the same keys out.
void QueueSettings::ReadFromDict(const Dict& in) {
  minMmr = Settings::ReadInt(in, "minMmr", 0);
  maxMmr = Settings::ReadInt(in, "maxMmr", 2147483647);
  minLevel = Settings::ReadInt(in, "minLevel", 0);
  maxLevel = Settings::ReadInt(in, "maxLevel", 999);
  minPlayers = Settings::ReadInt(in, "minPlayers", 0);
  maxPlayers = Settings::ReadInt(in, "maxPlayers", 32);
  maxTime = Settings::ReadInt(in, "maxTime", 10);
  priority = Settings::ReadInt(in, "priority", 0);
  minRecordSize = Settings::ReadInt(in, "minRecordSize", 1);
  maxRecordSize = Settings::ReadInt(in, "maxRecordSize", 4);
  maxPlayersInGames = Settings::ReadInt(in, "maxPlayersInGames", 0);
  requirePvpExperience = Settings::ReadFlag(in, "requirePvpExperience", false);
  partyBalance = Settings::ReadFlag(in, "partyBalance", true);
  partyBalanceAllow4vs2 = Settings::ReadFlag(in, "partyBalanceAllow4vs2", true);
  forceEqualTeams = Settings::ReadFlag(in, "forceEqualTeams", false);
  joininForbidden = Settings::ReadFlag(in, "joininForbidden", false);
  disableEnemyClanmates = Settings::ReadFlag(in, "disableEnemyClanmates", false);
  dontMatchClanmates = Settings::ReadFlag(in, "dontMatchClanmates", false);
  typeAgnosticBalance = Settings::ReadFlag(in, "typeAgnosticBalance", false);
  helicoptersBalance = Settings::ReadFlag(in, "helicoptersBalance", false);
  onePartyPerGame = Settings::ReadFlag(in, "onePartyPerGame", false);
  onePartyPerGameMinSize = Settings::ReadInt(in, "onePartyPerGameMinSize", 2);
  // Cleared whether or not the key is present, so reading into a used record leaves no old regions
  // behind. The other two lists below follow the same pattern.
  forbiddenRegions.Clear();
  const DictValue* regions = Settings::Find(in, "forbiddenRegions");
  if (const DictArray* a = regions ? regions->AsArray() : nullptr) {
    const EnumInfo& info = SettingsEnumInfo(SettingsEnum::AuthRegion);
    for (const DictValue& e : *a) {
      i32 region = kAuthRegionUnexpected;
      // An unknown name keeps its place in the list as kAuthRegionUnexpected. Setting it again on
      // failure makes the result independent of whatever FromString left in region.
      if (!info.FromString(Settings::ValueText(e).View(), &region)) region = kAuthRegionUnexpected;
      forbiddenRegions.PushBack(region);
    }
  }
  playerCarRarityScale = Settings::ReadName(in, "playerCarRarityScale");
  numBots = Settings::ReadInt(in, "numBots", -1);
  botScaleListName = Settings::ReadName(in, "botScaleListName");
  incrementalStepsListName = Settings::ReadName(in, "incrementalStepsListName");
  incrementalStepsListNameLowOnline = Settings::ReadName(in, "incrementalStepsListNameLowOnline");
  singleSlotGameplaySettings.Clear();
  const DictValue* slots = Settings::Find(in, "singleSlotGameplaySettings");
  if (const DictArray* a = slots ? slots->AsArray() : nullptr)
    for (const DictValue& e : *a) singleSlotGameplaySettings.PushBack(SharedString(Settings::ValueText(e).c_str()));
  banDurations.Clear();
  const DictValue* bans = Settings::Find(in, "banDurations");
  if (const DictArray* a = bans ? bans->AsArray() : nullptr)
    for (const DictValue& e : *a) banDurations.PushBack(u32(e.ToInt64()));
  banAmnestyAfterSec = u32(Settings::ReadLong(in, "banAmnestyAfterSec"));
  botFireRulesName = Settings::ReadName(in, "botFireRulesName");
}

void QueueSettings::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "minMmr", minMmr);
  Settings::WriteInt(out, "maxMmr", maxMmr);
  Settings::WriteInt(out, "minLevel", minLevel);
  Settings::WriteInt(out, "maxLevel", maxLevel);
  Settings::WriteInt(out, "minPlayers", minPlayers);
  Settings::WriteInt(out, "maxPlayers", maxPlayers);
  Settings::WriteInt(out, "maxTime", maxTime);
  Settings::WriteInt(out, "priority", priority);
  Settings::WriteInt(out, "minRecordSize", minRecordSize);
  Settings::WriteInt(out, "maxRecordSize", maxRecordSize);
  Settings::WriteInt(out, "maxPlayersInGames", maxPlayersInGames);
  // The flags from here on go out as the numbers 0 and 1, so reading them back relies on ReadFlag
  // accepting numbers.
  Settings::WriteInt(out, "requirePvpExperience", requirePvpExperience);
  Settings::WriteInt(out, "partyBalance", partyBalance);
  Settings::WriteInt(out, "partyBalanceAllow4vs2", partyBalanceAllow4vs2);
  Settings::WriteInt(out, "forceEqualTeams", forceEqualTeams);
  Settings::WriteInt(out, "joininForbidden", joininForbidden);
  Settings::WriteInt(out, "disableEnemyClanmates", disableEnemyClanmates);
  Settings::WriteInt(out, "dontMatchClanmates", dontMatchClanmates);
  Settings::WriteInt(out, "typeAgnosticBalance", typeAgnosticBalance);
  Settings::WriteInt(out, "helicoptersBalance", helicoptersBalance);
  Settings::WriteInt(out, "onePartyPerGame", onePartyPerGame);
  Settings::WriteInt(out, "onePartyPerGameMinSize", onePartyPerGameMinSize);
  DictArray& regions = Settings::WriteArray(out, "forbiddenRegions", forbiddenRegions.Size());
  const EnumInfo& info = SettingsEnumInfo(SettingsEnum::AuthRegion);
  for (i32 r : forbiddenRegions) {
    const char* name = info.NameOf(r);
    // A value without a name, for which NameOf gives null, becomes an empty string, so the array
    // keeps one element per region.
    regions.Append().SetString(name ? name : "");
  }
  Settings::WriteName(out, "playerCarRarityScale", playerCarRarityScale);
  Settings::WriteInt(out, "numBots", numBots);
  Settings::WriteName(out, "botScaleListName", botScaleListName);
  Settings::WriteName(out, "incrementalStepsListName", incrementalStepsListName);
  Settings::WriteName(out, "incrementalStepsListNameLowOnline", incrementalStepsListNameLowOnline);
  Settings::WriteNameList(out, "singleSlotGameplaySettings", singleSlotGameplaySettings);
  DictArray& bans = Settings::WriteArray(out, "banDurations", banDurations.Size());
  for (u32 b : banDurations) bans.Append().SetInt(b);
  Settings::WriteInt(out, "banAmnestyAfterSec", banAmnestyAfterSec);
  Settings::WriteName(out, "botFireRulesName", botFireRulesName);
}

// The definition check comes first, so an entry for an undefined queue is never returned. A
// pointer to an entry lasts only until queueSettings changes, so do not hold it across a
// ReadFromDict; the defaults are one static object that stays valid.
const QueueSettings* MmQueueSettings::FindQueueSettings(const SharedString& queue) const {
  static const QueueSettings defaults;
  if (!GameDefinitions::Get().FindQueue(queue)) return nullptr;
  for (const QueueEntry& e : queueSettings)
    if (e.queue == queue) return &e.settings;
  return &defaults;
}

bool MmQueueSettings::Validate(String& errors) const {
  // The caller's text may already hold messages from elsewhere, so success means that nothing was
  // added here, not that errors is empty. Each check therefore only has to append its message, and
  // a new check must do so to make the result false.
  const u32 before = errors.Length();
  for (const auto& l : botScaleSettings) {
    const char* name = l.name.c_str();
    if (l.name.Empty()) errors.Append("BotScaleSettings: the name cannot be empty.\n");
    if (l.list.Empty()) {
      errors.AppendFormat("BotScaleSettings.%s: the list cannot be empty.\n", name);
      continue;
    }
    // Equal neighbours pass: ratings 1000, 1000 are accepted, while 1000, 900 is reported at index
    // 1.
    for (u32 i = 1; i < l.list.Size(); ++i)
      if (l.list[i].rating < l.list[i - 1].rating)
        errors.AppendFormat("BotScaleSettings.%s[%u]: rating is lower than previous step.\n", name, i);
  }
  for (const auto& l : incrementalSettings) {
    const char* name = l.name.c_str();
    if (l.name.Empty()) errors.Append("IncrementalSettings: the name cannot be empty.\n");
    if (l.list.Empty()) {
      errors.AppendFormat("IncrementalSettings.%s: the list cannot be empty.\n", name);
      continue;
    }
    for (u32 i = 1; i < l.list.Size(); ++i) {
      // Waiting times must strictly rise, whereas the radius may stay the same. Steps (0, 100),
      // (10, 100) pass; (10, 100), (10, 200) fail on waitTime.
      if (l.list[i - 1].waitTime >= l.list[i].waitTime)
        errors.AppendFormat("IncrementalSettings.%s[%u]: 'waitTime' is lower than (or equal to) previous step.\n", name,
                            i);
      if (l.list[i].mmrRadius < l.list[i - 1].mmrRadius)
        errors.AppendFormat("IncrementalSettings.%s[%u]: 'mmrRadius' is lower than previous step.\n", name, i);
    }
  }
  for (const auto& l : botFireRulesSettings) {
    if (l.name.Empty()) errors.Append("BotFireRulesSettings: the name cannot be empty.\n");
    // Only emptiness is checked; the order and ranges of the entries are not looked at.
    if (l.list.entries.Empty())
      errors.AppendFormat("BotFireRulesSettings.%s: the list cannot be empty.\n", l.name.c_str());
  }
  const GameDefinitions& defs = GameDefinitions::Get();
  for (const QueueEntry& e : queueSettings) {
    const char* q = e.queue.c_str();
    const QueueSettings& s = e.settings;
    const QueueDefInfo* def = defs.FindQueue(e.queue);
    if (!def) {
      errors.AppendFormat("Incorrect queue name '%s'.\n", q);
      // The checks below read the definition, so an undefined queue gets this one message and is
      // left.
      continue;
    }
    // Mixed means that the queue's definition admits at least two design slot types.
    const bool mixed = BitCount(def->carDesignSlotTypes) >= 2;
    if (s.maxPlayers < s.minPlayers)
      errors.AppendFormat("Queue.%s. 'maxPlayers' must be greater than or equal to 'minPlayers'.\n", q);
    // partyBalance is true unless the document says otherwise, so an entry for a mixed queue fails
    // here until it either turns partyBalance off or turns typeAgnosticBalance on.
    if (mixed && !s.typeAgnosticBalance && s.partyBalance)
      errors.AppendFormat("Queue.%s. 'partyBalance' doesn't work with mixed blueprint types.\n", q);
    if (mixed && !s.typeAgnosticBalance && s.helicoptersBalance)
      errors.AppendFormat("Queue.%s. 'helicoptersBalance' doesn't work with mixed blueprint types.\n", q);
    // The reverse rule: with a single slot type the flag is refused, so it cannot simply be
    // switched on for every queue.
    if (!mixed && s.typeAgnosticBalance)
      errors.AppendFormat("Queue.%s. 'typeAgnosticBalance' works only in queues with mixed blueprint types.\n", q);
    for (u32 i = 1; i < s.banDurations.Size(); ++i)
      if (s.banDurations[i] < s.banDurations[i - 1])
        errors.AppendFormat(
            "Queue.%s: error while parsing banDurations, next ban duration less than previous at index '%u'.\n", q, i);
    // Once the durations are in rising order the last is the longest, so one comparison covers the
    // chain. With 60, 300, 900 an amnesty of 600 fails and one of 900 passes; an amnesty of 0
    // fails for any last duration above 0.
    if (!s.banDurations.Empty() && s.banDurations.Back() > s.banAmnestyAfterSec)
      errors.AppendFormat("Queue.%s: last ban duration in chain greater than 'banAmnestyAfterSec'.\n", q);
    if (s.disableEnemyClanmates && !s.forceEqualTeams)
      errors.AppendFormat("Queue.%s: 'disableEnemyClanmates' requires 'forceEqualTeams'.\n", q);
    if (s.disableEnemyClanmates && s.dontMatchClanmates)
      errors.AppendFormat("Queue.%s: 'disableEnemyClanmates' conflicts with 'dontMatchClanmates'.\n", q);
    // The test for less than 2 is needed because 0 is even and would pass the remainder test. As
    // minPlayers falls back to 0, a queue with forceEqualTeams has to set it explicitly: 2 or 4
    // pass, 3 does not.
    if (s.forceEqualTeams && (s.minPlayers < 2 || s.minPlayers % 2 != 0))
      errors.AppendFormat(
          "Queue.%s: When the 'forceEqualTeams' setting is enabled, the 'minPlayers' parameter value must be a "
          "multiple of '2'.\n",
          q);
    // An empty name means that the queue uses no list and is accepted; only a name that is given
    // must exist. The same holds for the other list references below.
    if (!s.botScaleListName.Empty() && !FindList(botScaleSettings, s.botScaleListName))
      errors.AppendFormat("Queue.%s: 'botScaleListName': `%s` is missing from 'botScaleSettings'.\n", q,
                          s.botScaleListName.c_str());
    if (!s.incrementalStepsListName.Empty() && !FindList(incrementalSettings, s.incrementalStepsListName))
      errors.AppendFormat("Queue.%s: '%s': `%s` is missing from 'incrementalSettings'.\n", q,
                          "incrementalStepsListName", s.incrementalStepsListName.c_str());
    if (!s.incrementalStepsListNameLowOnline.Empty() &&
        !FindList(incrementalSettings, s.incrementalStepsListNameLowOnline))
      errors.AppendFormat("Queue.%s: '%s': `%s` is missing from 'incrementalSettings'.\n", q,
                          "incrementalStepsListNameLowOnline", s.incrementalStepsListNameLowOnline.c_str());
    for (const SharedString& g : s.singleSlotGameplaySettings)
      if (!defs.HasDef(DefKind::SingleSlotGameplay, g))
        errors.AppendFormat("Queue.%s.singleSlotGameplaySettings contains illegal def name: '%s'\n", q, g.c_str());
    if (!s.botFireRulesName.Empty() && !FindList(botFireRulesSettings, s.botFireRulesName))
      errors.AppendFormat("Queue.%s: 'botFireRulesName': `%s` is missing from 'botFireRulesSettings'.\n", q,
                          s.botFireRulesName.c_str());
  }
  return errors.Length() == before;
}

void MmQueueSettings::ReadFromDict(const Dict& in) {
  // Section gives null for a missing or empty object, which leaves the current lists alone. A
  // section with members counts as present even if none is usable: {"a": []} clears the lists and
  // adds nothing.
  if (const Dict* s = Section(in, "botScaleSettings")) ReadStepLists(*s, botScaleSettings);
  if (const Dict* s = Section(in, "incrementalSettings")) ReadStepLists(*s, incrementalSettings);
  if (const Dict* s = Section(in, "botFireRulesSettings")) {
    botFireRulesSettings.Clear();
    for (u32 i = 0; i < s->Count(); ++i) {
      const Dict* o = s->ValueAt(i).AsDict();
      if (!o || o->Count() == 0) continue;
      MmNamedList<BotFireRules>& l = botFireRulesSettings.EmplaceBack();
      l.name = s->KeyAt(i);
      l.list.ReadFromDict(*o);
    }
  }
  if (const Dict* s = Section(in, "queueSettings")) {
    queueSettings.Clear();
    for (u32 i = 0; i < s->Count(); ++i) {
      const Dict* o = s->ValueAt(i).AsDict();
      // A queue given as an empty object gets no entry, so FindQueueSettings answers with the
      // shared defaults for it if the queue is defined.
      if (!o || o->Count() == 0) continue;
      QueueEntry& e = queueSettings.EmplaceBack();
      e.queue = s->KeyAt(i);
      e.settings.ReadFromDict(*o);
    }
  }
  const DictValue* low = Settings::Find(in, "lowOnlineSettings");
  // Unlike the sections above, this one does not go through Section: an empty object gets here too
  // and replaces the current values. Only a missing key or a value that is no object leaves them.
  if (const Dict* o = low ? low->AsDict() : nullptr) {
    lowOnlineSettings = LowOnlineSettings();
    // Stored as a number, and any value other than 0 switches the mode on.
    lowOnlineSettings.enabled = Settings::ReadInt(*o, "enabled") != 0;
    lowOnlineSettings.activeTime.ReadFromDict(Settings::Nested(*o, "activeTime"));
  }
}

void MmQueueSettings::WriteToDict(Dict& out) const {
  WriteLists(out, "botScaleSettings", botScaleSettings, WriteSteps<QueueBotCoef>);
  WriteLists(out, "incrementalSettings", incrementalSettings, WriteSteps<IncrementalStep>);
  // The rules are an object holding an "entries" list, not a bare array of steps, so WriteSteps
  // does not fit and the record writes itself.
  WriteLists(out, "botFireRulesSettings", botFireRulesSettings,
             [](const BotFireRules& r, DictValue& v) { r.WriteToDict(v.MakeDict()); });
  // Same rule as in WriteLists: if no entry has a queue name, out is left untouched, including any
  // "queueSettings" already in it.
  bool anyQueue = false;
  for (const QueueEntry& e : queueSettings) anyQueue = anyQueue || !e.queue.Empty();
  if (anyQueue) {
    Dict& section = out.GetOrAdd(SharedStringKey("queueSettings")).MakeDict();
    section.Clear();
    for (const QueueEntry& e : queueSettings)
      if (!e.queue.Empty()) {
        Dict& o = section.GetOrAdd(SharedStringKey(e.queue.c_str())).MakeDict();
        // Empties the object an earlier entry of the same queue may have filled, so the later
        // entry replaces it instead of merging with it.
        o.Clear();
        e.settings.WriteToDict(o);
      }
  }
  // Written unconditionally, even when the mode is off, so its interval is kept while disabled.
  Dict& low = Settings::WriteNested(out, "lowOnlineSettings");
  Settings::WriteInt(low, "enabled", lowOnlineSettings.enabled);
  lowOnlineSettings.activeTime.WriteToDict(Settings::WriteNested(low, "activeTime"));
}
