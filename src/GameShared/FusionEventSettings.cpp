/*
 * Reads, writes, checks and answers lookups for three sets of fusion settings: erase events, which
 * pick items by filters; fusion events, which change what fusing an item takes; and collection
 * fusion, with defaults that events can override. The events are timed through the live weekend
 * events that name them, so the lookups take the current time in milliseconds and go through
 * WeekendEventSchedule. Item facts come from GameDefinitions, which must be filled before the
 * lookups and checks, and also before erase events are read or written, since subtype names are
 * turned into bits and back.
 */
#include "GameShared/FusionEventSettings.h"

#include "Core/Base/Log.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"
#include "GameShared/WeekendEventSchedule.h"

namespace {

// Subtype 3 gives the value 8. The remainder keeps the shift below 64, as a larger one is
// undefined in C++; numbers 64 apart therefore share a bit.
u64 SubtypeBit(i32 subtype) { return u64(1) << (u32(subtype) % 64); }

// The first weekend event naming this fusion event, or null.
const WeekendEvent* WeekendOf(const SharedString& fusionEvent) {
  for (const WeekendEvent& w : WeekendEventSchedule::LiveEvents())
    if (w.fusion_event == fusionEvent) return &w;
  return nullptr;
}

// The filters of b accept the items that a's list names.
bool ListAccepted(const FusionEraseEventEntry& a, const FusionEraseEventEntry& b) {
  // One accepted item is enough for true. An empty list gives false, and names without a
  // definition are passed over here because Check reports them.
  for (const SharedString& x : a.defs) {
    const ItemDefInfo* item = GameDefinitions::Get().FindItem(x);
    if (!item) continue;
    const bool filters = (b.subtypeMask == 0 || (b.subtypeMask & SubtypeBit(item->subtype)) != 0) &&
                         (b.rarity == kAnyRarity || b.rarity == item->rarity);
    // The list of b is compared with the base definition, so a variant named by a meets its base
    // named by b.
    if (filters && (b.defs.Empty() || Settings::Contains(b.defs, item->baseDef))) return true;
  }
  return false;
}

void ReadSubtype(FusionEraseEventEntry& e, const DictValue& v) {
  const String name = Settings::ValueText(v);
  if (name.Length() == 0) {
    CORE_LOG(LOG_ERROR, "FusionEraseEvent::ReadFromDict: Subtype name is empty");
    return;
  }
  const i32 index = GameDefinitions::Get().SubtypeIndex(name.View());
  // Index 0 is refused along with negative results, so a name has to give a positive subtype
  // number.
  if (index <= 0) {
    CORE_LOG(LOG_ERROR, "FusionEraseEvent::ReadFromDict: Invalid subtype name: '%s'", name.c_str());
    return;
  }
  // Several names widen the filter: subtypes 2 and 5 give 4 + 32 = 36.
  e.subtypeMask |= SubtypeBit(index);
}

}  // namespace

// ---- erase events

bool FusionEraseEventEntry::Accepts(const ItemDefInfo& item) const {
  // A filter that is not set (mask 0, kAnyRarity, empty list) lets every item pass, and those that
  // are set must all hold. The list is compared with the item's base definition, so naming the
  // base covers its variants.
  return (subtypeMask == 0 || (subtypeMask & SubtypeBit(item.subtype)) != 0) &&
         (rarity == kAnyRarity || rarity == item.rarity) && (defs.Empty() || Settings::Contains(defs, item.baseDef));
}

bool FusionEraseEventEntry::Check(String& errors) const {
  // The result depends on whether the text grew during this call, so messages already in the
  // string from other entries do not count against this one.
  const u32 before = errors.Length();
  const GameDefinitions& defsView = GameDefinitions::Get();
  // kAnyRarity is both the value for no filter and the upper end of the valid range.
  if (rarity < 0 || rarity > kAnyRarity)
    errors.AppendFormat("Invalid filters: Fusion entry has invalid rarity value: %i \n", rarity);
  // Each listed item must agree with the entry's rarity and subtype filters, because Accepts asks
  // for all the filters at once.
  for (const SharedString& d : defs) {
    const ItemDefInfo* item = defsView.FindItem(d);
    if (!item) {
      errors.AppendFormat("Invalid filters: def '%s' does not exist \n", d.c_str());
      continue;
    }
    if (rarity != kAnyRarity && rarity != item->rarity)
      errors.AppendFormat("Invalid filters: item '%s' is not of a required rarity '%s' \n", d.c_str(),
                          ItemRarityName(rarity));
    if (subtypeMask != 0 && (subtypeMask & SubtypeBit(item->subtype)) == 0)
      errors.AppendFormat("Invalid filters: item '%s' of subtype '%s' does not pass subtype filter \n", d.c_str(),
                          defsView.SubtypeName(item->subtype));
  }
  // The token is looked up twice, as an item and as a fusion token definition, so one wrong name
  // can add both messages.
  if (!defsView.FindItem(fusionToken))
    errors.AppendFormat("Fusion token '%s' has invalid or empty name \n", fusionToken.c_str());
  if (!defsView.HasDef(DefKind::FusionToken, fusionToken))
    errors.AppendFormat("Invalid filters: '%s' is not a fusion token def \n", fusionToken.c_str());
  return errors.Length() == before;
}

bool FusionEraseEventEntry::Overlaps(const FusionEraseEventEntry& a, const FusionEraseEventEntry& b) {
  // Rarity can rule out an overlap only when both entries set it; an entry without a rarity filter
  // meets every rarity.
  if (a.rarity != kAnyRarity && b.rarity != kAnyRarity && a.rarity != b.rarity) return false;
  // Masks 4 and 36 share a bit and go on to the lists, while 4 and 32 share none and end here.
  if (a.subtypeMask != 0 && b.subtypeMask != 0 && (a.subtypeMask & b.subtypeMask) == 0) return false;
  // Asked both ways round, because ListAccepted walks only the list of its first argument and one
  // of the two entries may have no list.
  if (ListAccepted(a, b) || ListAccepted(b, a)) return true;
  // With no list on either side there is no item to try, so compatible rarity and subtype filters
  // count as an overlap by themselves.
  return a.defs.Empty() && b.defs.Empty();
}

// Subtype bits and item names are added to those the entry already holds, so it has to be a fresh
// entry for the result to match the input.
void FusionEraseEventEntry::ReadFromDict(const Dict& in) {
  rarity = Settings::ReadInt(in, "rarity", kAnyRarity);
  fusionTokenCount = Settings::ReadInt(in, "fusionTokenCount");
  if (Settings::Find(in, "fusionToken")) fusionToken = Settings::ReadName(in, "fusionToken");
  // Takes either a single name or an array of names; WriteToDict writes the array form in both
  // cases.
  if (const DictValue* v = Settings::Find(in, "subtype")) {
    if (const DictArray* names = v->AsArray())
      for (const DictValue& n : *names) ReadSubtype(*this, n);
    else
      ReadSubtype(*this, *v);
  }
  // Has the same two forms as the subtype, except that an explicit null counts as no name.
  if (const DictValue* v = Settings::Find(in, "def")) {
    if (const DictArray* names = v->AsArray()) {
      for (const DictValue& n : *names) defs.PushBack(SharedString(Settings::ValueText(n).c_str()));
    } else if (!v->IsNull()) {
      defs.PushBack(SharedString(Settings::ValueText(*v).c_str()));
    }
  }
}

void FusionEraseEventEntry::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "rarity", rarity);
  DictArray& subtypes = Settings::WriteArray(out, "subtype", 0);
  // Goes from the lowest bit up, so the names come out by subtype number whatever their order in
  // the input: mask 36 writes the names of subtypes 2 and 5.
  for (u32 bit = 0; bit < 64; ++bit)
    if (subtypeMask & (u64(1) << bit)) subtypes.Append().SetString(GameDefinitions::Get().SubtypeName(i32(bit)));
  Settings::WriteNameList(out, "def", defs);
  Settings::WriteInt(out, "fusionTokenCount", fusionTokenCount);
  Settings::WriteName(out, "fusionToken", fusionToken);
}

// Compares filters only, each entry of one event with each of the other; whether the events run at
// the same time is not looked at.
bool FusionEraseEvent::Overlaps(const FusionEraseEvent& a, const FusionEraseEvent& b) {
  for (const FusionEraseEventEntry& x : a.entries)
    for (const FusionEraseEventEntry& y : b.entries)
      if (FusionEraseEventEntry::Overlaps(x, y)) return true;
  return false;
}

const FusionEraseEventEntry* FusionEraseEventContainer::FindEntry(const ItemRef& item, i64 nowMs) const {
  const GameDefinitions& defs = GameDefinitions::Get();
  // Without a qualifier there is nothing to ask the fusion preset about, so such an item gets no
  // entry.
  if (item.name.Empty() || item.qualifier.Empty()) return nullptr;
  const ItemDefInfo* def = defs.FindItem(item.name);
  if (!def || !defs.FusionPresetHas(def->fusionPreset, nullptr) ||
      !defs.FusionPresetHas(def->fusionPreset, &item.qualifier))
    return nullptr;
  // Weekend events are tried in schedule order. If the erase event of a running one has no entry
  // that accepts the item, the next running one gets its turn.
  for (const WeekendEvent& w : WeekendEventSchedule::LiveEvents()) {
    // An empty name is skipped, as it would otherwise match an erase event that has no name.
    if (!w.RunsAt(nowMs) || w.fusion_erase_event.Empty()) continue;
    for (const FusionEraseEvent& e : events) {
      if (e.event != w.fusion_erase_event) continue;
      // The first accepting entry wins, so the order of entries matters wherever their filters
      // overlap; Validate reports such overlaps.
      for (const FusionEraseEventEntry& entry : e.entries)
        if (entry.Accepts(*def)) return &entry;
      break;  // only the first event of that name
    }
  }
  return nullptr;
}

bool FusionEraseEventContainer::Validate(String& errors) const {
  bool ok = true;
  for (const FusionEraseEvent& e : events) {
    if (e.event.Empty()) {
      errors.Append("Event name is empty \n");
      ok = false;
    }
    // Check stands before the && so that it runs for every entry; the other way round, the first
    // failure would silence the messages of later entries.
    for (const FusionEraseEventEntry& entry : e.entries) ok = entry.Check(errors) && ok;
    // Starting b after a compares each pair once and no entry with itself: three entries give the
    // pairs 0-1, 0-2 and 1-2.
    for (u32 a = 0; a < e.entries.Size(); ++a)
      for (u32 b = a + 1; b < e.entries.Size(); ++b)
        if (FusionEraseEventEntry::Overlaps(e.entries[a], e.entries[b])) {
          errors.AppendFormat("Event '%s' has entries with overlapping filters \n", e.event.c_str());
          ok = false;
        }
  }
  return ok;
}

void FusionEraseEventContainer::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "events", events, [](FusionEraseEvent& e, const Dict& o) {
    e.event = Settings::ReadName(o, "event");
    Settings::ReadRecordList(o, "entries", e.entries);
  });
}

void FusionEraseEventContainer::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "events", events, [](const FusionEraseEvent& e, Dict& o) {
    Settings::WriteName(o, "event", e.event);
    Settings::WriteRecordList(o, "entries", e.entries);
  });
}

// ---- fusion events

FuseCost FusionEventConfig::GetFuseItems(const ItemRef& item, i64 nowMs) const {
  const GameDefinitions& defs = GameDefinitions::Get();
  const ItemDefInfo* def = defs.FindItem(item.name);
  // Entries name base definitions, so a variant is looked up by its base; an item without a
  // definition is looked up by its own name.
  const SharedString base = def ? def->baseDef : item.name;
  for (const FusionEvent& e : fusionEvents) {
    // One live weekend event that names this event and covers nowMs is enough to make it run.
    bool running = false;
    for (const WeekendEvent& w : WeekendEventSchedule::LiveEvents())
      running = running || (w.fusion_event == e.event && w.RunsAt(nowMs));
    if (!running) continue;
    // The first running event with an entry for the item decides, even if its list is empty; an
    // event without such an entry lets the search go on.
    for (const FusionEventEntry& entry : e.entries)
      if (entry.def == base) return FuseCost{e.event, entry.fuseItems};
  }
  FuseCost cost;
  // The default cost is further copies of the item's own base. The item being fused counts as one
  // of the total, so a FusionItemCount of 3 asks for 2 more.
  cost.items.PushBack({base, defs.FusionItemCount() - 1});
  return cost;
}

bool FusionEventConfig::Validate(String& errors) const {
  const GameDefinitions& defs = GameDefinitions::Get();
  bool ok = true;
  // A macro, not a lambda: the compiler checks each message's format against its arguments.
#define FAIL(...)                     \
  do {                                \
    errors.AppendFormat(__VA_ARGS__); \
    ok = false;                       \
  } while (0)
  for (u32 i = 0; i < fusionEvents.Size(); ++i) {
    const FusionEvent& e = fusionEvents[i];
    const char* name = e.event.c_str();
    if (e.event.Empty()) FAIL("Fusion event name can't be empty string.\n");
    // Looks only at earlier events, so a repeated name is reported from its second use on, and the
    // break limits each repeat to one message.
    for (u32 k = 0; k < i; ++k)
      if (fusionEvents[k].event == e.event) {
        FAIL("Multiple fusion events with name: `%s`.\n", name);
        break;
      }
    // Null when no live weekend event names this event; the overlap check further down is then
    // skipped, as there is no schedule to compare.
    const WeekendEvent* w = WeekendOf(e.event);
    for (u32 n = 0; n < e.entries.Size(); ++n) {
      const FusionEventEntry& entry = e.entries[n];
      if (!entry.fuseItems.Empty()) {
        // Starts at 1 for the item itself: counts 4 and 6 make 11 and pass, counts 5 and 6 make 12
        // and fail.
        u32 total = 1;
        for (const FusionItemCount& f : entry.fuseItems) {
          // Reported, but a zero alone does not refuse the settings.
          if (f.count == 0) errors.AppendFormat("Item `%s` has count == 0 in event `%s`.\n", f.def.c_str(), name);
          // The sum is unsigned, so a lone count of -1 wraps the total to 0, which is why the test
          // below looks for 0 although the sum starts at 1.
          total += u32(f.count);
        }
        // The item itself counts too, so a total of 11 still passes although the message names 10.
        if (total == 0 || total > 11)
          FAIL("Fusion item count must be: %d <= count <= %d. Item `%s` in event `%s` has %d items.\n", 1, 10,
               entry.def.c_str(), name, i32(total));
      }
      const ItemDefInfo* item = defs.FindItem(entry.def);
      if (!item) {
        FAIL("Fusion event: `%s` contains item with invalid def `%s`.\n", name, entry.def.c_str());
      } else {
        // GetFuseItems compares entries with the base definition of the item, so an entry naming a
        // variant would not be found for that variant.
        if (item->baseDef != entry.def)
          FAIL("Fusion event: `%s` contains item with def `%s` that is not a base def.\n", name, entry.def.c_str());
        if (item->fusionPreset.Empty())
          FAIL("Fusion event `%s` contains not fusable item: `%s`.\n", name, entry.def.c_str());
      }
      // The items to be used up must be base definitions too, as in the default cost that
      // GetFuseItems builds.
      for (const FusionItemCount& f : entry.fuseItems) {
        const ItemDefInfo* fi = defs.FindItem(f.def);
        if (!fi)
          FAIL("Fusion event: `%s` contains item with invalid def `%s`.\n", name, f.def.c_str());
        else if (fi->baseDef != f.def)
          FAIL("Fusion event: `%s` contains item with def `%s` that is not a base def.\n", name, f.def.c_str());
      }
      // GetFuseItems stops at the first entry for an item, so a second entry for the same
      // definition would have no effect.
      for (u32 m = 0; m < n; ++m)
        if (e.entries[m].def == entry.def) {
          FAIL("Fusion event `%s` contains multiple actions for item: `%s`.\n", name, entry.def.c_str());
          break;
        }
      if (!w) continue;
      // Starting at i + 1 reports each pair of events once, from the earlier one. Two events may
      // redefine the same item as long as the weekend events that name them do not overlap.
      for (u32 j = i + 1; j < fusionEvents.Size(); ++j) {
        const WeekendEvent* v = WeekendOf(fusionEvents[j].event);
        if (!v || !v->Overlaps(*w)) continue;
        for (const FusionEventEntry& other : fusionEvents[j].entries)
          if (other.def == entry.def) {
            FAIL("Fusion event `%s` overlaps with event `%s` but they both redefine fusion for def: `%s`.\n", name,
                 fusionEvents[j].event.c_str(), entry.def.c_str());
            // One message per item and pair of events is enough, even if the other event lists the
            // item more than once.
            break;
          }
      }
    }
  }
  return ok;
#undef FAIL
}

// Reads three nested lists: events, the entries of each event, and the items each entry asks for.
// WriteToDict uses the same keys and nesting, so the two have to change together.
void FusionEventConfig::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "fusionEvents", fusionEvents, [](FusionEvent& e, const Dict& o) {
    e.event = Settings::ReadName(o, "event");
    Settings::ReadRecordList(o, "entries", e.entries, [](FusionEventEntry& entry, const Dict& eo) {
      entry.def = Settings::ReadName(eo, "def");
      Settings::ReadRecordList(eo, "fuseItems", entry.fuseItems, [](FusionItemCount& f, const Dict& fo) {
        f.def = Settings::ReadName(fo, "def");
        f.count = Settings::ReadInt(fo, "count");
      });
    });
  });
}

void FusionEventConfig::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "fusionEvents", fusionEvents, [](const FusionEvent& e, Dict& o) {
    Settings::WriteName(o, "event", e.event);
    Settings::WriteRecordList(o, "entries", e.entries, [](const FusionEventEntry& entry, Dict& eo) {
      Settings::WriteName(eo, "def", entry.def);
      Settings::WriteRecordList(eo, "fuseItems", entry.fuseItems, [](const FusionItemCount& f, Dict& fo) {
        Settings::WriteName(fo, "def", f.def);
        Settings::WriteInt(fo, "count", f.count);
      });
    });
  });
}

// ---- collection fusion

namespace {

// The position of a name is the kind that GetCollectionKind returns, so the order matters. The
// loop there runs to a literal 3, which has to follow the length of this array.
const char* const kCollectionNames[] = {"dye_collection01_OBT", "decorum_collection01_OBT", "decal_collection01_OBT"};

// The first weekend event that turns this collection fusion event on, or null.
const WeekendEvent* WeekendOfCollectionEvent(const SharedString& event) {
  // A weekend event may leave its collection event empty, and an unnamed event would otherwise
  // match it.
  if (event.Empty()) return nullptr;
  for (const WeekendEvent& w : WeekendEventSchedule::LiveEvents())
    if (w.collection_fusion_event == event) return &w;
  return nullptr;
}

// Shared by the defaults and the event data, so both are held to the same rules; it only adds
// text, and the caller judges by the length of the text.
void CheckCollectionSettings(const CollectionSettings& s, String& errors) {
  if (s.collection.Empty()) errors.Append("Collection name can't be empty string.\n");
  if (s.lootTable.Empty()) errors.Append("Loot table name can't be empty string.\n");
  // Runs for an empty name as well, so one missing loot table name can add two messages.
  if (!GameDefinitions::Get().HasDef(DefKind::FusionLootTable, s.lootTable))
    errors.AppendFormat("Collection `%s` contains invalid loot table `%s`.\n", s.collection.c_str(),
                        s.lootTable.c_str());
  if (s.cost.IsZero()) errors.Append("Fusion cost cannot be zero.\n");
}

}  // namespace

// Compares the text exactly; a name outside the list gives kCollectionNone, which Validate refuses
// for the defaults.
i32 GetCollectionKind(const SharedString& name) {
  for (i32 i = 0; i < 3; ++i)
    if (StringView(name.c_str()) == StringView(kCollectionNames[i])) return i;
  return kCollectionNone;
}

void FusionCost::ReadFromDict(const Dict& in) {
  counts[0] = Settings::ReadInt(in, "money");
  // Slot 0 is money and slot r + 1 holds resource r, so resource 2 is in counts[3]. The loop ends
  // one short of kCount because of that shift.
  for (u32 r = 0; r + 1 < kCount; ++r) counts[r + 1] = Settings::ReadInt(in, ResourceTypeName(r));
}

void FusionCost::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "money", counts[0]);
  // Money is written even when it is zero, a resource only when its count is positive.
  for (u32 r = 0; r + 1 < kCount; ++r)
    if (counts[r + 1] > 0) Settings::WriteInt(out, ResourceTypeName(r), counts[r + 1]);
}

bool FusionCost::IsZero() const {
  // A negative count is treated like none: a cost of -5 money and nothing else is zero, and
  // CheckCollectionSettings refuses it.
  for (i32 c : counts)
    if (c > 0) return false;
  return true;
}

void CollectionSettings::ReadFromDict(const Dict& in) {
  collection = Settings::ReadName(in, "collection");
  lootTable = Settings::ReadName(in, "lootTable");
  cost = FusionCost();
  cost.ReadFromDict(Settings::Nested(in, "cost"));
}

void CollectionSettings::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "collection", collection);
  Settings::WriteName(out, "lootTable", lootTable);
  cost.WriteToDict(Settings::WriteNested(out, "cost"));
}

const CollectionFusionEvent* CollectionFusionEventConfig::FindEvent(const SharedString& event) const {
  for (const CollectionFusionEvent& e : collectionFusionEvent)
    if (e.event == event) return &e;
  return nullptr;
}

const CollectionSettings* CollectionFusionEventConfig::FindCollectionSettings(const SharedString& collection,
                                                                              i64 nowMs) const {
  // A running event takes precedence over the defaults, and the first one in schedule order whose
  // data names the collection wins.
  for (const WeekendEvent& w : WeekendEventSchedule::LiveEvents()) {
    if (!w.RunsAt(nowMs) || w.collection_fusion_event.Empty()) continue;
    const CollectionFusionEvent* e = FindEvent(w.collection_fusion_event);
    if (e && e->data.collection == collection) return &e->data;
  }
  // The loop has no early exit, so the last default of that name would win; Validate refuses
  // repeated names, which leaves at most one in valid settings. Null when there is none.
  const CollectionSettings* found = nullptr;
  for (const CollectionSettings& s : defaultCollectionData)
    if (s.collection == collection) found = &s;
  return found;
}

bool CollectionFusionEventConfig::Validate(String& errors) const {
  // As in the erase entry check, the settings pass when this call added no text, whatever the
  // string held before.
  const u32 before = errors.Length();
  for (u32 i = 0; i < kDefaults; ++i) {
    const CollectionSettings& s = defaultCollectionData[i];
    CheckCollectionSettings(s, errors);
    // Only the defaults must use one of the known collection names; event data is not tested for
    // this.
    if (GetCollectionKind(s.collection) == kCollectionNone)
      errors.AppendFormat("Collection names `%s` do not match enum.\n", s.collection.c_str());
    for (u32 k = 0; k < i; ++k)
      if (defaultCollectionData[k].collection == s.collection) {
        errors.AppendFormat("Collections must be unique by default, multiple collection with name: `%s`.\n",
                            s.collection.c_str());
        break;
      }
  }
  for (u32 i = 0; i < collectionFusionEvent.Size(); ++i) {
    const CollectionFusionEvent& e = collectionFusionEvent[i];
    if (e.event.Empty()) errors.Append("Collection fusion event name can't be empty string.\n");
    for (u32 k = 0; k < i; ++k)
      if (collectionFusionEvent[k].event == e.event) {
        errors.AppendFormat("Multiple collection fusion events with name: `%s`.\n", e.event.c_str());
        break;
      }
    CheckCollectionSettings(e.data, errors);
    const WeekendEvent* w = WeekendOfCollectionEvent(e.event);
    if (!w) continue;
    for (u32 j = i + 1; j < collectionFusionEvent.Size(); ++j) {
      const CollectionFusionEvent& f = collectionFusionEvent[j];
      const WeekendEvent* v = WeekendOfCollectionEvent(f.event);
      // Overlapping in time is allowed by itself. It is refused when both events set the same
      // collection, because FindCollectionSettings would use only the first of them.
      if (v && v->Overlaps(*w) && f.data.collection == e.data.collection)
        errors.AppendFormat("Events %s and %s overlap and both contain entry with collection: `%s` \n", e.event.c_str(),
                            f.event.c_str(), e.data.collection.c_str());
    }
  }
  return errors.Length() == before;
}

void CollectionFusionEventConfig::ReadFromDict(const Dict& in) {
  static const Dict empty;
  const DictValue* v = Settings::Find(in, "defaultCollectionData");
  const DictArray* defaults = v ? v->AsArray() : nullptr;
  for (u32 i = 0; i < kDefaults; ++i) {
    // Resets the slot before looking at the input, so a missing or short array leaves plain
    // default settings and nothing from an earlier read.
    defaultCollectionData[i] = CollectionSettings();
    if (!defaults || i >= defaults->Count()) continue;
    const Dict* o = (*defaults)[i].AsDict();
    defaultCollectionData[i].ReadFromDict(o ? *o : empty);
  }
  Settings::ReadRecordList(in, "collectionFusionEvent", collectionFusionEvent,
                           [](CollectionFusionEvent& e, const Dict& o) {
                             e.event = Settings::ReadName(o, "event");
                             e.data.ReadFromDict(Settings::Nested(o, "data"));
                           });
}

void CollectionFusionEventConfig::WriteToDict(Dict& out) const {
  // Writes every slot in order, even an unset one, because ReadFromDict assigns the elements to
  // slots by position.
  DictArray& defaults = Settings::WriteArray(out, "defaultCollectionData", kDefaults);
  for (const CollectionSettings& s : defaultCollectionData) s.WriteToDict(defaults.Append().MakeDict());
  Settings::WriteRecordList(out, "collectionFusionEvent", collectionFusionEvent,
                            [](const CollectionFusionEvent& e, Dict& o) {
                              Settings::WriteName(o, "event", e.event);
                              e.data.WriteToDict(Settings::WriteNested(o, "data"));
                            });
}
