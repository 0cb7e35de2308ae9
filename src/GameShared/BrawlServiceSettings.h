// The brawl service's settings: up to three refresh slots, each periodically picking active brawls from
// those players exhibited, and the limits of the exhibition.
#pragma once
#include "GameShared/ServerObject/UserRoles.h"

// The sample of one refresh slot. Only the two members these settings read; the brawl code owns the
// type and completes it.
struct ActiveBrawlParams {
  i64 age = 0;           // seconds: brawls exhibited within this time are candidates
  i32 samplesCount = 0;  // how many the slot picks
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct BrawlServiceRefreshSettingsData {
  i64 firstActiveBrawlRefreshTime = 0;  // milliseconds since 1970 UTC
  i32 activeBrawlRefreshInterval = 0;
  ActiveBrawlParams params;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct BrawlServiceSettingsData {
  static constexpr u32 kSlots = 3;
  BrawlServiceRefreshSettingsData refreshParams[kSlots];
  i32 maxBrawlsExhibited = 0;  // at most 1000
  i32 analyticsAdditionalSampleCount = 0;
  f32 popularityDecay = 0;  // within [0, 1]
  // The first three elements of "refreshParams" fill the slots; missing slots are all zero.
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class BrawlServiceSettings final : public PersistableData {
 public:
  BrawlServiceSettingsData data;

  bool Load() override { return false; }  // the defaults pass reads its file
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
