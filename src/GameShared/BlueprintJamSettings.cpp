/*
 * Reads, checks and writes the blueprint jams, and answers which jam takes entries, which are
 * final, which rewards start at a place and whether a design may enter. Reading turns the file's
 * one-based reward places into zero-based ones and sorts the rewards, which GetRewardsFromPlace
 * relies on. Validate runs CheckJam on each jam against the whole list, since names and phases
 * must not clash between jams; the queries do not repeat those checks. Part and subtype rules are
 * resolved through GameDefinitions, both when validating and when judging a design.
 */
#include "GameShared/BlueprintJamSettings.h"

#include <algorithm>

#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"

namespace {

// The index is the bit number in allowedBlueprintTypes: Car is 1, Leviathan 2 and Helicopter 4.
// Reordering the names would change the meaning of the settings, and a new one also needs the
// loops over 3 widened.
const char* const kTypeNames[] = {"Car", "Leviathan", "Helicopter"};

void ReadSubtypes(const Dict& d, const char* key, Vector<StaticString64_t>& out) {
  Vector<String> texts;
  Settings::ReadTextList(d, key, texts);
  out.Clear();
  for (const String& t : texts) out.PushBack(StaticString64_t(t.View()));
}

void WriteSubtypes(Dict& d, const char* key, const Vector<StaticString64_t>& list) {
  DictArray& array = Settings::WriteArray(d, key, list.Size());
  for (const StaticString64_t& s : list) array.Append().SetString(s.c_str());
}

bool DefaultNameTagAllows(StringView tag) {
  for (u32 i = 0; i < tag.len; ++i) {
    const u8 c = u8(tag[i]);
    // Only ASCII is filtered; bytes from 0x80 up pass, so letters of other scripts in UTF-8 are
    // accepted without being examined.
    if (c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

u32 Utf8Length(StringView s) {
  u32 n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes, that is, one per code point: the two
  // bytes C3 A9 count as 1.
  for (u32 i = 0; i < s.len; ++i) n += (u8(s[i]) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Index 0 is refused along with unknown names, because IsDesignAllowed falls back to 0 for a name
// it cannot find.
bool ValidSubtype(const StaticString64_t& s) { return GameDefinitions::Get().SubtypeIndex(s.View()) > 0; }

bool ListedSubtype(const Vector<StaticString64_t>& list, const StaticString64_t& s) {
  for (const StaticString64_t& x : list)
    if (x.View() == s.View()) return true;
  return false;
}

// The tests form one chain, so a part gets at most one message, and the later tests can rely on
// the item existing and being a base definition.
void CheckPart(const SharedString& part, const BlueprintJamDesc& jam, bool restricted, String& errors) {
  const GameDefinitions& defs = GameDefinitions::Get();
  const char* name = jam.name.c_str();
  const ItemDefInfo* item = defs.FindItem(part);
  if (!item) {
    errors.AppendFormat(restricted ? "have invalid restricted part %s in jams '%s'.\n"
                                   : "have invalid required part %s in jams '%s'.\n",
                        part.c_str(), name);
  } else if (item->baseDef != part) {
    // Designs are matched by the baseDef of their items, so a variant's name in either list would
    // not match the way its writer expects; the message gives the base name to use.
    errors.AppendFormat(restricted
                            ? "restricted parts must contain only base def names (%s instead of %s) in jams '%s'.\n"
                            : "required parts must contain only base def names (%s instead of %s) in jams '%s'.\n",
                        item->baseDef.c_str(), part.c_str(), name);
  } else if (restricted && Settings::Contains(jam.requiredParts, part)) {
    // Tested only in the restricted pass, so a part in both lists is reported once and not again
    // from the required list.
    errors.AppendFormat("have part %s as restricted and required in jams '%s'.\n", part.c_str(), name);
  } else if (!defs.CanAcquire(part)) {
    errors.AppendFormat(restricted ? "Restricted part '%s' is not available in jam '%s'.\n"
                                   : "Required part '%s' is not available in jam '%s'.\n",
                        part.c_str(), name);
  }
}

void CheckJam(const BlueprintJamSettings& all, u32 i, String& errors) {
  const BlueprintJamDesc& j = all.jams[i];
  const char* name = j.name.c_str();
  if (j.submissionStartTime < 0) errors.AppendFormat("invalid submissionStartTime for '%s'.\n", name);
  // Both gaps must be strictly positive, so a phase of zero length is refused: times 100, 200, 200
  // fail.
  if (j.submissionStartTime >= j.votingStartTime || j.votingStartTime >= j.finalizationTime)
    errors.AppendFormat(
        "submissionStartTime must be less than votingStartTime and votingStartTime must be less than "
        "finalizationTime for '%s'.\n",
        name);
  if (j.minDislikesFilter < 0) errors.AppendFormat("invalid minDislikesFilter for '%s'.\n", name);
  if (j.maxViewsPerVoteFilter < 0) errors.AppendFormat("invalid maxViewsPerVoteFilter for '%s'.\n", name);
  if (j.desc.Empty()) errors.AppendFormat("empty description for '%s'.\n", name);
  if (j.shortDesc.Empty()) errors.AppendFormat("empty short description for '%s'.\n", name);
  if (j.allowedBlueprintTypes == 0) errors.AppendFormat("empty allowedBlueprintTypes for '%s'.\n", name);
  // An installed rule replaces the default one entirely; the length check below applies with
  // either.
  const auto allows =
      BlueprintJamSettings::s_nameTagAllows ? BlueprintJamSettings::s_nameTagAllows : DefaultNameTagAllows;
  if (!allows(j.designNameTag.View())) errors.AppendFormat("forbiden designNameTag symbols for '%s'.\n", name);
  const u32 length = Utf8Length(j.designNameTag.View());
  // The limits count code points, not bytes, so four two-byte letters still fit.
  if (length < 2 || length > 4)
    errors.AppendFormat("incorrect designNameTag length (must be between %u and %u) for '%s'.\n", 2u, 4u, name);
  for (u32 r = 0; r < j.rewards.Size(); ++r) {
    const BlueprintJamReward& reward = j.rewards[r];
    // A place of 0 in the file was stored as the largest u32. It must be caught before the upper
    // limit, which it would exceed as well. Zero-based 99, the file's 100, is the last place
    // accepted.
    if (reward.place == u32(-1))
      errors.AppendFormat("minimum reward place must be '1', current is '%u' in jam '%s'.\n", 0u, name);
    else if (reward.place >= kJamMaxPlace)
      errors.AppendFormat("reward '%u' has too high place '%u' in jam '%s' (max allowed place is '%u').\n", r,
                          reward.place + 1, name, kJamMaxPlace);
    // Stops at the next reward with the same place, so three rewards sharing a place give two
    // messages, not three.
    for (u32 o = r + 1; o < j.rewards.Size(); ++o)
      if (j.rewards[o].place == reward.place) {
        errors.AppendFormat("reward place collisions in jam '%s' for place '%u'.\n", name, reward.place);
        break;
      }
    StaticString32_t context;
    context.Format("Jam.Reward[%d]", i32(r));
    GameDefinitions::Get().CheckReward(reward.content, context.c_str(), errors);
  }
  u32 collisions = 0;
  for (u32 k = 0; k < all.jams.Size(); ++k) {
    if (k == i) continue;
    const BlueprintJamDesc& o = all.jams[k];
    if (o.name == j.name) errors.AppendFormat("same name '%s' for jams at indices '%u' and '%u'.\n", name, i, k);
    // Only like phases are compared: one jam may take entries while another is being voted on.
    // Jams with times 100, 200, 300 and 210, 310, 400 pass. The bounds are inclusive, so a
    // submission phase that starts at the instant another one ends counts as a collision.
    const bool submission = j.submissionStartTime <= o.votingStartTime && o.submissionStartTime <= j.votingStartTime;
    const bool voting = j.votingStartTime <= o.finalizationTime && o.votingStartTime <= j.finalizationTime;
    if (submission || voting) {
      // The test is symmetric and each jam is compared with all others, so validating the list
      // reports a colliding pair twice, once from each side.
      errors.AppendFormat("time collisions in jams '%s' and '%s'.\n", name, o.name.c_str());
      ++collisions;
    }
  }
  if (collisions > 1) errors.AppendFormat("more than 1 times collisions with jam '%s'.\n", name);
  for (const StaticString64_t& s : j.requiredSubtypes)
    if (!ValidSubtype(s)) errors.AppendFormat("Invalid required subtype '%s' in jam '%s'.\n", s.c_str(), name);
  for (const StaticString64_t& s : j.restrictedSubtypes) {
    if (!ValidSubtype(s))
      errors.AppendFormat("Invalid restricted subtype '%s' in jam '%s'.\n", s.c_str(), name);
    else if (ListedSubtype(j.requiredSubtypes, s))
      errors.AppendFormat("have subtype %s as restricted and required in jams '%s'.\n", s.c_str(), name);
  }
  for (const SharedString& p : j.restrictedParts) CheckPart(p, j, true, errors);
  for (const SharedString& p : j.requiredParts) CheckPart(p, j, false, errors);
}

}  // namespace

void BlueprintJamReward::ReadFromDict(const Dict& in) {
  // The cast makes a file place of 0 wrap to the largest u32, which sorts last and which CheckJam
  // recognises.
  place = u32(Settings::ReadInt(in, "place") - 1);
  SOCodec<RewardDesc>::FromDict(content, in, "content");
}

// Needs rewards sorted by place, as ReadFromDict leaves them; code that fills the list itself must
// sort it. With places 0, 1 and 4, asking from 2 gives a run of one, starting at place 4. The run
// points into rewards and goes stale when that list changes.
BlueprintJamDesc::RewardRun BlueprintJamDesc::GetRewardsFromPlace(u32 from) const {
  for (u32 i = 0; i < rewards.Size(); ++i)
    if (rewards[i].place >= from) return {&rewards[i], rewards.Size() - i};
  return {};
}

bool BlueprintJamDesc::IsPartRestricted(const ItemRef& item) const {
  const GameDefinitions& defs = GameDefinitions::Get();
  const ItemDefInfo* def = defs.FindItem(item.name);
  // An item without a definition counts as restricted, so a design holding one is refused. The
  // lookup uses the base definition, so restricting a part covers its variants too.
  if (!def || Settings::Contains(restrictedParts, def->baseDef)) return true;
  const StringView subtype(defs.SubtypeName(def->subtype));
  for (const StaticString64_t& s : restrictedSubtypes)
    if (s.View() == subtype) return true;
  return false;
}

// Cheap refusals come first: the type bit, then restrictions on the chassis and each part, and
// only then the search for what the jam requires.
bool BlueprintJamDesc::IsDesignAllowed(const JamDesignView& design) const {
  if ((allowedBlueprintTypes & design.blueprintTypeBit) == 0) return false;
  if (IsPartRestricted(design.chassis)) return false;
  for (const ItemRef& p : design.parts)
    if (IsPartRestricted(p)) return false;
  const GameDefinitions& defs = GameDefinitions::Get();
  // Tells whether the chassis or at least one part passes the test; the chassis can therefore
  // satisfy a required part or subtype.
  auto uses = [&](auto&& test) {
    if (const ItemDefInfo* d = defs.FindItem(design.chassis.name); d && test(*d)) return true;
    for (const ItemRef& p : design.parts)
      if (const ItemDefInfo* d = defs.FindItem(p.name); d && test(*d)) return true;
    return false;
  };
  // Each required part is searched for separately, so every one of them has to be present, while
  // the number of copies does not matter.
  for (const SharedString& base : requiredParts)
    if (!uses([&](const ItemDefInfo& d) { return d.baseDef == base; })) return false;
  for (const StaticString64_t& name : requiredSubtypes) {
    const i32 index = defs.SubtypeIndex(name.View());
    const i32 subtype = index < 0 ? 0 : index;  // a name that is no subtype counts as the first
    if (!uses([&](const ItemDefInfo& d) { return d.subtype == subtype; })) return false;
  }
  return true;
}

void BlueprintJamDesc::ReadFromDict(const Dict& in) {
  name = Settings::ReadName(in, "name");
  desc = Settings::ReadName(in, "desc");
  shortDesc = Settings::ReadName(in, "shortDesc");
  addDesc = Settings::ReadName(in, "addDesc");
  Settings::ReadRecordList(in, "rewards", rewards);
  designNameTag = Settings::ReadText(in, "designNameTag");
  ReadSubtypes(in, "requiredSubtypes", requiredSubtypes);
  ReadSubtypes(in, "restrictedSubtypes", restrictedSubtypes);
  Settings::ReadNameList(in, "requiredParts", requiredParts);
  Settings::ReadNameList(in, "restrictedParts", restrictedParts);
  minDislikesFilter = Settings::ReadInt(in, "minDislikesFilter");
  maxViewsPerVoteFilter = Settings::ReadInt(in, "maxViewsPerVoteFilter");
  submissionStartTime = Settings::ReadIsoTime(in, "submissionStartTime");
  votingStartTime = Settings::ReadIsoTime(in, "votingStartTime");
  finalizationTime = Settings::ReadIsoTime(in, "finalizationTime");
  const DictValue* types = Settings::Find(in, "allowedBlueprintTypes");
  // Types are added to the mask, which has to be 0 beforehand: "Car" and "Helicopter" give 1 | 4 =
  // 5. An empty list leaves 0, which CheckJam reports.
  if (const DictArray* list = types ? types->AsArray() : nullptr) {
    for (const DictValue& t : *list) {
      const String text = Settings::ValueText(t);
      if (text.View() == StringView("All")) {
        // This sets every bit, so names before or after "All" change nothing.
        allowedBlueprintTypes = kAllBlueprintTypes;
        continue;
      }
      // A name outside kTypeNames sets the BT_UNKNOWN bit, which WriteToDict writes back only as
      // part of "All".
      i32 bit = BT_UNKNOWN;
      for (i32 k = 0; k < 3; ++k)
        if (text.View() == StringView(kTypeNames[k])) bit = 1 << k;
      allowedBlueprintTypes |= bit;
    }
  } else {
    // An absent key, or a value that is not a list, allows all types, unlike an empty list.
    allowedBlueprintTypes = kAllBlueprintTypes;
  }
  // GetRewardsFromPlace depends on this order. The sort is stable, so rewards sharing a place keep
  // their order from the file.
  std::stable_sort(rewards.begin(), rewards.end(),
                   [](const BlueprintJamReward& a, const BlueprintJamReward& b) { return a.place < b.place; });
}

void BlueprintJamDesc::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "name", name);
  Settings::WriteName(out, "desc", desc);
  Settings::WriteName(out, "shortDesc", shortDesc);
  Settings::WriteName(out, "addDesc", addDesc);
  Settings::WriteRecordList(out, "rewards", rewards, [](const BlueprintJamReward& r, Dict& o) {
    Settings::WriteInt(o, "place", i64(u32(r.place + 1)));  // a stored -1 writes back as 0
    SOCodec<RewardDesc>::ToDict(r.content, o, "content");
  });
  Settings::WriteText(out, "designNameTag", designNameTag.View());
  WriteSubtypes(out, "requiredSubtypes", requiredSubtypes);
  WriteSubtypes(out, "restrictedSubtypes", restrictedSubtypes);
  Settings::WriteNameList(out, "requiredParts", requiredParts);
  Settings::WriteNameList(out, "restrictedParts", restrictedParts);
  Settings::WriteInt(out, "minDislikesFilter", minDislikesFilter);
  Settings::WriteInt(out, "maxViewsPerVoteFilter", maxViewsPerVoteFilter);
  // A time of 0 or less counts as unset and its key is left out.
  if (submissionStartTime > 0) Settings::WriteTimestamp(out, "submissionStartTime", submissionStartTime);
  if (votingStartTime > 0) Settings::WriteTimestamp(out, "votingStartTime", votingStartTime);
  if (finalizationTime > 0) Settings::WriteTimestamp(out, "finalizationTime", finalizationTime);
  DictArray& types = Settings::WriteArray(out, "allowedBlueprintTypes", 3);
  // Tested before the single bits, because the all-types mask has each of them set and would
  // otherwise be written as three names.
  if (allowedBlueprintTypes == kAllBlueprintTypes) {
    types.Append().SetString("All");
  } else {
    for (i32 k = 0; k < 3; ++k)
      if (allowedBlueprintTypes & (1 << k)) types.Append().SetString(kTypeNames[k]);
  }
}

// The start is inclusive and the end exclusive, so at votingStartTime itself the jam no longer
// takes entries. Among overlapping jams the first in the list wins.
const BlueprintJamDesc* BlueprintJamSettings::FindSubmissionJam(i64 now) const {
  for (const BlueprintJamDesc& j : jams)
    if (j.submissionStartTime <= now && now < j.votingStartTime) return &j;
  return nullptr;
}

const BlueprintJamDesc* BlueprintJamSettings::FindJam(const SharedString& name) const {
  for (const BlueprintJamDesc& j : jams)
    if (j.name == name) return &j;
  return nullptr;
}

// Gives the final jams ordered by finalizationTime, oldest first, with ties in list order. The
// pointers lead into jams, so they must not be kept across a reload of the settings.
void BlueprintJamSettings::GetFinishedJams(i64 now, Vector<const BlueprintJamDesc*>& out) const {
  out.Clear();
  // All three times are tested, so a jam whose phases are out of order is not taken as finished
  // before the latest of them has passed.
  for (const BlueprintJamDesc& j : jams)
    if (now >= j.submissionStartTime && now >= j.votingStartTime && now >= j.finalizationTime) out.PushBack(&j);
  std::stable_sort(out.begin(), out.end(), [](const BlueprintJamDesc* a, const BlueprintJamDesc* b) {
    return a->finalizationTime < b->finalizationTime;
  });
}

bool BlueprintJamSettings::Validate(String& errors) const {
  const u32 before = errors.Length();
  // Every jam is checked even after a failure, so one run collects the problems of the whole list.
  for (u32 i = 0; i < jams.Size(); ++i) CheckJam(*this, i, errors);
  return errors.Length() == before;
}

void BlueprintJamSettings::ReadFromDict(const Dict& in) {
  // Every jam starts with no blueprint type allowed; its reader decides.
  Settings::ReadRecordList(in, "jams", jams);
}

void BlueprintJamSettings::WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "jams", jams); }
