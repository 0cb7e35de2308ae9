// Read-only helpers over parts of the per-user record, shared by the user code of the back end and by
// client windows: offer state names, the dirty-bit test, the platform family of the client, the balance
// of expiring crystals and the ban entries of matchmaking queues. Only MmQueueBans::Add changes a
// record; none logs or fails. They run on the thread that owns the user object.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOLeaderboardMessages.h"
#include "GameShared/ServerObject/SOMessageTable.h"

// States of a bundle offer, carried as the integer "offerState".
enum class OfferState : i32 { undef = 0, shown = 1, test_drive = 2, instant_buy = 3, opened_again = 4, bought = 5 };
// The state's name, "" outside 0..5; static text, never null.
const char* OfferStateName(i32 state);

enum class EClientPlatform : i32 { Unknown = 0, Pc = 1, XBoxOne = 2, XBoxSeries = 3, Ps4 = 4, Ps5 = 5, Num = 6 };
const EnumInfo& ClientPlatformInfo();
// The family of a platform (EClientPlatformFamily, with the leaderboard requests that carry it);
// Unknown for Num and any value outside the enumeration.
EClientPlatformFamily ClientPlatformFamilyOf(i32 clientPlatform);

// A credit of expiring crystals: the amount and when it was credited (Unix ms).
struct ExpiringCrystalsCredit {
  i64 value = 0;
  i64 time = 0;
};
// A credit lives this long after its time.
inline constexpr i64 kExpiringCrystalsLifetimeMs = 15552000000;  // 180 days
// The live positive credits less the debt, in 64-bit arithmetic (negative when the debt is larger).
// A credit exactly kExpiringCrystalsLifetimeMs old no longer counts.
i64 ExpiringCrystalsBalance(const Vector<ExpiringCrystalsCredit>& credits, i64 debt, i64 nowMs);

// A ban of the user from one matchmaking queue.
struct MmQueueBanInfo {
  SharedString queue;
  i32 reason = 0;          // of the last incident
  i64 banExpiresAt = 0;    // Unix ms
  i64 amnestyAt = 0;       // Unix ms: the incident series is forgiven
  i32 incidentsInRow = 0;  // since the entry was made
  static const SOFieldTable& Fields();
};
using MmQueueBan = MmQueueBanInfo;
// The first entry of the queue (the same interned string, no text comparison) when its amnesty time
// lies after now, else null; later entries of the queue are not looked at, nor is the ban's end.
const MmQueueBanInfo* FindMmQueueBan(const Vector<MmQueueBanInfo>& bans, const SharedString& queue, i64 nowMs);

// The user's queue bans, at most one entry per queue; in the user record {"bans": [...]}.
struct MmQueueBans {
  Vector<MmQueueBanInfo> bans;
  static const SOFieldTable& Fields();

  const MmQueueBanInfo* FindActive(const SharedString& queue, i64 nowMs) const {
    return FindMmQueueBan(bans, queue, nowMs);
  }
  // Records one incident: first drops the entries forgiven before now (the last entry takes the
  // place of each), then makes the queue's entry with one incident, or, when the new times reach past
  // the stored ones, moves its amnesty to the later time, its end to the new end (no later than the
  // new amnesty) if that is later, counts the incident and takes its reason. Gives the queue's entry.
  const MmQueueBanInfo& Add(const SharedString& queue, i64 banExpiresAt, i64 amnestyAt, i32 reason, i64 nowMs);
};

// The record's dirty-bit set: one bit per field index 0..191.
struct UserRecordDirtyBits {
  u64 words[3] = {0, 0, 0};
  void Set(u32 field) { words[field / 64] |= u64(1) << (field % 64); }
};
bool HasUnsavedChanges(const UserRecordDirtyBits& dirty);
