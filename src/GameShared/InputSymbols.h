// Checks of the characters players and designers type into names, chat and settings texts: forbidden
// input symbols (invisible, combining and look-alike characters), malformed UTF-8, and the script class
// of a code point.
//
// The set of extra forbidden code points is filled by the UI at start and emptied at its shutdown, on the
// main thread; without a UI only the fixed blocks count.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

enum SymbolScript : u32 { SS_OTHER = 0, SS_DIGIT = 1, SS_LATIN = 2, SS_CJK = 3, SS_THAI = 4 };

enum InputSymbolsResult : u32 {
  INPUT_SYMBOLS_OK = 0,
  INPUT_SYMBOLS_FORBIDDEN = 1,
  INPUT_SYMBOLS_BAD_UTF8 = 2,
};

namespace InvalidInputSymbolSet {
// Adds the thirteen fixed code points, then every code point of the localised text (the text of
// "INVALID_INPUT_SYMBOLS"); a text that is not valid UTF-8 is logged with its key and the code points
// before the fault are kept.
void Fill(const char* key, StringView localizedText);
void Clear();
bool Contains(u32 codePoint);
}  // namespace InvalidInputSymbolSet

bool IsInvalidInputSymbol(u32 codePoint);
// 0 clean, 1 a forbidden symbol, 2 bytes that are not valid UTF-8 (also a sequence cut off at the
// end), whichever comes first in the text.
InputSymbolsResult CheckInputSymbols(const char* text);
SymbolScript GetSymbolScript(u32 codePoint);
