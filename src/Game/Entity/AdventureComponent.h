// An adventure offer attached to a game entity or a car: its kind, definition, the texts and icons of
// the adventure window, a requirement, a reward and an optional countdown. Mission scripts fill it on
// the server through the entity's "SetAdventureData"; clients receive it after the owner's own state.
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "Game/Entity/ComponentStorages.h"

class BitStreamDelta;
class ScriptTable;

enum class AdventureKind : i32 { none = 0, story = 1, side_story = 2, hard = 3, patrol = 4, pub = 5 };
// Exact texts "story" … "public"; anything else is none.
AdventureKind ParseAdventureKind(StringView text);

// The reward description's own replicated form belongs to its owner; until one is installed the
// reward stays on the server.
struct AdventureRewardCodec {
  void (*write)(const Dict& reward, BitStreamDelta& stream) = nullptr;
  bool (*read)(Dict& reward, BitStreamDelta& stream) = nullptr;
};
AdventureRewardCodec& AdventureRewardCodecs();

struct AdventureComponent {
  static constexpr u32 kTextCapacity = 64;
  using Text = StaticString<kTextCapacity>;

  EngineEntity* entity = nullptr;
  i32 kind = static_cast<i32>(AdventureKind::story);
  i32 id = -1;
  SharedString def;
  Text storyTitle;
  Text questTitle;
  Text questShortTitle;
  Text desc;
  Text shortDesc;
  SharedString avatar;
  SharedString storyIco;
  Text textParam1;
  Text textParam2;
  i32 requireLevel = 0;
  i32 requireUniversalRating = 0;
  i32 rewardExp = 0;
  Dict reward;  // the "reward" table as read
  bool useEnabled = true;
  f64 timerEnd = 0.0;  // seconds of game time
  bool showWindow = true;

  // Rewrites every field from the table (a missing key gives its default); texts are cut to their
  // capacity on a character.
  void Read(const ScriptTable& table);
  void WriteNetState(BitStreamDelta& stream) const;
  // A failed read changes nothing. `serverTime` is the snapshot's server game time.
  bool ReadNetState(BitStreamDelta& stream, f64 serverTime);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using AdventureComponentType = ComponentType<AdventureComponent, ComponentStorageKind::Pooled, 16, false, true>;

// Finds or adds the entity's component and reads the table into it.
AdventureComponent* SetAdventureData(EngineEntity* entity, const ScriptTable& table);
