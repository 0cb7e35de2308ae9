#include "Core/TextData/ParserVariables.h"

#include <cstring>

#if __has_include("Core/Console/CVar.h")
#include "Core/Console/CVar.h"
#define DURN_PARSER_HAS_CVARS 1
#endif

namespace {

bool DefaultLookup(StringView name, ParserVariable* out) {
#if defined(DURN_PARSER_HAS_CVARS)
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
#else
  // The console-variable registry is not part of this build: no name is known.
  (void)name;
  (void)out;
  return false;
#endif
}

ParserVariableLookup g_lookup = &DefaultLookup;

}  // namespace

void SetParserVariableLookup(ParserVariableLookup lookup) { g_lookup = lookup ? lookup : &DefaultLookup; }

bool FindParserVariable(StringView name, ParserVariable* out) { return g_lookup(name, out); }
