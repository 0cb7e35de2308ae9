/*
 * Reads and writes the review request conditions and request limit under a nested "settings"
 * object, and checks the conditions.
 */
#include "GameShared/ReviewRequestSettings.h"

#include "GameShared/SettingsFields.h"

void ReviewRequestCondition::ReadFromDict(const Dict& in) {
  ReadConditions(in, "conditions", conditions);
  maxRequestCount = Settings::ReadInt(in, "maxRequestCount");
}

void ReviewRequestCondition::WriteToDict(Dict& out) const {
  WriteConditions(out, "conditions", conditions);
  Settings::WriteInt(out, "maxRequestCount", maxRequestCount);
}

void ReviewRequestSettings::ReadFromDict(const Dict& in) { settings.ReadFromDict(Settings::Nested(in, "settings")); }

void ReviewRequestSettings::WriteToDict(Dict& out) const {
  settings.WriteToDict(Settings::WriteNested(out, "settings"));
}

bool ReviewRequestSettings::Validate(String& errors) const {
  bool ok = true;
  // Check stands before "&& ok" so that it still runs after an earlier failure and each bad
  // condition can add its message.
  for (const Condition& c : settings.conditions) ok = c.Check(errors, "ReviewRequestCondition") && ok;
  return ok;
}
