// Cinematic sequence documents over arbitrary bytes, as the level's cinematic player reads them.
//
// Input: a document's text. Invariants: no crash or hang; a document the player refuses (no
// "Cinematic" root, a "type" that names no command class) leaves the commands it held as they were;
// every command read writes its fields back out and reads them in again.
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"
#include "Game/GameEntity/CinematicCommands.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CinematicSystem* player = [] {
    RegisterCinematicCommands();
    return new CinematicSystem();
  }();
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  const u32 held = player->CommandCount();
  const f32 length = player->Length();
  if (!player->Load(doc)) {
    Require(player->CommandCount() == held);
    Require(player->Length() == length || (length != length && player->Length() != player->Length()));
    return 0;
  }
  XmlDocument out;
  XmlNode root = out.CreateRoot("Cinematic");
  for (u32 i = 0; i < player->CommandCount(); ++i) {
    XmlNode e = root.AppendChild("Command");
    player->Command(i)->WriteXml(e);
    player->Command(i)->ReadXml(e);
  }
  return 0;
}
