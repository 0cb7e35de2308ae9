// Matchmaking storages: the delays and fall-back order between regions, how games are spawned on
// battle servers (with optional rating scripts that pick a battle-server farm), and which matchmaker
// shard serves which queue.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "GameShared/SettingsEnums.h"

struct MmRegionDelayRule {
  i32 region = kAuthRegionUnexpected;
  i32 delay = 0;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct MmRegionDelaySettings {
  i32 region = kAuthRegionUnexpected;
  Vector<MmRegionDelayRule> delays;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct MmRegionFallbackRule {
  i32 fromRegion = kAuthRegionUnexpected;
  InlineVector<i32, 6> toRegions;  // in order of preference
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class MmRegionSettings final : public PersistableData {
 public:
  Vector<MmRegionDelaySettings> regionDelaySettings;
  Vector<MmRegionFallbackRule> regionFallbackRules;

  // Built-in fall-back rules: each region falls back to every other one, in ascending order.
  bool Load() override;
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

struct DSSpawnSettingsData {
  i32 gamesPerTick = 100;
  i32 startGameRetries = 3;
  i32 farmDSCacheStep = 1;
  bool dsFarmSkip0Rated = true;
  i32 dsFarmSelection = 0;  // 0 by load, 1 by server count, 2 and up by the rating scripts
  Vector<String> dsFarmRatingScripts;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

// The rating scripts are code from settings: they are only compiled here, in a bare state (no
// libraries, only rand and rand_lower, inside a fixed arena), and precompiled chunks are refused.
class DSSpawnSettings final : public PersistableData {
 public:
  DSSpawnSettingsData settings;

  bool Load() override { return false; }
  // Stops at the first script that does not compile.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

  static constexpr u32 kScriptArenaBytes = 16 * 1024;
};

// What the sharding check reports before the queue definitions have loaded.
inline constexpr const char* kQueueDefsNotLoaded = "The matchmaking queue definitions are not loaded.\n";

// Which matchmaking queues each matchmaker shard serves: configuration i lists the queues of shard i.
// The number of shards and their addresses come from providers that a back-end node running several
// shards installs; without them everything goes to shard 0 and the address is empty.
class MMShardingContainer final : public PersistableData {
 public:
  Vector<Vector<SharedString>> items;

  static inline u32 (*s_shardCount)() = nullptr;
  static inline SOAddress (*s_shardAddress)(u32 shard) = nullptr;

  // The first configuration that lists the queue, when it is below the shard count; 0 otherwise.
  u32 GetQueueShard(const SharedString& queue) const;
  static SOAddress GetShardAddress(u32 shard);

  bool Load() override { return false; }
  // Every queue must be defined; before the queue definitions have loaded every content is refused.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
