/*
 * Translates conditions between their text form and table indexes, and checks them for
 * consistency. The position of a name in its table is the number stored in field or op, and text
 * that matches no name becomes the size of the table, which turns back into "" when written. The
 * operands are carried as raw values, and nothing here evaluates a condition.
 */
#include "GameShared/Condition.h"

#include "GameShared/SettingsFields.h"

namespace {

// Must stay in the order of EConditionField, because the index is the value. The assertion below
// catches a missing or extra name, not two that are swapped.
constexpr const char* kFields[] = {
    "player_lvl",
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
    "purchased_item",
};
static_assert(sizeof kFields / sizeof kFields[0] == kConditionFieldNum);

constexpr const char* kOps[] = {"<", "<=", ">", ">=", "==", "!=", "mod_is_zero", "mod", "contains_any"};
static_assert(sizeof kOps / sizeof kOps[0] == kConditionOpNum);

// N comes from the table itself, so the result for unknown text follows its size: among the
// operators "mod" gives 7 and "modulo" gives 9, which is kConditionOpNum.
template <size_t N>
u32 IndexOf(const String& text, const char* const (&names)[N]) {
  for (u32 i = 0; i < N; ++i)
    if (text.View() == StringView(names[i])) return i;
  return u32(N);
}

// Brings integers and floats to one type so that Check can compare a mix of the two.
f64 NumberOf(const DictValue& v) { return v.Kind() == DICT_INT ? f64(v.AsInt()) : f64(v.AsFloat()); }

}  // namespace

const char* ConditionFieldName(u32 field) { return field < kConditionFieldNum ? kFields[field] : ""; }
const char* ConditionOpText(u32 op) { return op < kConditionOpNum ? kOps[op] : ""; }

void Condition::ReadFromDict(const Dict& in) {
  field = IndexOf(Settings::ReadText(in, "field"), kFields);
  op = IndexOf(Settings::ReadText(in, "op"), kOps);
  const DictValue* v = Settings::Find(in, "value");
  // An absent key clears the operand, so a Condition that is read into again keeps nothing from
  // before.
  if (v)
    value.Assign(*v);
  else
    value.SetNull();
  const DictValue* r = Settings::Find(in, "result");
  if (r)
    result.Assign(*r);
  else
    result.SetNull();
}

void Condition::WriteToDict(Dict& out) const {
  Settings::WriteText(out, "field", StringView(ConditionFieldName(field)));
  Settings::WriteText(out, "op", StringView(ConditionOpText(op)));
  // Written even when null, whereas a null result leaves no key.
  out.SetValue(SharedStringKey("value"), value);
  if (!result.IsNull()) out.SetValue(SharedStringKey("result"), result);
}

void ReadConditions(const Dict& in, const char* key, Vector<Condition>& out) { Settings::ReadRecordList(in, key, out); }

void WriteConditions(Dict& out, const char* key, const Vector<Condition>& list) {
  Settings::WriteRecordList(out, key, list);
}

// Stops at the first fault, so a condition adds at most one message.
bool Condition::Check(String& errors, const char* context) const {
  if (field >= kConditionFieldNum) {
    errors.AppendFormat("Incorrect condition field ('%s').\n", context);
    return false;
  }
  if (op == CO_MOD) {
    if (result.IsNull()) {
      errors.AppendFormat("Condition with op 'mod' must have 'result' field ('%s').\n", context);
      return false;
    }
    // Compared only when both are numbers: for value 5, a result of 6 is reported and 2 passes.
    // Other types skip this test.
    if (result.IsNumber() && value.IsNumber() && NumberOf(result) > NumberOf(value)) {
      errors.AppendFormat("'result' value is bigger than 'value' ('%s').\n", context);
      return false;
    }
  }
  return true;
}
