// Blueprint jams: design contests with a submission phase, a voting phase and rewards by place once
// the jam is final, with limits on the blueprint types, subtypes and parts an entry may use.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/UserRoles.h"

enum EBlueprintTypeBit : i32 { BT_CAR = 1 << 0, BT_LEVIATHAN = 1 << 1, BT_HELICOPTER = 1 << 2, BT_UNKNOWN = 1 << 3 };
inline constexpr i32 kAllBlueprintTypes = -1;
inline constexpr u32 kJamMaxPlace = 100;

struct BlueprintJamReward {
  u32 place = 0;  // zero-based: the file's place less one
  RewardDesc content;
  void ReadFromDict(const Dict& in);
};

// What a jam asks of a car design: its blueprint type, its chassis and the items of its parts. The car
// design code fills it from its own record.
struct JamDesignView {
  i32 blueprintTypeBit = BT_CAR;  // one of the EBlueprintTypeBit values
  ItemRef chassis;
  Vector<ItemRef> parts;
};

struct BlueprintJamDesc {
  SharedString name;
  SharedString desc;
  SharedString shortDesc;
  SharedString addDesc;
  i64 submissionStartTime = 0;
  i64 votingStartTime = 0;
  i64 finalizationTime = 0;
  i32 minDislikesFilter = 0;
  i32 maxViewsPerVoteFilter = 0;
  Vector<BlueprintJamReward> rewards;  // sorted by place
  String designNameTag;
  i32 allowedBlueprintTypes = 0;
  Vector<StaticString64_t> requiredSubtypes;
  Vector<StaticString64_t> restrictedSubtypes;
  Vector<SharedString> requiredParts;
  Vector<SharedString> restrictedParts;

  // The rewards from the first whose place is not below this zero-based place to the last.
  struct RewardRun {
    const BlueprintJamReward* first = nullptr;
    u32 count = 0;
  };
  RewardRun GetRewardsFromPlace(u32 place) const;
  bool IsPartRestricted(const ItemRef& item) const;
  // The design's type is allowed, no item of it is restricted, and it uses every required part and
  // subtype.
  bool IsDesignAllowed(const JamDesignView& design) const;

  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class BlueprintJamSettings final : public PersistableData {
 public:
  Vector<BlueprintJamDesc> jams;

  // Whether a design name tag may hold the text; installed by the social back end, which owns the
  // rule. Until then control characters, spaces and ASCII punctuation are refused.
  static inline bool (*s_nameTagAllows)(StringView tag) = nullptr;

  const BlueprintJamDesc* FindSubmissionJam(i64 nowMs) const;
  const BlueprintJamDesc* FindJam(const SharedString& name) const;
  void GetFinishedJams(i64 nowMs, Vector<const BlueprintJamDesc*>& out) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
