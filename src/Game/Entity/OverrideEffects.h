// Seasonal and event replacements of destruction effects: `OverrideEffectsDef` records read from the
// global script table "OverrideEffectsDef", checked, and one of them chosen per level start from the
// level's festivals, gameplay definition and environment preset (`ActiveOverrideEffects`). Loading
// never fails: faults are reported by CheckAll only. A load clears the active record, which pointed
// into the records it destroys. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"

struct EntityDef;
struct PreservedAssetSet;

enum Festival : u32 {
  FESTIVAL_NONE = 0,
  FESTIVAL_HALLOWEEN,
  FESTIVAL_NEW_YEAR,
  FESTIVAL_FOOTBALL,
  FESTIVAL_EASTER,
  FESTIVAL_ANNIVERSARY,
  FESTIVAL_CHINA_MONPROMO,
  FESTIVAL_CHINA_NY2024,
  FESTIVAL_UNKNOWN,  // a text that names none of them
};
u32 FestivalFromName(StringView name);

struct OverrideShell {
  u32 mainDef = 0;                // NameTable id, 0 when absent
  Vector<const EntityDef*> defs;  // null where a name found no definition; at least one slot
};

// What a level start tells the selection.
struct LevelStartParams {
  Vector<u32> festivals;
  u32 gameplayDef = 0;  // NameTable id
  u32 environmentPresetId = 0;
};

struct OverrideEffectsDef {
  u32 name = 0;  // NameTable id of the entry's key
  ScriptTable table;
  u32 festival = FESTIVAL_NONE;
  Vector<u32> gameplays;  // NameTable ids
  Vector<u32> environmentPresetIds;
  Vector<OverrideShell> shells;
  u32 suicideFlareEffect = 0;
  u32 suicideBurnEffect = 0;
  f32 shieldWorkEffectUserParam = 0.0f;

  struct Match {
    const OverrideEffectsDef* record = nullptr;
    bool festival = false;
    bool gameplay = false;
    bool environmentPreset = false;
  };

  // Rebuilds the records from the global table of the script state (none without one).
  static void LoadAll(lua_State* L);
  // Logs every fault of the loaded records at ERROR; `gameplayDefExists` answers for the gameplay
  // definitions (null: every name is unknown).
  static void CheckAll(bool (*gameplayDefExists)(u32 nameId));
  static bool Matches(const OverrideEffectsDef& record, const LevelStartParams& params, Match& out);
  static void CollectMatches(const LevelStartParams& params, Vector<Match>& out);
  static void SelectActive(const LevelStartParams& params);
  // What the active record replaces things with: the shells' definitions, its blow table's pieces and
  // effects, the two suicide effects. Nothing without an active record.
  static void PrecacheActive(PreservedAssetSet& assets);
  // The last record of the name, or null.
  static const OverrideEffectsDef* Find(u32 nameId);
  static u32 Count();
  static const OverrideEffectsDef& At(u32 index);
  // The shield work effects' parameter: the active record's, 0.5 without one.
  static f32 ShieldWorkEffectUserParam();
  // Drops every record and the active one.
  static void Clear();
};

// The chosen record of the level, or null.
extern const OverrideEffectsDef* ActiveOverrideEffects;
