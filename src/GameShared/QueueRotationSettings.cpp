/*
 * Converts queue rotation settings between dictionaries, text and a bit stream, and checks them
 * against the game definitions. The map option list is the shared piece: settings and current
 * rotation info both store it as text, and the stream form carries the same data as counted names.
 * The check and the writer both ask GetTeamSetup whether a queue is PvE, and that searches the
 * whole settings by queue name. A queue must therefore already be in the list before its team
 * setup can be worked out.
 */
#include "GameShared/QueueRotationSettings.h"

#include <cstring>
#include <set>

#include "Core/Text/TextUtil.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"

namespace {

// Adds to the list without clearing it, so callers pass a fresh one. Empty parts vanish: "a,,b"
// gives two names.
void SplitNames(StringView text, Vector<SharedString>& out) {
  Vector<StringView> parts;
  SplitString(text, CharSet(","), kSplitSkipEmpty | kSplitQuotes, parts);
  for (StringView p : parts) out.PushBack(SharedString(String(p).c_str()));
}

// Appends to the text, which lets ToText build maps and gameplays in one string. Names go in
// without quoting, so they must not contain the separators "," ":" or ";".
void JoinNames(const Vector<SharedString>& names, String& out) {
  for (u32 i = 0; i < names.Size(); ++i) {
    if (i) out.Append(",");
    out.Append(names[i].c_str());
  }
}

// A name list of the stream form; false when the stream fails or the count is more than it can hold.
bool ReadNames(BitStream& s, Vector<SharedString>& out) {
  const u32 count = s.ReadVarUInt32();
  if (!s.m_allReadOk) return false;
  // Every name takes at least its zero byte, so a count past the remaining bytes cannot be real.
  if (count > (s.bitsUsed - s.readOffset) / 8) return false;
  // The count has been checked by now, which bounds the reservation by the data: 40 remaining bits
  // allow at most 5 names.
  out.Clear();
  out.Reserve(count);
  for (u32 i = 0; i < count; ++i) {
    SharedString name = s.ReadCStringToString();
    if (!s.m_allReadOk) return false;
    out.PushBack(name);
  }
  return true;
}

// Must mirror ReadNames: the count first, then each name with its terminator.
void WriteNames(BitStream& s, const Vector<SharedString>& names) {
  s.WriteVarUInt32(names.Size());
  for (const SharedString& n : names) {
    const StringView text(n.c_str());
    s.WriteCString(text.data(), text.size());
  }
}

// Names compare as interned strings; the set orders them by text.
struct NameLess {
  bool operator()(const SharedString& a, const SharedString& b) const { return std::strcmp(a.c_str(), b.c_str()) < 0; }
};

}  // namespace

// In "m1:g1;m2;m3:" only the first option survives: the second has no ":" and the third has no
// gameplays.
void MapOptionList::FromText(Vector<MapOption>& list, const DictValue& value) {
  list.Clear();
  const String text = Settings::ValueText(value);
  Vector<StringView> options;
  SplitString(text.View(), CharSet(";"), kSplitSkipEmpty | kSplitQuotes, options);
  for (StringView option : options) {
    Vector<StringView> halves;
    // Empty parts are kept here, unlike in the other splits. Otherwise ":m1:g1" would shrink to
    // two halves and pass as a valid option.
    SplitString(option, CharSet(":"), 0, halves);
    if (halves.Size() != 2) continue;
    MapOption o;
    SplitNames(halves[0], o.maps);
    SplitNames(halves[1], o.gameplays);
    if (o.maps.Empty() || o.gameplays.Empty()) continue;
    list.PushBack(static_cast<MapOption&&>(o));
  }
}

// An empty list becomes an empty text. An option lacking maps or gameplays is still written, but
// FromText drops it on the way back.
void MapOptionList::ToText(const Vector<MapOption>& list, DictValue& value) {
  String text;
  for (u32 i = 0; i < list.Size(); ++i) {
    if (i) text.Append(";");
    JoinNames(list[i].maps, text);
    text.Append(":");
    JoinNames(list[i].gameplays, text);
  }
  value.SetString(text.View());
}

bool MapOptionList::ReadBitStream(Vector<MapOption>& list, BitStream& s) {
  const u32 count = s.ReadVarUInt32();
  if (!s.m_allReadOk) return false;
  // Every option takes at least its two counts of nine bits.
  if (count > (s.bitsUsed - s.readOffset) / 18) return false;
  // Options are read into a local list and moved to the caller only after the last one succeeds,
  // so a failure halfway leaves the caller's list untouched.
  Vector<MapOption> read;
  read.Reserve(count);
  for (u32 i = 0; i < count; ++i) {
    MapOption& o = read.EmplaceBack();
    if (!ReadNames(s, o.maps) || !ReadNames(s, o.gameplays)) return false;
  }
  list = static_cast<Vector<MapOption>&&>(read);
  return true;
}

// Maps come before gameplays in each option, the order in which ReadBitStream takes them.
void MapOptionList::WriteBitStream(const Vector<MapOption>& list, BitStream& s) {
  s.WriteVarUInt32(list.Size());
  for (const MapOption& o : list) {
    WriteNames(s, o.maps);
    WriteNames(s, o.gameplays);
  }
}

void QueueGameplaySettings::ReadFromDict(const Dict& in) {
  queueName = Settings::ReadName(in, "queueName");
  queueRotationGroup = Settings::ReadName(in, "queueRotationGroup");
  rotationPeriod = Settings::ReadLong(in, "rotationPeriod");
  ReadMapRotations(in);
  Settings::ReadNameList(in, "botLists", botLists);
}

// The old rotations are cleared before the lookup, so a missing or malformed "mapRotations" leaves
// none, which Validate then reports.
void QueueGameplaySettings::ReadMapRotations(const Dict& in) {
  mapRotations.Clear();
  const DictValue* v = Settings::Find(in, "mapRotations");
  const DictArray* a = v ? v->AsArray() : nullptr;
  if (!a) return;
  mapRotations.Reserve(a->Count());
  // Every element is a rotation, one that gives no option too: the check reports it.
  for (const DictValue& e : *a) MapOptionList::FromText(mapRotations.EmplaceBack(), e);
}

void QueueRotationGroup::ReadFromDict(const Dict& in) {
  name = Settings::ReadName(in, "name");
  rotationInterval = Settings::ReadLong(in, "rotationInterval");
  seed = Settings::ReadLong(in, "seed");
}

void QueueRotationGroup::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "name", name);
  Settings::WriteInt(out, "rotationInterval", rotationInterval);
  Settings::WriteInt(out, "seed", seed);
}

void QueueRotationInfo::ReadFromDict(const Dict& in) {
  expireTime = Settings::ReadLong(in, "expireTime");
  // Stands in for a missing text, so that FromText still runs and clears options left from an
  // earlier read.
  static const DictValue none;
  const DictValue* text = Settings::Find(in, "mapOptionList");
  MapOptionList::FromText(mapOptionList, text ? *text : none);
  botList = Settings::ReadName(in, "botList");
}

void QueueRotationInfo::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "expireTime", expireTime);
  MapOptionList::ToText(mapOptionList, out.GetOrAdd(SharedStringKey("mapOptionList")));
  Settings::WriteName(out, "botList", botList);
}

// Looks only at the first settings with this queue name. Gameplays with setups 2, 2 give 2, while
// 2, 0 gives QTS_MIXED as soon as the second is seen.
i32 QueueRotationSettings::GetTeamSetup(const SharedString& queue) const {
  const QueueGameplaySettings* q = nullptr;
  for (const QueueGameplaySettings& s : queueGameplaySettings)
    if (s.queueName == queue) {
      q = &s;
      break;
    }
  if (!q) return QTS_MIXED;
  // No known gameplay seen yet. If it is still negative at the end, none was known and the result
  // is QTS_MIXED.
  i32 setup = -1;
  for (const Vector<MapOption>& rotation : q->mapRotations)
    for (const MapOption& option : rotation)
      for (const SharedString& g : option.gameplays) {
        const GameplayDefInfo* def = GameDefinitions::Get().FindGameplay(g);
        // An unknown gameplay has no say in the setup; Validate reports it separately.
        if (!def) continue;
        if (setup < 0)
          setup = def->teamSetup;
        else if (setup != def->teamSetup)
          return QTS_MIXED;
      }
  return setup < 0 ? QTS_MIXED : setup;
}

bool QueueRotationSettings::Validate(String& errors) const {
  const u32 before = errors.Length();
  const GameDefinitions& defs = GameDefinitions::Get();
  // Group names are all collected before the queues are walked, so a queue may refer to any group
  // in the list. A failed insert marks a duplicate.
  std::set<SharedString, NameLess> groups;
  for (const QueueRotationGroup& g : queueRotationGroups)
    if (!groups.insert(g.name).second) errors.AppendFormat("Duplicate rotation-group name '%s'.\n", g.name.c_str());
  std::set<SharedString, NameLess> queues;
  for (const QueueGameplaySettings& q : queueGameplaySettings) {
    const char* name = q.queueName.c_str();
    if (!queues.insert(q.queueName).second) errors.AppendFormat("Duplicate queue settings name '%s'.\n", name);
    const bool grouped = !q.queueRotationGroup.Empty();
    // A grouped PvE queue needs at least one bot list, since its group draws one for it.
    if (grouped && GetTeamSetup(q.queueName) == QTS_PVE && q.botLists.Empty())
      errors.AppendFormat("Empty botlist for '%s'.\n", name);
    // A group and a period of its own exclude each other.
    if (grouped && q.rotationPeriod != 0) errors.AppendFormat("Multiple rotations for '%s'.\n", name);
    // Without a period there is nothing to step through, so exactly one rotation is allowed. This
    // covers grouped queues too, as their period has to be 0.
    if (q.mapRotations.Empty())
      errors.AppendFormat("Empty map rotation for '%s'.\n", name);
    else if (q.rotationPeriod == 0 && q.mapRotations.Size() != 1)
      errors.AppendFormat("Multiple map rotation for '%s' without rotation period.\n", name);
    if (grouped && groups.find(q.queueRotationGroup) == groups.end())
      errors.AppendFormat("Invalid rotation-group for '%s'.\n", name);
    // An unknown queue is reported once here; the module comparison below is then skipped, and the
    // other checks still run.
    const QueueDefInfo* queue = defs.FindQueue(q.queueName);
    if (!queue) errors.AppendFormat("Invalid queue '%s'.\n", name);
    for (const Vector<MapOption>& rotation : q.mapRotations) {
      if (rotation.Empty()) errors.AppendFormat("Empty map rotation for '%s'.\n", name);
      for (const MapOption& option : rotation) {
        if (option.maps.Empty()) errors.AppendFormat("No maps in rotation for '%s'.\n", name);
        if (option.gameplays.Empty()) errors.AppendFormat("No gameplays in rotation for '%s'.\n", name);
        // Any map may meet any gameplay of its option, so each pair is checked: 2 maps and 3
        // gameplays make 6 checks.
        for (const SharedString& map : option.maps)
          for (const SharedString& gameplay : option.gameplays) {
            const GameplayDefInfo* def = defs.FindGameplay(gameplay);
            if (!def) errors.AppendFormat("%s: Invalid gameplay '%s'.\n", map.c_str(), gameplay.c_str());
            if (def && queue && def->gameModule != queue->gameModule)
              errors.AppendFormat("%s:%s: Inconsistent option 'game_module' with queue: '%s'.\n", map.c_str(),
                                  gameplay.c_str(), name);
            // The first record of the map that lists the gameplay decides.
            i32 state = MGS_UNKNOWN;
            // A record of the map that does not list the gameplay does not end the search. A pair
            // that no record lists is reported as not released.
            bool listed = false;
            for (u32 i = 0; i < defs.MapGameplayCount() && !listed; ++i)
              if (defs.MapGameplayAt(i).map == map) listed = defs.MapGameplayAt(i).StateOf(gameplay, state);
            if (!listed || state != MGS_RELEASED)
              errors.AppendFormat("%s:%s is not released for '%s'.\n", map.c_str(), gameplay.c_str(), name);
          }
      }
    }
  }
  return errors.Length() == before;
}

void QueueRotationSettings::WriteQueue(const QueueGameplaySettings& q, Dict& out) const {
  Settings::WriteName(out, "queueName", q.queueName);
  if (!q.queueRotationGroup.Empty()) Settings::WriteName(out, "queueRotationGroup", q.queueRotationGroup);
  // A period of 0 is normally left out, but with several rotations it is written, as that is the
  // combination Validate rejects.
  if (q.rotationPeriod != 0 || q.mapRotations.Size() > 1) Settings::WriteInt(out, "rotationPeriod", q.rotationPeriod);
  DictArray& rotations = Settings::WriteArray(out, "mapRotations", q.mapRotations.Size());
  for (const Vector<MapOption>& r : q.mapRotations) MapOptionList::ToText(r, rotations.Append());
  // A grouped PvE queue gets its (empty) list written, so that an editor sees where the bots go.
  if (!q.botLists.Empty() || (!q.queueRotationGroup.Empty() && GetTeamSetup(q.queueName) == QTS_PVE))
    Settings::WriteNameList(out, "botLists", q.botLists);
}

void QueueRotationSettings::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "queueGameplaySettings", queueGameplaySettings);
  Settings::ReadRecordList(in, "queueRotationGroups", queueRotationGroups);
}

void QueueRotationSettings::WriteToDict(Dict& out) const {
  // WriteQueue is a member because GetTeamSetup looks the queue up by name in these settings,
  // hence the captured this.
  Settings::WriteRecordList(out, "queueGameplaySettings", queueGameplaySettings,
                            [this](const QueueGameplaySettings& q, Dict& o) { WriteQueue(q, o); });
  Settings::WriteRecordList(out, "queueRotationGroups", queueRotationGroups);
}
