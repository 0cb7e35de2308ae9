// Surface types: the kinds of ground a contact can happen on, listed once in
// gamedata/materials/surface_types.xml and known everywhere by their index in that list (physics
// materials store it). The file holds a top-level `SurfaceTypes` element whose `SurfaceType` children
// carry a `name`; other elements and attributes are ignored, and so is any later `SurfaceTypes`.
//
// The list is empty until the first materials load and rebuilt by every later one; a missing file or
// element leaves it empty (the document loader reports a missing file). Duplicates each take an index;
// lookups find the first. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class XmlDocument;

namespace SurfaceTypes {
constexpr const char* kFilePath = "gamedata/materials/surface_types.xml";

// Empties the list (its storage is kept) and reads kFilePath.
void Load();
// The same from another file, or from a parsed document.
void LoadFrom(StringView path);
void LoadFromDocument(const XmlDocument& doc);
// The index of the first entry with that interned name id, or -1.
i32 IndexOf(u32 nameId);
// Interns the text (null counts as empty) and appends it.
void AddName(const char* text);
u32 Count();
u32 NameAt(u32 index);
}  // namespace SurfaceTypes
