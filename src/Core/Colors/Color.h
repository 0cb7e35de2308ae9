// Colours: packed 0xAARRGGBB words, `Color4f`, the `NamedColor` record {colour, name id}, the colour
// text parsers and the colour texts written back.
//
// Text forms read here:
//   named      a colour name of the named-colour table (NamedColorTable.h), case-insensitive, that
//              begins with a letter, optionally followed by white space and "a:" / "A:" with a decimal
//              alpha ("Red", "red a:128");
//   "#" hex    "#RRGGBB" (alpha 255) or "#RRGGBBAA";
//   packed     one number taken as the whole 0xAARRGGBB word: decimal, "0x" hexadecimal or octal
//              after a leading "0";
//   bytes      three or four decimal numbers, red, green, blue and optional alpha, each capped at 255
//              (alpha 255 when absent).
// Words are separated by blank, tab, line feed and carriage return. Every parser reports failure by
// its result and leaves no partial state behind except where stated. The parsers read the named-colour
// table: call them on the thread that loads it (the main thread). Other functions: any thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/StaticString.h"

class String;
struct NamedColorEntry;

// ---- Packed colours (alpha bits 24-31, red 16-23, green 8-15, blue 0-7).

constexpr u32 ColorArgb(u32 a, u32 r, u32 g, u32 b) {
  return (a & 0xFFu) << 24 | (r & 0xFFu) << 16 | (g & 0xFFu) << 8 | (b & 0xFFu);
}
constexpr u32 ColorRgb(u32 r, u32 g, u32 b) { return ColorArgb(255, r, g, b); }
constexpr u32 ColorAlpha(u32 c) { return c >> 24; }
constexpr u32 ColorRed(u32 c) { return (c >> 16) & 0xFFu; }
constexpr u32 ColorGreen(u32 c) { return (c >> 8) & 0xFFu; }
constexpr u32 ColorBlue(u32 c) { return c & 0xFFu; }
constexpr u32 ColorWithAlpha(u32 c, u32 a) { return (c & 0x00FFFFFFu) | (a & 0xFFu) << 24; }

inline constexpr u32 kColorWhite = 0xFFFFFFFFu;

// ---- Four-float colour (r, g, b, a), 1 = full intensity. The reflected type "Color4f".

struct alignas(16) Color4f {
  f32 r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

  constexpr Color4f() = default;
  constexpr Color4f(f32 m_r, f32 m_g, f32 m_b, f32 m_a) : r(m_r), g(m_g), b(m_b), a(m_a) {}
  constexpr bool operator==(const Color4f& o) const = default;

  // Each byte divided by 255.
  static Color4f FromPacked(u32 packed);
  // Each channel clamped to [0, 1], times 255, rounded to the nearest byte.
  u32 ToPacked() const;
};

// ---- The named colour record: 8 bytes, the colour word, then the name-table id of the name it was
// written with (0: none, a direct colour). The reflected attribute type "NamedColor".

struct NamedColor {
  u32 color = kColorWhite;
  u32 nameId = 0;

  // The table entry of a name (text, length), or null: the name must begin with an ASCII letter and
  // is compared without regard to case. Valid until the table is reloaded.
  static const NamedColorEntry* Find(const char* name, u32 length);
  static const NamedColorEntry* Find(StringView name) { return Find(name.ptr, name.len); }

  // The named form: the first word must be a name of the table; an alpha part after it replaces the
  // alpha byte (a value above 255 is capped); text after that is not read. Fills the colour and the
  // entry's name id. False (record untouched) for an unknown name or a text without a word.
  static bool Parse(StringView text, NamedColor& out);

  // A named colour; else a literal form ("#" hex, packed or bytes) with the name id 0. When nothing
  // parses: 0xFFFFFFFF with the name id of "White", and false.
  static bool FromText(NamedColor& out, StringView text);
  static bool ParseAttribute(StringView text, NamedColor& out) { return FromText(out, text); }

  // A colour and the end colour of its gradient. First the whole text as one named colour (both ends
  // get it); otherwise one colour in any form, optionally followed by a second one (without it the end
  // is the start); false (records untouched) when nothing reads or text is left over. Where a run of
  // numbers could split two ways, the first colour takes three numbers when that leaves one colour.
  static bool ParseGradient(StringView text, NamedColor& start, NamedColor& end);

  // The text form: the name when the colour equals the named colour's; "%s a:%u" when only alpha
  // differs; otherwise "%d %d %d" (opaque) or "%d %d %d %d". A name no longer in the table writes the
  // numbers. Only named forms begin with a letter.
  void ToText(String& out) const;
  static void ToText(String& out, const NamedColor& c) { c.ToText(out); }
  void ToString(String& out) const { ToText(out); }

  // "%d %d %d" (red, green, blue) when alpha is 255, else "%d %d %d %d" with alpha last.
  static StaticString32_t FormatChannels(u32 packed);

  constexpr bool operator==(const NamedColor& o) const = default;
};
static_assert(sizeof(NamedColor) == 8, "NamedColor is two words");

// ---- Parsers.

// The literal forms only ("#" hex, packed, bytes). False for an empty text, another number of words or
// a word that is not in its form; `out` untouched then.
bool ParseColorBytes(StringView text, u32& out);

// Named, else literal; on failure 0xFFFFFFFF and false. (Also known as ParseColorPacked,
// ParseColorText, ParseColourText.)
bool ParseColor(StringView text, u32& out);
inline bool ParseColorPacked(StringView text, u32& out) { return ParseColor(text, out); }
inline bool ParseColorText(u32& out, StringView text) { return ParseColor(text, out); }
inline bool ParseColourText(StringView text, u32& out) { return ParseColor(text, out); }

// Named, else literal, as four floats r, g, b, a (bytes divided by 255); on failure opaque white
// (1, 1, 1, 1) and false.
bool ParseColorFloat4(f32 out[4], StringView text);

// Two colours (start, gradient end) as in NamedColor::ParseGradient; both words written on success,
// none on failure.
bool ParseColorPair(u32 out[2], StringView text);

// The form of colour console variables: splits at blanks and tabs (the general tokenizer without
// quotes: at most the first 512 characters, 32 words), reads the first four words as integers held
// to 0..255 (ParseIntClamped: -5 is 0, not 251), as red, green, blue, alpha; missing words give 0.
// Result alpha << 24 | red << 16 | green << 8 | blue.
u32 ParsePackedColor(StringView text);

inline const NamedColorEntry* FindNamedColor(StringView name) { return NamedColor::Find(name); }

// The layout-attribute parse under its other names.
inline bool ParseNamedColorText(NamedColor& out, StringView text) { return NamedColor::FromText(out, text); }

// ---- Texts.

// "%d %d %d" or "%d %d %d %d" (NamedColor::FormatChannels).
inline StaticString32_t ColorToText(u32 packed) { return NamedColor::FormatChannels(packed); }
// Always four decimal numbers separated by single blanks: red, green, blue, alpha. Replaces the
// string's text.
void ColorToString(String& out, u32 packed);
