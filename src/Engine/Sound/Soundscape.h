// The level's soundscapes: ambient cues that play while their tag is active and their prevent tag is
// not. The list comes from "soundscapes.xml" in the level folder:
//
//   <soundscapes>
//     <wind cue-name="amb/wind" tag="outside" prevent-tag="storm"/>
//   </soundscapes>
//
// (each child element of the first "soundscapes" element is one soundscape; its element name is not
// used; a missing attribute is the empty name, and an empty prevent tag means none). Level sound
// entities activate and withdraw tags; a tag stays active while any activation of it is not
// withdrawn, and every change re-evaluates which cues play. The entries live from one level's load to
// the next load or unload; the active tags live for the whole run. Cues are started and stopped
// through the installed `SoundSystem`; without one nothing plays. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class XmlDocument;

struct SoundscapeEntry {
  u32 cueName = 0;     // NameTable id
  u32 tag = 0;         // NameTable id
  u32 preventTag = 0;  // NameTable id, 0: none
  i32 cue = -1;        // the playing instance, -1 while none
};

namespace Soundscape {
// Clear, then the soundscapes of the folder's "soundscapes.xml": a missing file leaves none; one that
// does not parse is logged with its path and leaves none.
void LoadSoundscapes(StringView levelFolder);
// The entries of a parsed document, appended in file order (the loader, and fuzzing).
void ReadSoundscapes(const XmlDocument& doc);
// Stops every entry's cue and drops the entries and the folder; the active tags stay.
void Clear();
void AddTags(const u32* tags, u32 count);
void RemoveTags(const u32* tags, u32 count);
// Starts what is allowed and not playing, stops what is no longer allowed.
void Update();

const Vector<SoundscapeEntry>& Entries();
StringView Folder();
// The activations of the tag not yet withdrawn (0: inactive).
u32 TagCount(u32 tag);
// Tests: no active tags.
void ClearTagsForTest();
}  // namespace Soundscape
