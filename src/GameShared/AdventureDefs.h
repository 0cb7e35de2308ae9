// The adventure definitions (the script global `Adventure`: per adventure its requirements and whether
// it is memorable), a user's lock reasons for each, and the memorable adventure featured in the
// current period. Periods are fixed slices of wall-clock time aligned to 1970-01-01 UTC, their length
// `sv_adventureDailyDuration` seconds (one day below 1); a daily completion counts until its period
// ends. Every process draws the same featured adventure in a period from the period's number alone.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"

class ScriptTable;

// A user's adventure progress: adventures completed, completed persistently (counting only on
// request), and the daily completions (name → milliseconds since 1970 UTC).
struct AdventureProgress {
  Vector<SharedString> completed;
  Vector<SharedString> completedPersistant;
  Dict dailyCompleted;
};

// The user record's "adventure" object ({"completed": [names], "completedPersistant": [names],
// "dailyCompleted": {name: ms}}) into `out`, replacing what it held. Entries that are no name are
// skipped; a missing or ill-formed list reads as empty. False (and `out` untouched) when the value is
// no object.
bool ReadAdventureProgress(const DictValue& record, AdventureProgress& out);

enum AdventureLock : u32 { LockLevel = 1, LockRating = 2, LockCompleted = 4, LockRequirement = 8 };

// The period length in milliseconds.
i64 GetAdventurePeriodMs();
// The end of the period holding `timeMs`.
i64 AdventurePeriodEnd(i64 timeMs, i64 periodMs);
bool IsAdventureCompleted(const SharedString& name, const AdventureProgress& progress, bool includePersistent,
                          i64 nowMs);

struct AdventureDef {
  SharedString name;
  u32 requiredLevel = 0;   // "require"."level"
  u32 requiredRating = 0;  // "require"."universal_rating"
  Vector<SharedString> requiredAdventures;  // "require"."adventure"
  bool memorable = false;  // "memories"

  u32 GetLockReasons(const AdventureProgress& progress, u32 level, u32 rating, bool includePersistent,
                     i64 nowMs) const;
};

class AdventureDefs {
 public:
  static AdventureDefs& Global();
  // Replaces the table by the script global `Adventure` (none: the table is empty).
  void LoadDefs(const ScriptTable& globals);
  void Clear();

  u32 Count() const { return m_defs.Size(); }
  const AdventureDef& At(u32 i) const { return m_defs[i]; }
  const AdventureDef* Find(const SharedString& name) const;
  // The featured adventure of the period holding `nowMs` and the seconds left of that period; false
  // when no adventure is memorable, or when `sv_forcedDailyAdventure` names one that is not.
  bool GetMemorableAdventure(SharedString& name, f64* secondsLeft, i64 nowMs) const;

 private:
  Vector<AdventureDef> m_defs;
  Vector<u32> m_memorable;  // indices into m_defs, in table order
};

// The draw of a period's featured adventure: one PCG32 output (XSH-RR) of a generator seeded by `seed`.
u32 AdventureDrawPcg32(u64 seed);
