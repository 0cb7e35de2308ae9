// Speech definitions: which voice lines the speech system plays for an item. "gamedata/speeches.xml"
// holds them as `Speeches` / `Speech name=…` with optional children `Defs` (item definition names),
// `SubType` (one item subtype), `sounds_ru` and `sounds_en` (sound paths), each value in a `name`
// attribute; lists split at commas and white space, with quoted tokens kept whole, at most 64 tokens
// from the first 2,048 bytes. The first record is the default one and must have neither conditions nor
// a subtype. A `Speech` without a name makes no record.
//
// Loaded with the gameplay definition set (a worker parses the file); read only after that load ends.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

class XmlDocument;

struct SpeechDef {
  SharedString name;
  Vector<SharedString> conditions;  // item definition names
  u32 subtype = 0;                  // name id of an item subtype; 0 none
  Vector<u32> soundsRu;             // name ids of sound paths
  Vector<u32> soundsEn;

  static constexpr u32 kMaxTokens = 64;
  static constexpr u32 kMaxListBytes = 2048;

  // Empties the table and reads the file (a file that cannot be read leaves it empty).
  static void Load();
  // The parse of a read document; `success` false does nothing.
  static void OnFileLoaded(bool success, const XmlDocument& document);
  static void Clear();
  static u32 Count();
  static const SpeechDef* At(u32 index);

  // What the check looks names up in: an item definition by name, and an item subtype's index (-1 for
  // none; index 0 is no subtype either). Without one, that lookup is not made.
  struct Lookups {
    bool (*itemDefExists)(const SharedString& name) = nullptr;
    i32 (*findSubtype)(u32 nameId) = nullptr;
  };
  // Logs every fault of the table (errors only); returns the number of messages.
  static u32 CheckData(const Lookups& lookups);
};
