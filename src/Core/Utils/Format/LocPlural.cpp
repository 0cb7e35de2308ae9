/*
 * Fills placeholders and plural groups in localised texts. One template does the work for both
 * string kinds through two small adapters, and the public functions merely turn the number into
 * text, choose the language and wrap the string. Groups are resolved first, one at a time, and the
 * key's remaining occurrences in a last pass. Each step builds a complete new text in a separate
 * string and then hands it over, because the views being read point into the old one.
 */
#include "Core/Utils/Format/LocPlural.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Localize/Localize.h"
#include "Core/Text/Tokenizer.h"

namespace {

// A group's inside splits at ";" and " " with quotes: runs of separators give no empty forms.
constexpr CharSet kGroupSeparators("; ");

i64 Find(StringView text, StringView pattern, u32 from) {
  // An empty pattern counts as not found; otherwise AppendReplaced would match at the same spot
  // forever.
  if (pattern.len == 0 || text.len < pattern.len) return -1;
  for (u32 i = from; i + pattern.len <= text.len; ++i)
    if (std::memcmp(text.ptr + i, pattern.ptr, pattern.len) == 0) return i;
  return -1;
}

i64 FindChar(StringView text, char c, u32 from) {
  for (u32 i = from; i < text.len; ++i)
    if (text.ptr[i] == c) return i;
  return -1;
}

// Appends text with every occurrence of key replaced by value.
void AppendReplaced(String& out, StringView text, StringView key, StringView value) {
  u32 i = 0;
  for (i64 at; (at = Find(text, key, i)) >= 0;) {
    out.Append(text.ptr + i, static_cast<u32>(at) - i);
    out.Append(value);
    // Continues behind the match in the source text, so a value that itself contains the key is
    // not expanded again.
    i = static_cast<u32>(at) + key.len;
  }
  out.Append(text.ptr + i, text.len - i);
}

bool StartsWithNarrowSpace(StringView s) {
  return s.len >= 3 && static_cast<u8>(s.ptr[0]) == 0xE2 && static_cast<u8>(s.ptr[1]) == 0x80 &&
         static_cast<u8>(s.ptr[2]) == 0xAF;
}

// The two string kinds: read the text, and take a new text built in an engine string.
struct DynamicText {
  String& s;
  StringView View() const { return s.View(); }
  void Take(const String& built) { s.AssignN(built.Data(), built.Length()); }
};
struct FixedText {
  StaticString512_t& s;
  StringView View() const { return s.View(); }
  void Take(const String& built) { s.Assign(built.Data(), built.Length()); }
};

template <class Text>
void FormatPlural(Text text, StringView key, StringView value, i64 number, u32 language) {
  if (key.len == 0 || value.len == 0) return;
  u32 p = 0;
  for (;;) {
    // Fetched anew on each round, as Take has replaced the text that the previous view pointed
    // into.
    const StringView cur = text.View();
    if (p > cur.len) break;
    const i64 open = FindChar(cur, '{', p);
    if (open < 0) break;
    const i64 close = FindChar(cur, '}', static_cast<u32>(open) + 1);
    // Unlike the break above, this return also skips the final pass over the remaining keys.
    if (close < 0) return;  // unterminated group: the rest stays as it is
    const u32 o = static_cast<u32>(open), c = static_cast<u32>(close);
    Tokenizer tokens;
    tokens.Split(StringView(cur.ptr + o + 1, c - o - 1), kGroupSeparators, kSplitQuotes | kSplitSkipEmpty);
    // A group needs a head and at least one form. One whose head lacks this key stays untouched,
    // so a later call with another key can resolve it.
    if (tokens.Count() >= 2 && Find(tokens.Text(0), key, 0) >= 0) {
      // For "{$val$;day;days}" with 3 in English, the tokens are "$val$", "day" and "days", the
      // form is 1, and the result is "3 days".
      u32 form = LocPluralFormIndex(number, language);
      if (tokens.Count() < form + 2) {
        CORE_LOG(LOG_WARNING, "Wrong string formatting '%.*s'", static_cast<int>(cur.len), cur.ptr);
        // Form 0 is sure to exist here, since the group has at least two tokens.
        form = 0;
      }
      const StringView chosen = tokens.Text(form + 1);
      String built;
      built.Reserve(cur.len);
      built.Append(cur.ptr, o);
      AppendReplaced(built, tokens.Text(0), key, value);
      // A form that starts with U+202F brings its own gap; others get a normal space after the
      // head.
      if (!StartsWithNarrowSpace(chosen)) built.Append(" ", 1);
      built.Append(chosen);
      built.Append(cur.ptr + c + 1, cur.len - c - 1);
      text.Take(built);
    }
    // Moves one past the position of the opening brace, so the loop advances even when a group was
    // left alone, and braces further inside the group or its replacement are still examined.
    p = o + 1;
  }
  const StringView cur = text.View();
  if (Find(cur, key, 0) < 0) return;
  String built;
  built.Reserve(cur.len);
  AppendReplaced(built, cur, key, value);
  text.Take(built);
}

struct NumberText {
  char buf[32];
  u32 len;
  // A signed 64-bit number takes at most 20 characters with its sign, so the buffer holds it with
  // the terminator.
  explicit NumberText(i64 n) {
    len = static_cast<u32>(std::snprintf(buf, sizeof(buf), "%lld", static_cast<long long>(n)));
  }
  StringView View() const { return StringView(buf, len); }
};

}  // namespace

u32 LocPluralFormIndex(i64 number, u32 language) {
  if (language == LANG_RUSSIAN) {
    const i64 a = number % 10;
    // The tens digit singles out the teens: 22 has a 2 and b 2 and gets form 1, while 112 has a 2
    // but b 1 and gets form 2.
    const i64 b = (number % 100) / 10;
    if (a == 1 && b != 1) return 0;
    if (a >= 2 && a <= 4 && b != 1) return 1;
    return 2;
  }
  return number == 1 ? 0 : 1;
}

// The number only selects the form; valueText is what appears, so it may be formatted differently.
void LocFormatPlural(String& text, StringView key, StringView valueText, i64 number, u32 language) {
  FormatPlural(DynamicText{text}, key, valueText, number, language);
}

void LocFormatPluralStatic(StaticString512_t& text, StringView key, StringView valueText, i64 number, u32 language) {
  FormatPlural(FixedText{text}, key, valueText, number, language);
}

void LocFormatPluralInt(String& text, StringView key, i64 number) {
  LocFormatPluralIntLang(text, key, number, Localize::CurrentLanguage);
}

void LocFormatPluralIntLang(String& text, StringView key, i64 number, u32 language) {
  // Owns the characters that n.View() points to, so it has to outlive the call.
  const NumberText n(number);
  LocFormatPlural(text, key, n.View(), number, language);
}

void LocFormatPluralIntStatic(StaticString512_t& text, StringView key, i64 number) {
  LocFormatPluralIntStaticLang(text, key, number, Localize::CurrentLanguage);
}

void LocFormatPluralIntStaticLang(StaticString512_t& text, StringView key, i64 number, u32 language) {
  const NumberText n(number);
  LocFormatPluralStatic(text, key, n.View(), number, language);
}

const char* LocResolveText(StringView& text) {
  if (text.len > 0 && text.ptr[0] == '#') text = StringView(text.ptr + 1, text.len - 1);
  // The length is tested after the "#" is gone. The returned pointer carries no length here, so
  // the caller's updated view is what tells where the text ends.
  if (text.len == 0 || text.len > 63) return text.ptr;
  return LocKeyLookup(text);
}
