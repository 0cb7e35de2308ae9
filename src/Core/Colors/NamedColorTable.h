// The named-colour table: the colours of "ui/colors.xml" by name, kept sorted for bisection search.
//
// File form: root element <Colors>; each child element is one colour with the attributes "name" (must
// begin with a letter), "value" (or "color": any literal colour form of Color.h, e.g. "255 128 0",
// "#FF8000", "0xFF00FF00") and the optional "listed" (true when the colour is offered in colour pickers;
// default false). A child without a usable name or value is skipped with a warning; a later colour of
// the same name (any case) replaces the earlier one.
//
// Order: names compared over the length of the shorter one without regard to case; when that part is
// equal, the shorter name first. Lookup is exact (whole name, any case).
//
// Thread: the table is loaded, reloaded and read on the main thread, without a lock. A reload replaces
// every entry, so entry pointers from `NamedColor::Find` are valid until the next load.
#pragma once
#include <cstddef>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Colors/Color.h"

// One colour of the table: 48 bytes, the name pointer and length first.
struct alignas(16) NamedColorEntry {
  const char* name = nullptr;  // NUL-terminated text of `nameId` in the name table (never moves)
  u32 nameLength = 0;
  u32 color = 0;   // 0xAARRGGBB
  u32 nameId = 0;  // name-table id of the name as the file spells it
  u8 listed = 0;   // 1: offered in colour pickers
  u8 reserved[3] = {};
  Color4f colorF;  // `color` as four floats
};
static_assert(sizeof(NamedColorEntry) == 48, "colour records are 48 bytes");

namespace NamedColorTable {

inline constexpr const char* kFileName = "ui/colors.xml";

// Reads "ui/colors.xml" through the virtual file system and replaces the table. On failure the error
// is logged ("Parse XML file '%s' failed." or "Load '%s': Root node <Colors> not found."), the old
// table stays and the result is false. Also the UI's reload.
bool Load();
bool LoadFile(StringView path);
// The same from text in memory; `name` is the file name the messages give.
bool LoadFromText(const char* text, size_t length, const char* name);

// The entries in order, and their count.
const NamedColorEntry* Entries();
u32 Count();
// The entry of exactly that name (any case), or null. No first-letter rule here (see NamedColor::Find).
const NamedColorEntry* FindExact(StringView name);
// The entry named by the text of `nameId` (any case), or null.
const NamedColorEntry* FindById(u32 nameId);
// Empties the table (tests, shutdown).
void Clear();

}  // namespace NamedColorTable

// The loader under its other name.
inline bool LoadNamedColours() { return NamedColorTable::Load(); }
