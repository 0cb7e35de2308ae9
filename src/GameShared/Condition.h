// A condition on a player, as offers, giveaways and review requests carry them: a field of the
// player's state, an operator and a value (and, for "mod", the expected remainder). The settings read
// and write them; the social back end evaluates them.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"

enum EConditionField : u32 {
  CF_PLAYER_LVL = 0,
  CF_REGISTRATION_TIME = 1,
  CF_CONSOLE_TYPE = 2,
  CF_UID = 3,
  CF_FACTION_LVL = 4,
  // ... through "purchased_item" 26; see ConditionFieldName.
  kConditionFieldNum = 27,
};

enum EConditionOp : u32 {
  CO_LESS = 0,
  CO_LESS_EQUAL = 1,
  CO_GREATER = 2,
  CO_GREATER_EQUAL = 3,
  CO_EQUAL = 4,
  CO_NOT_EQUAL = 5,
  CO_MOD_IS_ZERO = 6,
  CO_MOD = 7,
  CO_CONTAINS_ANY = 8,
  kConditionOpNum = 9,
};

struct Condition {
  u32 field = kConditionFieldNum;  // a name that is not known reads one past the last field
  u32 op = kConditionOpNum;
  DictValue value;   // any JSON type
  DictValue result;  // null: none
  void ReadFromDict(const Dict& in);
  // One condition object; "result" only when it is not null.
  void WriteToDict(Dict& out) const;
  // The field must be known; "mod" needs a result, which may not exceed a numeric value. The context
  // (who holds the condition) closes each message.
  bool Check(String& errors, const char* context) const;
};

// "" for a value outside the tables.
const char* ConditionFieldName(u32 field);
const char* ConditionOpText(u32 op);

// A record list of conditions under any key (Settings rules: emptied first, one per array element).
void ReadConditions(const Dict& in, const char* key, Vector<Condition>& out);
void WriteConditions(Dict& out, const char* key, const Vector<Condition>& list);
