/*
 * Reads, writes and checks the list of chat decoration rules. A rule's role and uid are plain
 * fields, while its decoration goes through SOCodec under its own key. Validate works on the
 * loaded list and reports at most one problem of a rule's own before moving to the next rule.
 */
#include "GameShared/ChatDecorationSettings.h"

#include "GameShared/SettingsFields.h"

void ChatDecorationRule::ReadFromDict(const Dict& in) {
  role = Settings::ReadName(in, "role");
  uid = Settings::ReadLong(in, "uid");
  SOCodec<ChatDecoration>::FromDict(decoration, in, "decoration");
}

void ChatDecorationRule::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "role", role);
  Settings::WriteInt(out, "uid", uid);
  SOCodec<ChatDecoration>::ToDict(decoration, out, "decoration");
}

void ChatDecorationSettings::ReadFromDict(const Dict& in) { Settings::ReadRecordList(in, "rules", rules); }

void ChatDecorationSettings::WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "rules", rules); }

bool ChatDecorationSettings::Validate(String& errors) const {
  bool ok = true;
  for (u32 i = 0; i < rules.Size(); ++i) {
    const ChatDecorationRule& rule = rules[i];
    const u32 number = i + 1;
    if (rule.role.Empty() && rule.uid == 0) {
      errors.AppendFormat("Rule %u has no conditions specified.\n", number);
      ok = false;
      continue;
    }
    if (rule.decoration.prefix.Length() > kMaxPrefixLength) {
      errors.AppendFormat("Rule %u has too long decoration.prefix, max allowed length is %u", number, kMaxPrefixLength);
      ok = false;
      continue;
    }
    if (rule.decoration.IsEmpty()) {
      errors.AppendFormat("Rule %u has empty decoration.\n", number);
      ok = false;
      continue;
    }
    // Looking only at earlier rules reports each pair once: three equal rules give 1 and 2, 1 and
    // 3, 2 and 3. An earlier rule that failed its own tests still takes part.
    for (u32 j = 0; j < i; ++j)
      if (rules[j].role == rule.role && rules[j].uid == rule.uid) {
        errors.AppendFormat("Rules %u and %u have identical conditions.\n", j + 1, number);
        ok = false;
      }
  }
  return ok;
}
