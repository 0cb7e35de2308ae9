// Conditions on a player that offers, giveaways and review requests carry: a field, an operator and a
// value text. How a condition is checked and evaluated belongs to the social back end, which installs
// its check at start; until then every condition passes.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"

struct Condition {
  SharedString field;
  SharedString op;
  String value;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

// The array under the key; a missing key gives an empty list.
void ReadConditionList(const Dict& d, const char* key, Vector<Condition>& out);
void WriteConditionList(Dict& d, const char* key, const Vector<Condition>& list);

// Appends its messages, each naming the context; false when the condition is not sound.
using ConditionCheck = bool (*)(const Condition& condition, const char* context, String& errors);
void InstallConditionCheck(ConditionCheck check);
bool CheckCondition(const Condition& condition, const char* context, String& errors);
