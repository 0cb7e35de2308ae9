#include "GameShared/SettingsConditions.h"

#include "GameShared/SettingsFields.h"

namespace {
ConditionCheck s_check = nullptr;
}

void Condition::ReadFromDict(const Dict& in) {
  field = Settings::ReadName(in, "field");
  op = Settings::ReadName(in, "op");
  value = Settings::ReadText(in, "value");
}

void Condition::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "field", field);
  Settings::WriteName(out, "op", op);
  Settings::WriteText(out, "value", value.View());
}

void ReadConditionList(const Dict& d, const char* key, Vector<Condition>& out) {
  Settings::ReadRecordList(d, key, out);
}

void WriteConditionList(Dict& d, const char* key, const Vector<Condition>& list) {
  Settings::WriteRecordList(d, key, list);
}

void InstallConditionCheck(ConditionCheck check) { s_check = check; }

bool CheckCondition(const Condition& condition, const char* context, String& errors) {
  return s_check ? s_check(condition, context, errors) : true;
}
