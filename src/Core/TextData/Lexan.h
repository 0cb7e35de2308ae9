// The lexer of the engine's tokenized text data: `Lexan` cuts one text into `ParserToken`s (names,
// quoted strings, numbers, punctuation, dotted integers), skipping white space and C/C++ comments.
//
// Tokens point into the lexan's text (never copied); a quoted string's token excludes its quotes and
// keeps its escapes as written. A lexan either reads caller memory (which must outlive it) or owns the
// whole-file buffer it read through the virtual file system; that buffer is freed when the lexan is
// initialised again or released. After an error (`Lexan::Error`) every read fails.
//
// Thread: one owner at a time; no locks.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/FilePath.h"

enum ParserTokenKind : u32 {
  TOKEN_NAME = 1,
  TOKEN_STRING = 2,
  TOKEN_NUMBER = 3,
  TOKEN_PUNCTUATION = 4,
  TOKEN_DOTTED_INTEGER = 5,
  // Number forms, in the second byte of a number token's kind.
  TOKEN_DECIMAL = 1u << 8,
  TOKEN_HEX = 2u << 8,
  TOKEN_OCTAL = 3u << 8,
  TOKEN_FLOAT = 4u << 8,
};

struct ParserToken {
  const char* start = nullptr;
  const char* end = nullptr;
  u32 kind = 0;
  u16 line = 0;      // from 1
  u16 newLines = 0;  // line breaks crossed since the previous token of the same text

  StringView Text() const { return StringView(start, static_cast<u32>(end - start)); }
  u32 Type() const { return kind & 0xFF; }
  u32 NumberForm() const { return kind & 0xFF00; }
  bool IsNumber() const { return Type() == TOKEN_NUMBER; }
  bool IsPunctuation(StringView p) const { return Type() == TOKEN_PUNCTUATION && Text() == p; }
  bool TextEquals(StringView s) const { return Text() == s; }

  // Value of a float number token (digits, fraction, decimal exponent with sign); false and 0 for
  // any other kind.
  bool ParseFloat(f32* out) const;
  // Value of a decimal, hexadecimal or octal number token, wrapping at 32 bits; false for any other
  // kind (floats included).
  bool ParseUInt(u32* out) const;
};

struct Lexan {
  enum Options : u32 {
    kExtendedNames = 1,   // names may hold - . / : \ ~ and start with . / : \ ~
    kDottedIntegers = 2,  // 1.2.3 is one dotted-integer token
    kNoEscapes = 4,       // a backslash in a string is an ordinary character
  };

  const char* textStart = nullptr;
  const char* cursor = nullptr;
  const char* textEnd = nullptr;
  u8* fileBuffer = nullptr;  // owned when the lexan read a file
  u16 line = 0;
  u8 error = 0;
  FilePath name;
  u32 options = 0;
  Lexan* link = nullptr;  // for the owner's stack
  ParserToken pushback;   // empty while its kind is 0

  Lexan() = default;
  ~Lexan() { Release(); }
  Lexan(const Lexan&) = delete;
  Lexan& operator=(const Lexan&) = delete;

  // Points the lexan at caller memory. False for a null or empty text. The bytes EF BB BF are skipped
  // when the text is longer than three bytes.
  bool InitFromMemory(const char* text, u32 length, StringView name, u32 options);
  // Reads the whole file through the virtual file system and owns the buffer. False when the file
  // cannot be read or is empty.
  bool OpenFile(StringView path, u32 options);
  // Frees the owned file buffer and empties the lexan.
  void Release();

  // The next token: the pushed-back one first. False at the end of the text or after an error.
  bool ReadToken(ParserToken* token);
  // One slot: pushing into a full slot is a broken invariant.
  void Pushback(const ParserToken& token);
  bool HasPushback() const { return pushback.kind != 0; }
  // True when nothing but white space is left (the pushback slot is empty). Comments count as text.
  bool AtEndOfText() const;

  // "%s(%d)Parser: %s" with the name and line, at ERROR; sets the error flag.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The same at WARNING, without the flag.
  void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ErrorV(const char* format, va_list args);
  void WarningV(const char* format, va_list args);

 private:
  bool SkipWhiteSpace(u16* newLines);
  bool ReadNumber(ParserToken* token);
  bool ReadName(ParserToken* token);
  bool ReadString(ParserToken* token);
  bool ReadPunctuation(ParserToken* token);
};
