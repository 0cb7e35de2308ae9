// How matchmaking queues rotate their maps and gameplays: a queue either steps through its map
// rotations on a fixed period, or belongs to a rotation group in which every period draws a map, a
// gameplay and a bot list for each queue of the group. Working out the current choice from these
// settings is the economy definitions' (they keep the results in QueueRotationCache).
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

class BitStream;

// Any map of an option may be played with any gameplay of it.
struct MapOption {
  Vector<SharedString> maps;
  Vector<SharedString> gameplays;
};

// A map rotation as text: options joined by ";", each "maps:gameplays", names joined by ",", so
// "m1,m2:g1;m3:g2,g3" is two options.
namespace MapOptionList {
// Replaces the list with the options of the value's text; a part without exactly one ":", or with no
// maps or no gameplays, is dropped.
void FromText(Vector<MapOption>& list, const DictValue& value);
void ToText(const Vector<MapOption>& list, DictValue& value);
// The counts as variable-length integers, each name zero-terminated. A stream that ends early or
// claims more than it holds leaves the list as it was and returns false.
bool ReadBitStream(Vector<MapOption>& list, BitStream& stream);
void WriteBitStream(const Vector<MapOption>& list, BitStream& stream);
}  // namespace MapOptionList

// Team setups of a queue's gameplays; a queue whose gameplays do not agree (or are unknown) has kMixed.
enum QueueTeamSetup : i32 {
  QTS_VERSUS = 0,
  QTS_COOP_VS_AI = 1,
  QTS_PVE = 2,
  QTS_OTHER = 3,
  QTS_MIXED = 4,
};

struct QueueGameplaySettings {
  SharedString queueName;
  SharedString queueRotationGroup;  // empty: no group
  i64 rotationPeriod = 0;           // seconds; 0: no period
  Vector<Vector<MapOption>> mapRotations;
  Vector<SharedString> botLists;  // bot factions for PvE
  void ReadFromDict(const Dict& in);
  void ReadMapRotations(const Dict& in);
};

struct QueueRotationGroup {
  SharedString name;
  i64 rotationInterval = 0;  // seconds
  i64 seed = 0;              // the low 32 bits are used
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

// The current rotation of a queue: its options until expireTime (ms since 1970; 0: never changes).
struct QueueRotationInfo {
  i64 expireTime = 0;
  Vector<MapOption> mapOptionList;
  SharedString botList;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class QueueRotationSettings final : public PersistableData {
 public:
  Vector<QueueGameplaySettings> queueGameplaySettings;
  Vector<QueueRotationGroup> queueRotationGroups;

  // The team setup all gameplays of the queue's rotations share; QTS_MIXED when they differ, when none
  // of them is known or when no settings name the queue.
  i32 GetTeamSetup(const SharedString& queue) const;
  void WriteQueue(const QueueGameplaySettings& q, Dict& out) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
