/*
 * Loads, saves and checks chat decoration rules, extra word filter entries, administrator notices
 * and chat hints. Lists of records pass through the Settings helpers with a lambda that converts
 * one element, and reading and writing use the same keys. Each Validate appends to the caller's
 * text and succeeds when it added nothing, so one string can collect messages from several checks.
 * ActiveMessage then picks the notice to show from the loaded list for a given time.
 */
#include "GameShared/ChatSettings.h"

#include <algorithm>

#include "Core/TextFold/TextFold.h"
#include "GameShared/SettingsFields.h"

// ---- decorations

bool ChatDecorationSettings::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (u32 i = 0; i < rules.Size(); ++i) {
    const ChatDecorationRule& r = rules[i];
    const u32 number = i + 1;
    if (r.role.Length() == 0 && r.uid == 0) {
      errors.AppendFormat("Rule %u has no conditions specified.\n", number);
      continue;
    }
    if (r.decoration.prefix.Length() > kChatDecorationPrefixMax) {
      errors.AppendFormat("Rule %u has too long decoration.prefix, max allowed length is %u", number,
                          kChatDecorationPrefixMax);
      continue;
    }
    if (r.decoration.IsEmpty()) {
      errors.AppendFormat("Rule %u has empty decoration.\n", number);
      continue;
    }
    // Only earlier rules are compared, so a pair is reported once, under the number of its later
    // rule.
    for (u32 j = 0; j < i; ++j)
      if (rules[j].role == r.role && rules[j].uid == r.uid)
        errors.AppendFormat("Rules %u and %u have identical conditions.\n", j + 1, number);
  }
  return errors.Length() == before;
}

void ChatDecorationSettings::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "rules", rules, [](ChatDecorationRule& r, const Dict& o) {
    r.role = Settings::ReadName(o, "role");
    r.uid = Settings::ReadLong(o, "uid");
    SOCodec<ChatDecoration>::FromDict(r.decoration, o, "decoration");
  });
}

void ChatDecorationSettings::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "rules", rules, [](const ChatDecorationRule& r, Dict& o) {
    Settings::WriteName(o, "role", r.role);
    Settings::WriteInt(o, "uid", r.uid);
    SOCodec<ChatDecoration>::ToDict(r.decoration, o, "decoration");
  });
}

// ---- word filter

bool ObscenityFilterSettings::Validate(String& errors) const {
  // The filter folds what players write before it looks for these parts, so an entry that folding
  // changes would never match.
  TextFold::InitTable();
  const u32 before = errors.Length();
  for (const String& entry : additionalStopList) {
    String folded;
    // Leaves room for folding to lengthen the text: a 10-byte entry gets 30 bytes plus the table's
    // reserve. The buffer is cut to the returned length before the comparison, or the unused tail
    // would make every entry differ.
    folded.Resize(entry.Length() * 3 + TextFoldTable::kOutputReserve);
    const u32 n = TextFold::Apply(entry.c_str(), entry.Length(), folded.Data(), folded.Length() + 1);
    folded.Resize(n);
    if (folded.View() != entry.View())
      errors.AppendFormat("'%s' is not lowercased (try '%s')\n", entry.c_str(), folded.c_str());
  }
  return errors.Length() == before;
}

void ObscenityFilterSettings::ReadFromDict(const Dict& in) {
  Settings::ReadTextList(in, "additionalStopList", additionalStopList);
  Settings::ReadTextList(in, "additionalWhiteList", additionalWhiteList);
}

void ObscenityFilterSettings::WriteToDict(Dict& out) const {
  Settings::WriteTextList(out, "additionalStopList", additionalStopList);
  Settings::WriteTextList(out, "additionalWhiteList", additionalWhiteList);
}

// ---- administrator notices

bool AdminMessage::IsActive(i64 nowMs) const {
  const i64 s = interval.start;
  const i64 e = interval.end;
  // Zero means that side is open. The start is inclusive and the end exclusive: with 1000 to 2000
  // the notice is active at 1000 and 1999 but not at 2000. With both at zero it is never active.
  if (s != 0 && e != 0) return s <= nowMs && nowMs < e;
  if (s != 0) return nowMs >= s;
  if (e != 0) return nowMs < e;
  return false;
}

// When several notices are active, list order decides, not start time. The result points into
// `items`, so it must not be kept across a change of the list.
const AdminMessage* AdminMessageContainer::ActiveMessage(i64 nowMs) const {
  for (const AdminMessage& m : items)
    if (m.IsActive(nowMs)) return &m;
  return nullptr;
}

bool AdminMessageContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  Vector<i64> starts;
  starts.Reserve(items.Size());
  for (u32 i = 0; i < items.Size(); ++i) {
    const AdminMessage& m = items[i];
    // `starts` stays sorted, so the search finds either an equal start or the place to insert.
    // With 100 and 300 stored, 200 goes in at index 1; a second 200 is then found there and
    // reported.
    i64* at = std::lower_bound(starts.begin(), starts.end(), m.interval.start);
    if (at != starts.end() && *at == m.interval.start)
      errors.AppendFormat("adminMessage[ %u ] duplicated start time is forbidden! \n", i);
    else
      starts.Insert(u32(at - starts.begin()), m.interval.start);
    if (!m.localizedSet.IsValid()) errors.AppendFormat("adminMessage[ %u ] localized texts is not valid \n", i);
    // Stricter than IsActive: a start of 5000 with an end of 0 is reported here, while a start of
    // 0 with a positive end passes.
    if (m.interval.start >= m.interval.end) errors.AppendFormat("adminMessage[ %u ] time interval is not valid \n", i);
  }
  return errors.Length() == before;
}

void AdminMessageContainer::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "items", items, [](AdminMessage& m, const Dict& o) {
    m.interval.ReadFromDict(Settings::Nested(o, "timeInterval"));
    m.localizedSet.ReadFrom(o, "localizedSet");
  });
}

void AdminMessageContainer::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "items", items, [](const AdminMessage& m, Dict& o) {
    m.interval.WriteToDict(Settings::WriteNested(o, "timeInterval"));
    m.localizedSet.WriteToDict(Settings::WriteNested(o, "localizedSet"));
  });
}

// ---- hints

const char* const kChatHintLanguageCodes[kChatHintLanguages] = {"en", "de", "fr", "it", "es", "ru", "zh",
                                                                "tw", "ja", "ko", "th", "id", "vi", "pt"};

namespace {

// The position is the spamMode number: reading stores the index of the matching name and writing
// uses it to pick the name.
const char* const kSpamModeNames[] = {"disabled", "always_active", "time_interval"};

// Only `a` is lowered, and only its ASCII letters, so `b` must already be lower case, as the
// language codes are.
bool SameIgnoringCase(StringView a, const char* b) {
  const StringView bv(b);
  if (a.len != bv.len) return false;
  for (u32 i = 0; i < a.len; ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (x != bv[i]) return false;
  }
  return true;
}

}  // namespace

bool ChatHintsContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (u32 i = 0; i < items.Size(); ++i) {
    const ChatHint& h = items[i];
    // The interval matters only in this mode. The separate test for a zero end catches a negative
    // start, which the comparison alone would accept.
    if (h.spamMode == CHSM_TIME_INTERVAL && (h.end == 0 || h.start >= h.end))
      errors.AppendFormat("hint[ %u ]: time interval is not valid! \n", i);
    bool anyText = false;
    for (const auto& s : h.strings) anyText = anyText || s.Length() > 0;
    if (!anyText) errors.AppendFormat("hint[ %u ]: should contain at least one localized string! \n", i);
  }
  return errors.Length() == before;
}

void ChatHintsContainer::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "items", items, [](ChatHint& h, const Dict& o) {
    const Dict& interval = Settings::Nested(o, "interval");
    h.start = Settings::ReadLong(interval, "start");
    h.end = Settings::ReadLong(interval, "end");
    const Dict& strings = Settings::Nested(o, "strings");
    // Keys that match no language code are ignored. Keys that differ only in case, such as "EN"
    // and "en", fill the same slot, and the later one wins.
    for (u32 m = 0; m < strings.Count(); ++m) {
      const SharedString& key = strings.KeyAt(m);
      for (u32 slot = 0; slot < kChatHintLanguages; ++slot)
        if (SameIgnoringCase(StringView(key.c_str(), key.Length()), kChatHintLanguageCodes[slot])) {
          // Held in a local so that the view cut from it, at most kChatHintTextMax long, has
          // storage while Assign runs.
          const String text = Settings::ValueText(strings.ValueAt(m));
          h.strings[slot].Assign(
              text.View().Sub(0, text.Length() < kChatHintTextMax ? text.Length() : kChatHintTextMax));
        }
    }
    // A missing or unknown mode leaves spamMode unchanged. Unlike language codes, mode names must
    // match exactly.
    if (const DictValue* mode = Settings::Find(o, "spamMode"); mode && mode->IsString())
      for (i32 k = 0; k < 3; ++k)
        if (mode->AsStringView() == StringView(kSpamModeNames[k])) h.spamMode = k;
  });
}

void ChatHintsContainer::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "items", items, [](const ChatHint& h, Dict& o) {
    Dict& interval = Settings::WriteNested(o, "interval");
    Settings::WriteInt(interval, "start", h.start);
    Settings::WriteInt(interval, "end", h.end);
    // Keeps the index inside the name table; a mode such as 3 or -1 is written as disabled.
    const i32 mode = h.spamMode >= 0 && h.spamMode < 3 ? h.spamMode : CHSM_DISABLED;
    Settings::WriteText(o, "spamMode", StringView(kSpamModeNames[mode]));
    Dict& strings = Settings::WriteNested(o, "strings");
    // Empty languages are left out, which loses nothing because reading finds slots by code, not
    // by position.
    for (u32 slot = 0; slot < kChatHintLanguages; ++slot)
      if (h.strings[slot].Length() > 0)
        Settings::WriteText(strings, kChatHintLanguageCodes[slot], h.strings[slot].View());
  });
}
