/*
 * Turns colour text into packed 0xAARRGGBB words or named records, and writes them back as text.
 * Text is cut at white space; a first word that begins with a letter is looked up in the
 * named-colour table, and other text goes to the literal readers. The small readers fill their
 * result only on success, so callers can try one form after another on the same variable. The
 * gradient parser reuses the same readers on runs of words and tries several split points. Nothing
 * is kept between calls; the named forms depend on the table loaded at that moment.
 */
#include "Core/Colors/Color.h"

#include <cstdio>

#include "Core/Colors/NamedColorTable.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/Parse.h"
#include "Core/Text/String.h"
#include "Core/Text/Tokenizer.h"

namespace {

// ---- Words: the colour tokenizer

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlphaMark(StringView w) { return w.len >= 2 && (w.ptr[0] == 'a' || w.ptr[0] == 'A') && w.ptr[1] == ':'; }

// The white-space separated words of a text. More than kMax words is reported as too many rather
// than cut, so that "1 2 3 4 5" is not read as four bytes.
struct Words {
  static constexpr u32 kMax = 16;
  StringView word[kMax];
  u32 count = 0;
  bool tooMany = false;

  explicit Words(StringView text) {
    u32 i = 0;
    while (i < text.len) {
      while (i < text.len && IsSeparator(text.ptr[i])) ++i;
      // Trailing white space ends here without adding an empty word, so a stored word has at least
      // one character and callers may read ptr[0] unchecked.
      if (i == text.len) break;
      const u32 start = i;
      while (i < text.len && !IsSeparator(text.ptr[i])) ++i;
      // Tested only once a further word is found: 16 words followed by blanks still pass, a 17th
      // word sets the flag.
      if (count == kMax) {
        tooMany = true;
        return;
      }
      word[count++] = StringView(text.ptr + start, i - start);
    }
  }
};

// ---- Literal forms

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole word of digits of one base; false on any other character, no digit, or a value above 32 bits.
bool ReadWholeNumber(StringView w, u32 base, u32& out) {
  if (w.len == 0) return false;
  u64 v = 0;
  for (u32 i = 0; i < w.len; ++i) {
    const int d = HexDigit(w.ptr[i]);
    if (d < 0 || static_cast<u32>(d) >= base) return false;
    v = v * base + static_cast<u32>(d);
    // Checked after each digit, so v is at most 32 bits wide before the next multiply and the
    // 64-bit arithmetic cannot wrap however long the word is.
    if (v > 0xFFFFFFFFull) return false;
  }
  out = static_cast<u32>(v);
  return true;
}

// "#RRGGBB" or "#RRGGBBAA".
bool ReadHashColor(StringView w, u32& out) {
  if (w.len != 7 && w.len != 9) return false;
  if (w.ptr[0] != '#') return false;
  u32 v;
  if (!ReadWholeNumber(StringView(w.ptr + 1, w.len - 1), 16, v)) return false;
  // The text puts alpha last, the packed word puts it first: "#11223344" reads as 0x11223344, v >>
  // 8 gives 0x00112233, v << 24 gives 0x44000000, together 0x44112233.
  out = w.len == 7 ? 0xFF000000u | v : (v >> 8) | (v << 24);
  return true;
}

// One word taken as the packed value: "0x" hexadecimal, octal after a leading "0", else decimal.
bool ReadPackedNumber(StringView w, u32& out) {
  if (w.len == 0 || !IsDigit(w.ptr[0])) return false;
  // "0x" alone is too short for this branch, falls to the octal one and fails there on the 'x'.
  // "010" gives 8, "08" fails because 8 is no octal digit, and a single "0" is read as decimal.
  if (w.len > 2 && w.ptr[0] == '0' && (w.ptr[1] == 'x' || w.ptr[1] == 'X'))
    return ReadWholeNumber(StringView(w.ptr + 2, w.len - 2), 16, out);
  if (w.len > 1 && w.ptr[0] == '0') return ReadWholeNumber(StringView(w.ptr + 1, w.len - 1), 8, out);
  return ReadWholeNumber(w, 10, out);
}

// A decimal channel value, capped at 255.
bool ReadByte(StringView w, u32& out) {
  if (w.len == 0) return false;
  u32 v = 0;
  for (u32 i = 0; i < w.len; ++i) {
    if (!IsDigit(w.ptr[i])) return false;
    v = v * 10 + static_cast<u32>(w.ptr[i] - '0');
    // The loop goes on after the cap is reached, so a bad character further on still rejects the
    // word: "999" gives 255, "999x" gives false.
    if (v > 255) v = 256;  // stays above the cap without overflowing
  }
  out = v > 255 ? 255 : v;
  return true;
}

// Exactly the words [first, first + n) as one literal colour.
bool ReadLiteral(const Words& w, u32 first, u32 n, u32& out) {
  // A single number is the whole packed word, not a grey level: "255" gives 0x000000FF, blue with
  // alpha 0.
  if (n == 1) return ReadHashColor(w.word[first], out) || ReadPackedNumber(w.word[first], out);
  if (n != 3 && n != 4) return false;
  // Alpha starts at 255 so that three words make an opaque colour; a fourth word overwrites it.
  u32 c[4] = {0, 0, 0, 255};
  for (u32 i = 0; i < n; ++i)
    if (!ReadByte(w.word[first + i], c[i])) return false;
  out = ColorArgb(c[3], c[0], c[1], c[2]);
  return true;
}

// ---- Named forms

// "a:NNN" (or "A:"): the decimal digits right after the colon, capped at 255; false without digits.
bool ReadAlphaMark(StringView w, u32& alpha) {
  // The length test must come before ptr[2] is read, since "a:" passes IsAlphaMark with only two
  // characters.
  if (!IsAlphaMark(w) || w.len == 2 || !IsDigit(w.ptr[2])) return false;
  u32 v = 0;
  // Stops at the first character that is no digit, without failing: "a:128x" gives 128.
  for (u32 i = 2; i < w.len && IsDigit(w.ptr[i]); ++i) {
    v = v * 10 + static_cast<u32>(w.ptr[i] - '0');
    if (v > 255) v = 256;
  }
  alpha = v > 255 ? 255 : v;
  return true;
}

// A named colour from a word and an optional alpha mark.
bool ReadNamed(StringView name, const StringView* mark, NamedColor& out) {
  const NamedColorEntry* e = NamedColor::Find(name);
  if (!e) return false;
  u32 color = e->color;
  u32 alpha;
  // A missing or malformed mark is ignored and the table's own alpha stays. Callers that must
  // refuse such a mark test it themselves, as ReadExactly does.
  if (mark && ReadAlphaMark(*mark, alpha)) color = ColorWithAlpha(color, alpha);
  out.color = color;
  out.nameId = e->nameId;
  return true;
}

// Exactly the words [first, first + n) as one colour of any form.
bool ReadExactly(const Words& w, u32 first, u32 n, NamedColor& out) {
  if (n == 0) return false;
  const StringView head = w.word[first];
  if (IsLetter(head.ptr[0])) {
    if (n == 1) return ReadNamed(head, nullptr, out);
    u32 alpha;
    // The mark is tested first because ReadNamed would ignore a bad one: "Red Blue" would then
    // pass as plain Red and ParseGradient would lose its second colour. The alpha read here is
    // dropped; ReadNamed reads it again.
    return n == 2 && ReadAlphaMark(w.word[first + 1], alpha) && ReadNamed(head, &w.word[first + 1], out);
  }
  u32 c;
  if (!ReadLiteral(w, first, n, c)) return false;
  out.color = c;
  out.nameId = NameTable::kEmptyId;
  return true;
}

}  // namespace

// ---- Color4f

Color4f Color4f::FromPacked(u32 c) {
  constexpr f32 k = 1.0f / 255.0f;
  return {static_cast<f32>(ColorRed(c)) * k, static_cast<f32>(ColorGreen(c)) * k, static_cast<f32>(ColorBlue(c)) * k,
          static_cast<f32>(ColorAlpha(c)) * k};
}

u32 Color4f::ToPacked() const {
  auto byte = [](f32 v) -> u32 {
    // Written as a negated comparison because NaN compares false with everything. With the test
    // below it keeps the cast in range; 0.5 becomes 127.5 + 0.5 = 128.
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 255;
    return static_cast<u32>(v * 255.0f + 0.5f);
  };
  return ColorArgb(byte(a), byte(r), byte(g), byte(b));
}

// ---- NamedColor

const NamedColorEntry* NamedColor::Find(const char* name, u32 length) {
  if (!name || length == 0 || !IsLetter(name[0])) return nullptr;
  return NamedColorTable::FindExact(StringView(name, length));
}

// Cuts the first two words by hand instead of using Words, so the length of the remaining text
// doesn't matter. Without a second word the mark is an empty view, which ReadAlphaMark refuses,
// and the colour keeps the table's alpha.
bool NamedColor::Parse(StringView text, NamedColor& out) {
  u32 i = 0;
  while (i < text.len && IsSeparator(text.ptr[i])) ++i;
  const u32 start = i;
  while (i < text.len && !IsSeparator(text.ptr[i])) ++i;
  if (i == start) return false;
  const StringView name(text.ptr + start, i - start);
  while (i < text.len && IsSeparator(text.ptr[i])) ++i;
  u32 j = i;
  while (j < text.len && !IsSeparator(text.ptr[j])) ++j;
  const StringView mark(text.ptr + i, j - i);
  return ReadNamed(name, &mark, out);
}

bool NamedColor::FromText(NamedColor& out, StringView text) {
  // Named form first: a text starting with a digit or '#' fails the letter test in Find, leaves
  // `out` alone and goes on to the literal forms.
  if (Parse(text, out)) return true;
  const Words w(text);
  u32 c;
  if (!w.tooMany && w.count > 0 && ReadLiteral(w, 0, w.count, c)) {
    out.color = c;
    out.nameId = NameTable::kEmptyId;
    return true;
  }
  out.color = kColorWhite;
  out.nameId = NameTable::Intern(StringView("White"));
  return false;
}

bool NamedColor::ParseGradient(StringView text, NamedColor& start, NamedColor& end) {
  const Words w(text);
  if (w.tooMany || w.count == 0) return false;
  NamedColor a, b;
  // The whole text is tried as one colour before any split, so "10 20 30 40" is one colour with
  // alpha 40, not a pair. Reading into a and b keeps the caller's records untouched on failure.
  if (ReadExactly(w, 0, w.count, a)) {
    start = end = a;
    return true;
  }
  // Lengths the first colour may take, in order of preference.
  u32 options[3];
  u32 count = 0;
  if (IsLetter(w.word[0].ptr[0])) {
    options[count++] = 2;  // with its alpha mark
    options[count++] = 1;
  } else if (IsDigit(w.word[0].ptr[0])) {
    // Three comes before four: "1 2 3 4 5 6 7" splits 3 + 4. "1 2 3 4 5" fails at three, since "4
    // 5" is no colour, then splits into four bytes and the packed number 5.
    options[count++] = 3;
    options[count++] = 4;
    options[count++] = 1;
  } else {
    options[count++] = 1;
  }
  for (u32 k = 0; k < count; ++k) {
    const u32 n = options[k];
    // The second colour needs at least one word. This also keeps both runs inside the words that
    // were filled in.
    if (n >= w.count) continue;
    if (ReadExactly(w, 0, n, a) && ReadExactly(w, n, w.count - n, b)) {
      start = a;
      end = b;
      return true;
    }
  }
  return false;
}

void NamedColor::ToText(String& out) const {
  // Looked up anew at each call, because a reload may have changed or removed the entry since the
  // record was parsed; the colour comparisons below decide whether the name still describes it.
  const NamedColorEntry* e = nameId != NameTable::kEmptyId ? NamedColorTable::FindById(nameId) : nullptr;
  if (e && e->color == color) {
    out.AssignN(e->name, e->nameLength);
    return;
  }
  // Only the low 24 bits must match: an entry of 0xFFFF0000 and a colour of 0x80FF0000 give the
  // entry's name with "a:128", which Parse reads back to the same word.
  if (e && (e->color & 0x00FFFFFFu) == (color & 0x00FFFFFFu)) {
    out.Format("%s a:%u", e->name, ColorAlpha(color));
    return;
  }
  out.Assign(FormatChannels(color).c_str());
}

StaticString32_t NamedColor::FormatChannels(u32 c) {
  StaticString32_t s;
  // Alpha can be left out when it is 255 because ReadLiteral supplies 255 for three numbers, so
  // the text reads back to the same colour.
  if (ColorAlpha(c) == 255)
    s.Format("%d %d %d", static_cast<int>(ColorRed(c)), static_cast<int>(ColorGreen(c)),
             static_cast<int>(ColorBlue(c)));
  else
    s.Format("%d %d %d %d", static_cast<int>(ColorRed(c)), static_cast<int>(ColorGreen(c)),
             static_cast<int>(ColorBlue(c)), static_cast<int>(ColorAlpha(c)));
  return s;
}

// ---- Parsers

bool ParseColorBytes(StringView text, u32& out) {
  const Words w(text);
  if (w.tooMany || w.count == 0) return false;
  return ReadLiteral(w, 0, w.count, out);
}

bool ParseColor(StringView text, u32& out) {
  NamedColor n;
  if (NamedColor::Parse(text, n)) {
    out = n.color;
    return true;
  }
  // ParseColorBytes does not write `out` when it fails; the white fallback is set here, for
  // callers that use the colour without testing the result.
  if (ParseColorBytes(text, out)) return true;
  out = kColorWhite;
  return false;
}

bool ParseColorFloat4(f32 out[4], StringView text) {
  u32 c;
  const bool ok = ParseColor(text, c);
  const Color4f f = ok ? Color4f::FromPacked(c) : Color4f(1.0f, 1.0f, 1.0f, 1.0f);
  out[0] = f.r;
  out[1] = f.g;
  out[2] = f.b;
  out[3] = f.a;
  return ok;
}

bool ParseColorPair(u32 out[2], StringView text) {
  NamedColor a, b;
  if (!NamedColor::ParseGradient(text, a, b)) return false;
  out[0] = a.color;
  out[1] = b.color;
  return true;
}

u32 ParsePackedColor(StringView text) {
  static constexpr CharSet kSeparators(" \t");
  Tokenizer words;
  words.Split(text, kSeparators, kSplitSkipEmpty);
  // Unlike the byte form of ParseColor, a missing alpha stays 0: "255 128 0" gives 0x00FF8000, not
  // 0xFFFF8000.
  u32 parts[4] = {0, 0, 0, 0};
  for (u32 i = 0; i < 4 && i < words.Count(); ++i) parts[i] = static_cast<u32>(ParseIntClamped(words.Text(i), 0, 255));
  return parts[3] << 24 | parts[0] << 16 | parts[1] << 8 | parts[2];
}

// ---- Texts

void ColorToString(String& out, u32 c) {
  out.Format("%u %u %u %u", ColorRed(c), ColorGreen(c), ColorBlue(c), ColorAlpha(c));
}
