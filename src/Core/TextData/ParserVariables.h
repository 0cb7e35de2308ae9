// How the text data parser reads console variables for "$name": one lookup function, by default the
// console-variable registry (`CVar::Find`, names without regard to case). Tests and tools may install
// their own.
//
// Thread: the lookup runs on the parsing thread; the default one belongs to the main thread like the
// console variables themselves. Install a lookup before parsing starts.
#pragma once
#include "Core/Base/StringView.h"

struct ParserVariable {
  enum Type : u32 { kInt = 0, kFloat = 1, kString = 2, kColor = 3 };
  const char* text = nullptr;  // the variable's current value text; must stay valid while it is read
  u32 length = 0;
  u32 type = kString;
};

// True and the value when a variable of that name exists.
using ParserVariableLookup = bool (*)(StringView name, ParserVariable* out);

// Null restores the default lookup.
void SetParserVariableLookup(ParserVariableLookup lookup);
bool FindParserVariable(StringView name, ParserVariable* out);
