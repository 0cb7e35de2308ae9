// Hangar visitor definitions: the bot cars that drive into the player's hangar, each with a car
// design, an icon and a display name, and five chat banks (greet, battle, player kill, death, horn)
// with a colour. "gamedata/hangar_visitors.xml": `HangarVisitors` / `Visitor name design ui_icon
// ui_name`, inside an optional `messages` with `onGreet` … `onHorn` (attribute `color`, children
// `strings` / `string value`). Texts keep at most 256 bytes.
//
// Visitors named "Default…" (seven characters or more) form the pool the hangar picks from by number;
// "Friends" is held apart; the rest are found by name (the first of a name). The tables are ready
// once the file and every visitor's design have loaded; before that (and for an empty pool) lookups
// give null. Loaded with the gameplay definition set; read on the main thread after it.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/SharedString.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"

class XmlDocument;

struct HangarVisitorMessageBank {
  Vector<StaticString256_t> messages;
  u32 color = 0xFFFFFFFFu;
};

struct HangarVisitorsDef {
  // The chat bank of each moment of a visit. Kept inside the definitions: the account records have a
  // `HangarVisitorEvent` of their own (a visit that happened).
  enum class HangarVisitorEvent : u8 { onGreet = 0, onBattle, onPlayerKill, onDeath, onHorn, Count };
  static constexpr u32 kBanks = static_cast<u32>(HangarVisitorEvent::Count);

  SharedString name;
  u32 designName = 0;  // name id
  CarDesignAssetRef design;
  StaticString256_t uiName;
  StaticString256_t uiIcon;
  Vector<HangarVisitorMessageBank> messageBanks;  // kBanks once read

  // Clears the tables and the ready flag, reads the file and the designs, then raises the flag.
  static void Load();
  // The parse of a read document (`success` false: empty tables), then ready.
  static void OnFileLoaded(bool success, const XmlDocument& document);
  static bool Ready();
  static const HangarVisitorsDef* Find(const SharedString& name);
  // The default visitor at n modulo their number.
  static const HangarVisitorsDef* GetDefault(u32 n);
  static const HangarVisitorsDef& Friends();
  static u32 DefaultCount();
  static u32 NamedCount();
  // Logs every fault (errors only); returns the number of messages. Without the file (a data set that
  // has no visitors) there is nothing to check.
  static u32 CheckData();
  static void Unload();
  static void Clear();
};
