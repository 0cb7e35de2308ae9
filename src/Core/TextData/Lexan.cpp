/*
 * Breaks a text in memory into names, numbers, quoted strings and punctuation of a C-like syntax.
 * ReadToken first hands out a pushed-back token; otherwise it skips white space and comments and
 * picks a reader by the next character, and that reader moves cursor past what it accepted. Tokens
 * point into the text itself, so they are usable only as long as it exists. An error sets a flag
 * that stops further scanning until the lexer is initialised again. ParserToken turns the
 * characters of a number token into a value later, on request.
 */
#include "Core/TextData/Lexan.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsExtendedNameChar(char c) { return c == '-' || c == '.' || c == '/' || c == ':' || c == '\\' || c == '~'; }
// '-' is missing here on purpose of the grammar: it may continue an extended name, as in a-b, but
// a leading minus stays punctuation.
bool IsExtendedNameStart(char c) { return c == '.' || c == '/' || c == ':' || c == '\\' || c == '~'; }

// Longest first within each length, so a prefix scan of the table finds the longest match.
const char* const kPunctuators[] = {
    ">>=", "<<=",                                                                                      //
    "+=",  "-=",  "*=", "/=", "%=", "++", "--", "&=", "|=", "^=", ">>", "<<", ">=", "<=", "==", "!=",  //
    "&&",  "||",                                                                                       //
    "=",   "+",   "-",  "*",  "/",  "%",  "&",  "|",  "^",  "~",  "!",  ">",  "<",  "{",  "}",  "(",   //
    ")",   "[",   "]",  ";",  ":",  "#",  ",",  ".",  "$",  "?",
};

}  // namespace

// ---- ParserToken ----

bool ParserToken::ParseFloat(f32* out) const {
  *out = 0;
  if (Type() != TOKEN_NUMBER || NumberForm() != TOKEN_FLOAT) return false;
  const char* p = start;
  double mantissa = 0;
  int exponent = 0;
  for (; p < end && IsDigit(*p); ++p) mantissa = mantissa * 10 + (*p - '0');
  if (p < end && *p == '.') {
    // Fraction digits join the same mantissa and lower the exponent: "1.25e3" becomes 125 with -2,
    // then +3 gives 125 * 10 = 1250.
    for (++p; p < end && IsDigit(*p); ++p) {
      mantissa = mantissa * 10 + (*p - '0');
      --exponent;
    }
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int e = 0;
    for (; p < end && IsDigit(*p); ++p) {
      // Further exponent digits are consumed but ignored once e reaches 100000, which keeps the
      // int from overflowing.
      if (e < 100000) e = e * 10 + (*p - '0');
    }
    exponent += negative ? -e : e;
  }
  *out = static_cast<f32>(exponent == 0 ? mantissa : mantissa * std::pow(10.0, exponent));
  return true;
}

// Converts by the form the lexer recorded; a float token fails with 0 in out. The arithmetic is
// unsigned, so a value beyond 32 bits wraps: decimal 4294967296 gives 0.
bool ParserToken::ParseUInt(u32* out) const {
  *out = 0;
  if (Type() != TOKEN_NUMBER) return false;
  const char* p = start;
  u32 value = 0;
  switch (NumberForm()) {
    case TOKEN_DECIMAL:
      for (; p < end && IsDigit(*p); ++p) value = value * 10 + static_cast<u32>(*p - '0');
      break;
    case TOKEN_HEX:
      for (p += 2; p < end && IsHexDigit(*p); ++p) {
        const char c = *p;
        // Setting bit 0x20 lowers the letter, so 'F' and 'f' both give 15.
        const u32 d = IsDigit(c) ? static_cast<u32>(c - '0') : static_cast<u32>((c | 0x20) - 'a' + 10);
        value = value * 16 + d;
      }
      break;
    case TOKEN_OCTAL:
      for (; p < end && *p >= '0' && *p <= '7'; ++p) value = value * 8 + static_cast<u32>(*p - '0');
      break;
    default: return false;
  }
  *out = value;
  return true;
}

// ---- Lexan ----

bool Lexan::InitFromMemory(const char* text, u32 length, StringView labelName, u32 lexOptions) {
  // A buffer owned from an earlier file is freed, unless the new text is that very buffer. In that
  // case only the pointer is dropped, and the caller has to keep track of the memory.
  if (fileBuffer && reinterpret_cast<const char*>(fileBuffer) != text) {
    GlobalHeap::Free(fileBuffer);
  }
  fileBuffer = nullptr;
  textStart = cursor = textEnd = nullptr;
  line = 1;
  error = 0;
  pushback = ParserToken{};
  name = labelName;
  options = lexOptions;
  // The old state is already cleared here, so after a failed start ReadToken returns false instead
  // of reading the previous text.
  if (!text || length == 0) return false;
  textStart = text;
  cursor = text;
  textEnd = text + length;
  // A leading UTF-8 byte order mark is stepped over; otherwise its first byte would be reported as
  // invalid punctuation.
  if (length > 3 && static_cast<u8>(text[0]) == 0xEF && static_cast<u8>(text[1]) == 0xBB &&
      static_cast<u8>(text[2]) == 0xBF) {
    cursor += 3;
  }
  return true;
}

bool Lexan::OpenFile(StringView path, u32 lexOptions) {
  u8* buffer = nullptr;
  u64 size = 0;
  // An empty file counts as a failure, and so does one whose size does not fit the u32 length. The
  // buffer is not yet owned by the lexer on this path, so it is freed here.
  if (!FileSystem::ReadWholeFile(path, &buffer, &size, nullptr) || size == 0 || size > 0xFFFFFFFFull) {
    if (buffer) GlobalHeap::Free(buffer);
    Release();
    name = path;
    return false;
  }
  const bool ok = InitFromMemory(reinterpret_cast<const char*>(buffer), static_cast<u32>(size), path, lexOptions);
  // Ownership is taken only after InitFromMemory, which frees the previous buffer and clears
  // fileBuffer.
  fileBuffer = buffer;
  return ok;
}

// Frees only text loaded by OpenFile; text passed to InitFromMemory stays with its caller. Tokens
// that point into a freed file buffer must not be used afterwards.
void Lexan::Release() {
  if (fileBuffer) GlobalHeap::Free(fileBuffer);
  fileBuffer = nullptr;
  textStart = cursor = textEnd = nullptr;
  pushback = ParserToken{};
  error = 0;
  line = 0;
  link = nullptr;
}

void Lexan::Pushback(const ParserToken& token) {
  CORE_CHECK(pushback.kind == 0);
  pushback = token;
  line = static_cast<u16>(line - token.newLines);
}

// Only white space is looked through, so a remaining comment still counts as text. Without any
// text the answer is true.
bool Lexan::AtEndOfText() const {
  if (pushback.kind != 0) return false;
  for (const char* p = cursor; p && p < textEnd; ++p) {
    const u8 c = static_cast<u8>(*p);
    if (c < 1 || c > 32) return false;
  }
  return true;
}

void Lexan::ErrorV(const char* format, va_list args) {
  char message[512];
  std::vsnprintf(message, sizeof(message), format, args);
  CORE_LOG(LOG_ERROR, "%s(%d)Parser: %s", name.c_str(), line, message);
  // ReadToken checks this flag and scans no further; warnings leave it alone.
  error = 1;
}

void Lexan::WarningV(const char* format, va_list args) {
  char message[512];
  std::vsnprintf(message, sizeof(message), format, args);
  CORE_LOG(LOG_WARNING, "%s(%d)Parser: %s", name.c_str(), line, message);
}

void Lexan::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ErrorV(format, args);
  va_end(args);
}

void Lexan::Warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WarningV(format, args);
  va_end(args);
}

// White space, joined lines and comments. False when the text ended inside a comment.
bool Lexan::SkipWhiteSpace(u16* newLines) {
  while (cursor < textEnd) {
    const char c = *cursor;
    const u8 uc = static_cast<u8>(c);
    // A zero byte is not white space; it ends the skipping and reaches the token readers.
    if (uc >= 1 && uc <= 32) {
      if (c == '\n') {
        ++line;
        ++*newLines;
      }
      ++cursor;
      continue;
    }
    if (c == '\\') {
      // A backslash before a line end joins the two lines: the token after it counts as on the
      // same line, but messages keep the physical line number.
      const char* p = cursor + 1;
      if (p < textEnd && *p == '\r') ++p;
      if (p < textEnd && *p == '\n') {
        ++line;
        cursor = p + 1;
        continue;
      }
      // Not a line join: the backslash is left for the readers, where it begins a name under
      // kExtendedNames and is invalid punctuation otherwise.
      return true;
    }
    if (c == '/' && cursor + 1 < textEnd && cursor[1] == '/') {
      // The line feed itself is not consumed, so the white-space branch above counts it.
      cursor += 2;
      while (cursor < textEnd && *cursor != '\n') ++cursor;
      continue;
    }
    if (c == '/' && cursor + 1 < textEnd && cursor[1] == '*') {
      const char* p = cursor + 2;
      for (;;) {
        // Both characters of the closing mark must lie inside the text, hence the test on p + 1.
        if (p + 1 >= textEnd) {
          cursor = textEnd;
          Warning("incomplete comments");
          return false;
        }
        if (*p == '*' && p[1] == '/') break;
        if (*p == '\n') {
          ++line;
          ++*newLines;
        }
        ++p;
      }
      cursor = p + 2;
      continue;
    }
    return true;
  }
  return true;
}

bool Lexan::ReadToken(ParserToken* token) {
  // Served before the error test, so a pushed-back token is still delivered after an error.
  if (pushback.kind != 0) {
    *token = pushback;
    pushback = ParserToken{};
    line = static_cast<u16>(line + token->newLines);
    return true;
  }
  if (error || !cursor) return false;
  u16 newLines = 0;
  if (!SkipWhiteSpace(&newLines)) return false;
  if (cursor >= textEnd) return false;

  *token = ParserToken{};
  // Taken after the skipping, so this is the line on which the token begins.
  token->line = line;
  token->newLines = newLines;
  const char c = *cursor;
  // The order of these tests matters: ".5" must be taken as a number before kExtendedNames lets
  // '.' begin a name, and names come before punctuation so that '/' or ':' can start one.
  if (IsDigit(c) || (c == '.' && cursor + 1 < textEnd && IsDigit(cursor[1]))) return ReadNumber(token);
  if (IsAlpha(c) || c == '_' || ((options & kExtendedNames) && IsExtendedNameStart(c))) return ReadName(token);
  if (c == '"' || c == '\'') return ReadString(token);
  return ReadPunctuation(token);
}

bool Lexan::ReadNumber(ParserToken* token) {
  const char* p = cursor;
  token->start = p;
  // Hexadecimal numbers take no suffix: the F in 0x1F is a digit, and 0x10L leaves L for the next
  // token.
  if (p[0] == '0' && p + 1 < textEnd && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    const char* digits = p;
    while (p < textEnd && IsHexDigit(*p)) ++p;
    if (p == digits) {
      Error("incomplete hex number or invalid char");
      return false;
    }
    token->kind = TOKEN_NUMBER | TOKEN_HEX;
    token->end = cursor = p;
    return true;
  }

  // Digits and points are collected first and classified afterwards. "1.2.3" has two points and is
  // a dotted integer, allowed only with kDottedIntegers and never with a leading point.
  u32 dots = 0;
  bool octalDigitsOnly = true;
  while (p < textEnd && (IsDigit(*p) || *p == '.')) {
    if (*p == '.') ++dots;
    if (*p == '8' || *p == '9') octalDigitsOnly = false;
    ++p;
  }
  if (dots >= 2) {
    if (*cursor == '.') {
      Error("invalid number");
      return false;
    }
    if (!(options & kDottedIntegers)) {
      Error("invalid doted integer token");
      return false;
    }
    token->kind = TOKEN_DOTTED_INTEGER;
    token->end = cursor = p;
    return true;
  }

  bool isFloat = dots == 1;
  // An 'e' directly after the digits commits to an exponent, so "1em" is an error rather than a
  // number followed by a name.
  if (p < textEnd && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < textEnd && (*p == '+' || *p == '-')) ++p;
    if (p >= textEnd) {
      Error("expected exponent value");
      return false;
    }
    if (!IsDigit(*p)) {
      Error("expected exponent value, not %c", *p);
      return false;
    }
    while (p < textEnd && IsDigit(*p)) ++p;
    isFloat = true;
  }

  // A leading zero with more digits means octal: "017" is octal, "0" is decimal and "08" is an
  // error. "09.5" is fine because floats are excluded first.
  if (!isFloat && cursor[0] == '0' && p - cursor > 1) {
    if (!octalDigitsOnly) {
      Error("illegal digit for octal");
      return false;
    }
    token->kind = TOKEN_NUMBER | TOKEN_OCTAL;
  } else {
    token->kind = TOKEN_NUMBER | (isFloat ? TOKEN_FLOAT : TOKEN_DECIMAL);
  }
  // Any of these suffixes makes the token a float, even without a point: "10f" and "10L" both do.
  // The suffix belongs to the token, and ParseFloat stops before it.
  if (p < textEnd && (*p == 'f' || *p == 'F' || *p == 'l' || *p == 'L')) {
    ++p;
    token->kind = TOKEN_NUMBER | TOKEN_FLOAT;
  }
  token->end = cursor = p;
  return true;
}

bool Lexan::ReadName(ParserToken* token) {
  const char* p = cursor;
  token->start = p;
  const bool extended = (options & kExtendedNames) != 0;
  // The first character was already checked by ReadToken, under the stricter start rule.
  ++p;
  while (p < textEnd && (IsAlpha(*p) || IsDigit(*p) || *p == '_' || (extended && IsExtendedNameChar(*p)))) ++p;
  token->kind = TOKEN_NAME;
  token->end = cursor = p;
  return true;
}

// The token covers the raw characters between the quotes; escape sequences are stepped over, not
// translated.
bool Lexan::ReadString(ParserToken* token) {
  const char quote = *cursor;
  const char* p = cursor + 1;
  token->start = p;
  const bool escapes = !(options & kNoEscapes);
  for (;;) {
    if (p >= textEnd) {
      cursor = textEnd;
      Error("missing closing quote");
      return false;
    }
    const char c = *p;
    if (c == quote) break;
    if (c == '\n') {
      cursor = p;
      Error("new line in string");
      return false;
    }
    // The character after a backslash is skipped with it, so an escaped quote does not close the
    // string and an escaped line feed may continue it on the next line.
    if (c == '\\' && escapes && p + 1 < textEnd) {
      if (p[1] == '\n') ++line;
      p += 2;
      continue;
    }
    ++p;
  }
  token->kind = TOKEN_STRING;
  // The end excludes the closing quote while cursor moves past it; in the other readers the two
  // are equal.
  token->end = p;
  cursor = p + 1;
  return true;
}

bool Lexan::ReadPunctuation(ParserToken* token) {
  const size_t room = static_cast<size_t>(textEnd - cursor);
  // The first entry that fits wins, so ">>=" has to stand before ">>" and ">>" before ">". The
  // length test comes before the comparison because the text need not be terminated.
  for (const char* punct : kPunctuators) {
    const size_t n = std::strlen(punct);
    if (n <= room && std::memcmp(cursor, punct, n) == 0) {
      token->kind = TOKEN_PUNCTUATION;
      token->start = cursor;
      token->end = cursor = cursor + n;
      return true;
    }
  }
  Error("invalid punctuation '%c'", *cursor);
  return false;
}
