// The matchmaker's tunable configuration: named lists that queues refer to (bot scaling by rating,
// widening of the rating search with the waiting time, bot fire rules), the settings of each queue and
// the low-online mode. Queue bans, a party's queue-join checks, slot reservation and the single-slot
// gameplay choice read a queue's settings through FindQueueSettings.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "GameShared/SettingsFields.h"

// Bots against players of up to this rating get these multipliers.
struct QueueBotCoef {
  i32 rating = 2147483647;
  f32 healthCoef = 1.0f;
  f32 damageCoef = 1.0f;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

// After waiting waitTime the search takes ratings this far off.
struct IncrementalStep {
  i32 waitTime = 0;
  i32 mmrRadius = 0;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

// A vertex of how well bots shoot at a live player, by the target's health fraction.
struct BotFireEntry {
  f32 playerHpPerc = 0.0f;
  f32 hitChance = 1.0f;    // 0 misses more often, 1 never misses
  f32 timeToShoot = 0.0f;  // seconds: the bot aims where the car was this long ago
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

// The entries as read, neither range-checked nor sorted.
struct BotFireRules {
  Vector<BotFireEntry> entries;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct QueueSettings {
  i32 minMmr = 0;
  i32 maxMmr = 2147483647;
  i32 minLevel = 0;
  i32 maxLevel = 999;
  i32 minPlayers = 0;
  i32 maxPlayers = 32;
  i32 maxTime = 10;
  i32 priority = 0;
  i32 minRecordSize = 1;
  i32 maxRecordSize = 4;
  i32 maxPlayersInGames = 0;  // 0: no limit
  bool requirePvpExperience = false;
  bool partyBalance = true;
  bool partyBalanceAllow4vs2 = true;
  bool forceEqualTeams = false;
  bool joininForbidden = false;
  bool disableEnemyClanmates = false;
  bool dontMatchClanmates = false;
  bool typeAgnosticBalance = false;
  bool helicoptersBalance = false;
  bool onePartyPerGame = false;
  i32 onePartyPerGameMinSize = 2;
  Vector<i32> forbiddenRegions;  // AuthRegion values; an unknown name reads as kAuthRegionUnexpected
  SharedString playerCarRarityScale;
  i32 numBots = -1;  // -1: the gameplay's own
  SharedString botScaleListName;
  SharedString incrementalStepsListName;
  SharedString incrementalStepsListNameLowOnline;
  Vector<SharedString> singleSlotGameplaySettings;
  Vector<u32> banDurations;  // seconds, one per successive ban
  u32 banAmnestyAfterSec = 0;
  SharedString botFireRulesName;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

template <class T>
struct MmNamedList {
  SharedString name;
  T list;
};

class MmQueueSettings final : public PersistableData {
 public:
  struct LowOnlineSettings {
    bool enabled = false;
    DailyInterval activeTime;
  };
  struct QueueEntry {
    SharedString queue;
    QueueSettings settings;
  };

  Vector<MmNamedList<Vector<QueueBotCoef>>> botScaleSettings;
  Vector<MmNamedList<Vector<IncrementalStep>>> incrementalSettings;
  Vector<MmNamedList<BotFireRules>> botFireRulesSettings;
  Vector<QueueEntry> queueSettings;
  LowOnlineSettings lowOnlineSettings;

  // Null for a name that is no queue; the first entry of the queue; else the shared defaults.
  const QueueSettings* FindQueueSettings(const SharedString& queue) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  // A section is replaced only when the document holds it as a non-empty object; the others stay.
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
