// Cinematic sequence files over arbitrary bytes, as the cinematic manager loads them for a level.
//
// Input: an XML text read as one sequence file. Invariants: no crash or hang; a document without a
// "Cinematic" element makes no sequence and leaves the one held under that name as it was; a loaded
// sequence holds only commands of the known types, and loading it again refills the same sequence.
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"
#include "Game/Cinematics/CinematicSystems.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  CinematicManager manager(nullptr);
  XmlDocument held;
  const char kHeld[] = "<Cinematic length='3'><Command type='FadeIn'/></Cinematic>";
  Require(held.LoadBuffer(kHeld, sizeof(kHeld) - 1));
  Require(manager.Load("seq", held) != nullptr);
  CinematicSequence* s = manager.Load("seq", doc);
  Require(manager.SequenceCount() == 1);
  if (!s) {
    const CinematicSequence* kept = manager.FindSequence("seq");
    Require(kept && kept->commands.Size() == 1 && kept->length == 3.0f);
    return 0;
  }
  for (const CinematicCommand& c : s->commands) Require(c.type >= 1 && c.type <= kCinematicCommandTypeCount);
  const u32 commands = s->commands.Size();
  Require(manager.Load("seq", doc) == s && s->commands.Size() == commands);
  manager.UnloadAll();
  Require(manager.SequenceCount() == 0);
  return 0;
}
