#include "GameShared/InputSymbols.h"

#include <algorithm>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/Utf8.h"

namespace {

struct Block {
  u32 first;
  u32 last;
};
constexpr Block kForbiddenBlocks[] = {
    {0x02B0, 0x02FF},  // spacing modifier letters
    {0x0300, 0x036F},  // combining diacritical marks
    {0x1D00, 0x1D7F},  // phonetic extensions
    {0x1D80, 0x1DBF},  // phonetic extensions supplement
    {0x1DC0, 0x1DFF},  // combining diacritical marks supplement
    {0x2000, 0x206F},  // general punctuation
    {0xFE20, 0xFE2F},  // combining half marks
};
constexpr u32 kFixedSymbols[] = {0x534D, 0x5350, 0x0009, 0x00A0, 0x115F, 0x1160, 0x1680,
                                 0x180E, 0x2800, 0x3000, 0x3164, 0xFEFF, 0xFFA0};

// Sorted, so that a look-up is a binary search.
Vector<u32>& Symbols() {
  static Vector<u32> symbols;
  return symbols;
}

void Insert(u32 cp) {
  Vector<u32>& s = Symbols();
  u32* at = std::lower_bound(s.begin(), s.end(), cp);
  if (at != s.end() && *at == cp) return;
  s.Insert(static_cast<u32>(at - s.begin()), cp);
}

// The code point at p and its length; false for a malformed or cut-off sequence.
bool Decode(const char* p, u32& cp, u32& length) {
  cp = DecodeUtf8CodePoint(p, &length);
  if (cp != kUtf8Replacement) return true;
  // The decoder answers U+FFFD for damage too; only its own encoding is the real character.
  const u8* b = reinterpret_cast<const u8*>(p);
  return length == 3 && b[0] == 0xEF && b[1] == 0xBF && b[2] == 0xBD;
}

}  // namespace

namespace InvalidInputSymbolSet {

void Fill(const char* key, StringView localizedText) {
  for (u32 cp : kFixedSymbols) Insert(cp);
  u32 at = 0;
  while (at < localizedText.len) {
    // Decoding needs a whole sequence or a terminator in reach.
    char window[5] = {};
    const u32 n = std::min<u32>(4, localizedText.len - at);
    for (u32 i = 0; i < n; ++i) window[i] = localizedText.ptr[at + i];
    u32 cp = 0, length = 0;
    if (window[0] == 0 || !Decode(window, cp, length)) {
      CORE_LOG(LOG_ERROR, "%s is not a valid Utf8 string", key ? key : "");
      return;
    }
    Insert(cp);
    at += length;
  }
}

void Clear() { Symbols().Clear(); }

bool Contains(u32 codePoint) {
  const Vector<u32>& s = Symbols();
  return std::binary_search(s.begin(), s.end(), codePoint);
}

}  // namespace InvalidInputSymbolSet

bool IsInvalidInputSymbol(u32 codePoint) {
  for (const Block& b : kForbiddenBlocks)
    if (codePoint >= b.first && codePoint <= b.last) return true;
  return InvalidInputSymbolSet::Contains(codePoint);
}

InputSymbolsResult CheckInputSymbols(const char* text) {
  CORE_CHECK(text != nullptr);
  const char* p = text;
  while (*p) {
    u32 cp = 0, length = 0;
    if (!Decode(p, cp, length)) return INPUT_SYMBOLS_BAD_UTF8;
    if (IsInvalidInputSymbol(cp)) return INPUT_SYMBOLS_FORBIDDEN;
    p += length;
  }
  return INPUT_SYMBOLS_OK;
}

SymbolScript GetSymbolScript(u32 cp) {
  if (cp < 256) {
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) return SS_LATIN;
    if (cp >= '0' && cp <= '9') return SS_DIGIT;
    return SS_OTHER;
  }
  if (cp >= 0x0E00 && cp <= 0x0E7F) return SS_THAI;
  if ((cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FBF) ||
      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFFEF))
    return SS_CJK;
  return SS_OTHER;
}
