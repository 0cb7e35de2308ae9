/*
 * Translates conditions between their dictionary form, where field and operator are texts, and a
 * form that holds them as table indices. The same two tables serve both directions. Whether a
 * condition is sound is decided by a function installed at run time, which `CheckCondition` calls.
 */
#include "GameShared/SettingsConditions.h"

#include "GameShared/SettingsFields.h"

namespace {
// One check for the whole process: installing another replaces it, and installing null makes every
// condition pass again.
ConditionCheck s_check = nullptr;

// The order must stay that of the field numbers. A new name needs kConditionFieldCount raised with
// it: too many names do not compile, but too few do, and leave null pointers at the end.
constexpr const char* kFields[kConditionFieldCount] = {"player_lvl",
                                                       "registration_time",
                                                       "console_type",
                                                       "uid",
                                                       "faction_lvl",
                                                       "faction_paragon_lvl",
                                                       "pvp_battles",
                                                       "pvp_win_streak",
                                                       "pvp_lose_streak",
                                                       "pve_battles",
                                                       "pve_win_streak",
                                                       "pve_lose_streak",
                                                       "required_item",
                                                       "time_without_premium",
                                                       "auth_region",
                                                       "ah_buys",
                                                       "ah_sells",
                                                       "offline_days",
                                                       "active_days",
                                                       "offer_relations",
                                                       "days_since_last_offer_consumption",
                                                       "days_since_registration",
                                                       "battle_ur_avg",
                                                       "battle_ur_min",
                                                       "battle_ur_max",
                                                       "battle_ur_std_deviation",
                                                       "purchased_item"};
constexpr const char* kOps[kConditionOpCount] = {
    "<", "<=", ">", ">=", "==", "!=", "mod_is_zero", "mod", "contains_any"};

// The index of the text in the table, or count when it is not there (or the value is no text).
template <u32 N>
u32 IndexOf(const DictValue* v, const char* const (&table)[N]) {
  if (!v || !v->IsString()) return N;
  const String text = Settings::ValueText(*v);
  for (u32 i = 0; i < N; ++i)
    if (text.View() == StringView(table[i])) return i;
  return N;
}

}  // namespace

const char* ConditionFieldName(u32 field) { return field < kConditionFieldCount ? kFields[field] : ""; }
const char* ConditionOpText(u32 op) { return op < kConditionOpCount ? kOps[op] : ""; }

void Condition::ReadFromDict(const Dict& in) {
  // The table size is also the None value, so an absent, non-text or unknown field gives 27 and an
  // operator 9. A condition with "field" "uid" and "op" "mod" reads as field 3 and op 7.
  field = IndexOf(Settings::Find(in, "field"), kFields);
  op = IndexOf(Settings::Find(in, "op"), kOps);
  const DictValue* v = Settings::Find(in, "value");
  // Absent keys overwrite with null, so a condition object that is read into again keeps nothing
  // of its former content.
  value = v ? *v : DictValue();
  const DictValue* r = Settings::Find(in, "result");
  result = r ? *r : DictValue();
}

void Condition::WriteToDict(Dict& out) const {
  // An unknown name is not preserved: its index 27 is written as the empty text, which matches no
  // table entry and so reads back as 27.
  Settings::WriteText(out, "field", StringView(ConditionFieldName(field)));
  Settings::WriteText(out, "op", StringView(ConditionOpText(op)));
  // Written even when null, unlike the result below; on reading, a null and an absent key come to
  // the same.
  out.SetValue(SharedStringKey("value"), value);
  if (!result.IsNull()) out.SetValue(SharedStringKey("result"), result);
}

void ReadConditionList(const Dict& d, const char* key, Vector<Condition>& out) {
  Settings::ReadRecordList(d, key, out);
}

void WriteConditionList(Dict& d, const char* key, const Vector<Condition>& list) {
  Settings::WriteRecordList(d, key, list);
}

void InstallConditionCheck(ConditionCheck check) { s_check = check; }

bool CheckCondition(const Condition& condition, const char* context, String& errors) {
  // With no check installed, `errors` is left as it was.
  return s_check ? s_check(condition, context, errors) : true;
}
