// The name comparison of console variables and commands. Their value texts (numbers, packed colours)
// are the shared ones of "Core/Colors/ValueText.h" and "Core/Colors/Color.h"; numbers are read with
// the shared parsers of "Core/Text/Parse.h".
//
// Pure functions over caller-supplied text; any thread.
#pragma once
#include "Core/Base/StringView.h"

namespace ConsoleText {

// ASCII comparison of equal-length texts without regard to case.
bool EqualsNoCase(const char* a, const char* b, u32 length);

}  // namespace ConsoleText
