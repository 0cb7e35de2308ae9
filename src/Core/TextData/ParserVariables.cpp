/*
 * Routes each variable query through one replaceable function pointer, which starts out at the
 * console registry lookup.
 */
#include "Core/TextData/ParserVariables.h"

#include <cstring>

#include "Core/Console/CVar.h"

namespace {

// On a miss `out` is left untouched. A null value text gives length 0, and types other than int,
// float and string report as kColor.
bool DefaultLookup(StringView name, ParserVariable* out) {
  CVar* variable = CVar::Find(name);
  if (!variable) return false;
  const char* text = variable->GetString();
  out->text = text;
  out->length = text ? static_cast<u32>(std::strlen(text)) : 0;
  switch (variable->Type()) {
    case CVAR_INT: out->type = ParserVariable::kInt; break;
    case CVAR_FLOAT: out->type = ParserVariable::kFloat; break;
    case CVAR_STRING: out->type = ParserVariable::kString; break;
    default: out->type = ParserVariable::kColor; break;
  }
  return true;
}

// Stays non-null, since the setter swaps null for the default, so FindParserVariable calls it
// unchecked.
ParserVariableLookup g_lookup = &DefaultLookup;

}  // namespace

void SetParserVariableLookup(ParserVariableLookup lookup) { g_lookup = lookup ? lookup : &DefaultLookup; }

bool FindParserVariable(StringView name, ParserVariable* out) { return g_lookup(name, out); }
