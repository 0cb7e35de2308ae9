/*
 * Answers terminal conditions from a Dict: EvaluateTerminalInDict finds the value by key or by
 * dotted path, ToTerminalValue puts it in the form the comparison takes, and
 * TerminalCondition::Matches decides.
 */
#include "Core/Utils/BoolExpr/DictTerminalEvaluator.h"

#include "Core/Types/Dict.h"

TerminalValue ToTerminalValue(const DictValue& value) {
  TerminalValue v;
  v.kind = value.Kind();
  switch (value.Kind()) {
    case DICT_BOOL: v.boolean = value.AsBool(); break;
    case DICT_INT: v.integer = value.AsInt(); break;
    case DICT_FLOAT: v.number = value.AsFloat(); break;
    case DICT_STRING: v.text = value.AsStringView(); break;
    // Other kinds pass on nothing but their kind.
    default: break;
  }
  return v;
}

bool TerminalCondition::Matches(const DictValue& value) const { return Matches(ToTerminalValue(value)); }

bool EvaluateTerminalInDict(const TerminalCondition& c, const Dict& values) {
  // A literal key "a.b" wins over the b inside a nested object a.
  if (const DictValue* v = values.Find(SharedStringKey(c.identifier))) return c.Matches(*v);
  const Dict* current = &values;
  StringView rest = c.identifier;
  for (;;) {
    u32 dot = 0;
    while (dot < rest.len && rest.ptr[dot] != '.') ++dot;
    if (dot == rest.len) break;
    // For "a.b.c" this steps into a, then b, and leaves c for the final lookup.
    current = current->FindDict(SharedStringKey(StringView(rest.ptr, dot)));
    if (!current) return c.op == kCmpEqual && c.valueKind == kValueNull;
    rest = rest.Sub(dot + 1);
  }
  // Without a dot the whole key was the only candidate.
  if (rest.ptr != c.identifier.ptr) {
    if (const DictValue* v = current->Find(SharedStringKey(rest))) return c.Matches(*v);
  }
  return c.op == kCmpEqual && c.valueKind == kValueNull;
}
