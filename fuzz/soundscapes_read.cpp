// A level's soundscapes file over arbitrary bytes.
//
// Input: an XML text read as "soundscapes.xml". Invariants: no crash or hang; one entry per child
// element of the first "soundscapes" element, none playing without a sound system; tags added and
// withdrawn again leave none active; a clear drops every entry.
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "Engine/Sound/Soundscape.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  Soundscape::Clear();
  Soundscape::ReadSoundscapes(doc);
  u32 expected = 0;
  if (const XmlNode list = doc.Child("soundscapes"))
    for (XmlNode n = list.FirstChildElement(); n; n = n.NextSiblingElement()) ++expected;
  Require(Soundscape::Entries().Size() == expected);
  Vector<u32> tags;
  for (const SoundscapeEntry& e : Soundscape::Entries()) tags.PushBack(e.tag);
  Soundscape::AddTags(tags.Data(), tags.Size());
  for (const SoundscapeEntry& e : Soundscape::Entries()) Require(e.cue == -1);
  Soundscape::RemoveTags(tags.Data(), tags.Size());
  for (u32 tag : tags) Require(Soundscape::TagCount(tag) == 0);
  Soundscape::Clear();
  Require(Soundscape::Entries().Empty());
  return 0;
}
