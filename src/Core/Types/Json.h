// The JSON reader: text to `Dict` / `DictArray` / `DictValue`, over its own tokenizer.
//
// The reader accepts exactly the JSON grammar (RFC 8259): the tokenizer finds strings, containers and
// primitives in one linear pass, and the reader checks what it lets through — the separators between
// tokens (missing or trailing commas, colons), number syntax, escapes, control characters and UTF-8 in
// strings, and text after the root value. Escapes are decoded, \u surrogate pairs to one UTF-8 sequence
// (a lone surrogate becomes U+FFFD). Integers without fraction or exponent that fit 64 bits become
// integers, every other number a 32-bit float. Duplicate keys: the last one wins. Nesting deeper than
// kJsonMaxDepth is refused ("nesting too deep" at the bracket that goes past it) while the text is
// scanned. The text ends at its length or at its first zero byte, whichever comes first.
//
// Failures return false with the byte offset and a short reason in the optional error record; the
// output then holds what was read before the failure (possibly nothing). Any thread; nothing shared
// but the string table. Each reading thread keeps a 32 KB cache of the table entries it met (pointers,
// no references), and the token array of its last read (12 bytes a token; one above a million tokens
// only while the next read fills a quarter of it); both are freed when the thread ends.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class Dict;
class DictArray;
class DictValue;

inline constexpr u32 kJsonMaxDepth = 512;

struct JsonParseError {
  u32 offset = 0;                // byte offset in the text where reading stopped
  const char* reason = nullptr;  // static text
};

// Any JSON value as the root. An empty text is an error here.
bool ParseJSON(StringView text, DictValue& out, JsonParseError* error = nullptr);
// Clears the Dict, then reads a JSON object into it. An empty text gives an empty Dict and true; a root
// that is not an object is false.
bool ParseJSONToDict(const char* text, u32 length, Dict& out, JsonParseError* error = nullptr);
inline bool ParseJSONToDict(StringView text, Dict& out, JsonParseError* error = nullptr) {
  return ParseJSONToDict(text.ptr, text.len, out, error);
}
// Clears the array, then reads a JSON array into it. An empty text gives an empty array and true; an
// object root logs "ParseJSON: tried to parse object as array" and fails, as does any other root.
bool ParseJSONToDictArray(StringView text, DictArray& out, JsonParseError* error = nullptr);
