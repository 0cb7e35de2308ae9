// Conditions on a player that offers, giveaways and review requests carry: a field, an operator and a
// value text. How a condition is checked and evaluated belongs to the social back end, which installs
// its check at start; until then every condition passes.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"

// The player's values a condition may test, in the order of their names; kConditionFieldNone is a
// name outside the table.
inline constexpr u32 kConditionFieldCount = 27;
inline constexpr u32 kConditionFieldNone = kConditionFieldCount;
// "<", "<=", ">", ">=", "==", "!=", "mod_is_zero", "mod", "contains_any"; kConditionOpNone for others.
inline constexpr u32 kConditionOpCount = 9;
inline constexpr u32 kConditionOpNone = kConditionOpCount;

// The name of a field or an operator; the empty text for one outside the table.
const char* ConditionFieldName(u32 field);
const char* ConditionOpText(u32 op);

struct Condition {
  u32 field = kConditionFieldNone;
  u32 op = kConditionOpNone;
  DictValue value;   // any JSON value; null when absent
  DictValue result;  // the remainder a "mod" condition expects; null when absent
  void ReadFromDict(const Dict& in);
  // "result" is left out while it is null.
  void WriteToDict(Dict& out) const;
};

// The array under the key; a missing key gives an empty list.
void ReadConditionList(const Dict& d, const char* key, Vector<Condition>& out);
void WriteConditionList(Dict& d, const char* key, const Vector<Condition>& list);

// Appends its messages, each naming the context; false when the condition is not sound.
using ConditionCheck = bool (*)(const Condition& condition, const char* context, String& errors);
void InstallConditionCheck(ConditionCheck check);
bool CheckCondition(const Condition& condition, const char* context, String& errors);
