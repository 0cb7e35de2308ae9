// `Dict` trees inside a `BitStream`: call arguments, results and records of server objects and
// service links.
//
// A value is its kind byte (0-6), then: bool a byte 0/1; integer a prefix code (leading 1 bits of the
// first byte give the count of low bytes that follow, so small values take one byte and every
// negative one nine); float 32 bits; string its text and a zero byte; object a u32 count and per
// entry the key text, a zero byte and the value; array a u32 count and the values.
//
// Readers use tracked reads only, so a truncated stream shows in m_lastReadOK / m_allReadOk and the
// reader returns false. Keys are cut at 2047 bytes; a repeated key keeps its first place and its last
// value. Arrays of more than 67,108,864 elements and trees nested deeper than kDictCodingMaxDepth
// are refused. Texts end at their first zero byte. Same thread rules as the stream and the tree.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"

inline constexpr u32 kDictCodingMaxKeyBytes = 2047;
inline constexpr u32 kDictCodingMaxArrayCount = 0x4000000;
inline constexpr u32 kDictCodingMaxDepth = 512;

// Appends one value; a kind outside 0-6 is a broken invariant.
void WriteDictValue(BitStream& stream, const DictValue& value);
// Object and array bodies (count and entries) without a kind byte.
void WriteDict(BitStream& stream, const Dict& dict);
void WriteDictArray(BitStream& stream, const DictArray& array);
// The integer prefix code alone.
void WriteDictInt(BitStream& stream, i64 value);

// Reads one value into out; kind 0 leaves out untouched (callers pass it null). An unknown kind is
// logged ("Incorrect value type in ReadDictValue") and fails.
bool ReadDictValue(BitStream& stream, DictValue& out);
// Bodies into the given container, cleared first. A failed object read leaves it empty; a failed
// array read keeps the elements read before the failure. A count that fails to read gives an empty
// container and true (the stream's flags carry the failure).
bool ReadDict(BitStream& stream, Dict& dict);
bool ReadDictArray(BitStream& stream, DictArray& array);
