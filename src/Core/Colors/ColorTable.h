// Storage of the named-colour table and the whitespace tokenizers of colour texts.
//
// `NamedColours` is the process-wide vector of 48-byte colour records that the UI colour loader fills
// from "ui/colors.xml" and that colour lookups search. It stays sorted by name: the names are compared
// over the length of the shorter one without regard to (ASCII) case, and when that part is equal the
// shorter name comes first. Records do not own their names: the loader keeps the texts alive as long
// as the records (they come from the name table).
//
// The tokenizers split a colour text (red, green, blue and alpha written as separate numbers) into
// copies of its words; they are the general tokenizer with smaller limits of input and tokens.
//
// Threads: the table belongs to the main thread (the loader and the lookups); no lock. Tokenizers are
// plain objects of their caller.
#pragma once
#include <type_traits>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Colors/NamedColorTable.h"
#include "Core/Text/TextUtil.h"
#include "Core/Text/Tokenizer.h"

// The records are the colour module's entries (NamedColorTable.h); this storage moves, clears and
// orders them by name and reads nothing else of them.
using NamedColourRecord = NamedColorEntry;
static_assert(std::is_trivially_copyable_v<NamedColourRecord>, "records move as bytes");

namespace NamedColours {
inline StringView NameOf(const NamedColourRecord& r) { return StringView(r.name, r.nameLength); }
constexpr u32 kMaxCount = 0x7FFFFFFE;

// Negative, 0 or positive: the table's order of names.
int CompareNames(StringView a, StringView b);

// The records, sorted by name; the pointers stay valid until the next InsertAt, Grow or Clear.
NamedColourRecord* Begin();
NamedColourRecord* End();
u32 Count();
u32 Capacity();

// The first record in [first, last) whose name is not ordered before `name`.
NamedColourRecord* LowerBound(NamedColourRecord* first, NamedColourRecord* last, StringView name);
// The record in [first, last) with that name (equal without regard to case), or last.
NamedColourRecord* Find(NamedColourRecord* first, NamedColourRecord* last, StringView name);
// Inserts a copy of the record before `position` (a record of the table or End()); the storage
// doubles when full (1 when empty; growing past kMaxCount is a broken invariant) and is 16-byte
// aligned. Returns the inserted record.
NamedColourRecord* InsertAt(NamedColourRecord* position, const NamedColourRecord& record);
// Appends `count` records cleared to zero.
void Grow(u32 count);
// Inserts at the record's place in the order; a record with an equal name is replaced.
NamedColourRecord* InsertSorted(const NamedColourRecord& record);
// Replaces the whole table with `count` records already in name order.
void Assign(const NamedColourRecord* records, u32 count);
// Empties the table and frees its storage.
void Clear();

inline NamedColourRecord* Find(StringView name) { return Find(Begin(), End(), name); }
}  // namespace NamedColours

// The separators of colour texts: blank, tab, line feed and carriage return.
const CharSet& ColourTextSeparators();

// The tokenizers of colour texts: the general tokenizer (Tokenizer.h) at smaller sizes. Called
// without flags they skip runs of separators and keep quoted tokens whole.
template <u32 InputChars, u32 MaxTokens>
using WhitespaceTokenizer = SizedTokenizer<InputChars, MaxTokens>;

// Red, green, blue and alpha as byte values.
using ColourBytesTokenizer = WhitespaceTokenizer<32, 4>;
// Up to eight colour values (two colours of four channels).
using ColourValuesTokenizer = WhitespaceTokenizer<64, 8>;
