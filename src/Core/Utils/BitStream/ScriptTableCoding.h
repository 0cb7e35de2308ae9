// Script tables over the bit stream: Lua remote calls, script-side replicated state and table
// differences travel in this form.
//
// A table is a run of entries closed by a zero byte. Each entry is one byte (key type << 4 | value
// type, the `ScriptValueType` numbers, with 1 meaning an integer), the key (number: uint32 of the
// truncated number; string: zero-terminated text; other types nothing) and the value (integer:
// uint32 read as signed; number: 32-bit float; string: zero-terminated text; boolean: one bit; table:
// nested in the same form; Vec3: three floats; Quat: the 32-bit packed rotation; U64: 64 bits; other
// types nothing). The writer sends every number as type 2; the reader accepts 1 and 2.
//
// Texts end at their first zero byte (a Lua string may hold more; the rest is not sent) and the
// reader keeps at most 255 bytes of each. Nesting is bounded by kMaxScriptTableDepth on both sides.
//
// Thread: the main thread (the script state's owner).
#pragma once
#include "Core/Base/Types.h"

class BitStream;
class ScriptTable;

inline constexpr u32 kMaxScriptTableDepth = 32;

// Appends the table; an empty handle or an empty table is the single zero byte. False when a value
// does not read as its type claims, or the nesting is deeper than kMaxScriptTableDepth (a table
// that contains itself); the entries written so far then stay in the stream without the closing
// zero byte, and the caller discards the stream.
bool WriteScriptTable(BitStream& stream, const ScriptTable& table);

// Makes `out` refer to a new table of the script system's state (which must exist) and fills it.
// Always true: a truncated stream ends the table at the first entry byte that cannot be read and
// failed reads give zero values; the stream's m_lastReadOK and m_allReadOk tell the caller. Nesting
// deeper than kMaxScriptTableDepth stops the whole read and clears both flags.
bool ReadScriptTable(BitStream& stream, ScriptTable& out);
