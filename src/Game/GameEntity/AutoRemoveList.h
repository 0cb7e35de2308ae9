// Short-lived scenery the game spawns in a battle (fall objects of breakables, broken parts and debris,
// ejected shells, wrecks) leaves again without popping: each listed entity lives for its remove time,
// may stay unseen only for its invisible time, fades out over the last part of its life by its fade
// type's row of settings, and is removed at the end. The number of seen, not yet fading entries is
// kept within a budget of the debris and shell quality settings by starting the fade of the first
// ones early. One list per game world, owned with the world's game entity services; main thread only.
//
// The model's dissolve, the player-variant test and the parking of pooled shells go through
// `AutoRemoveHooks`: by default the list writes the model item itself, asks a game entity for its own
// answer and removes every entity; the game logic installs the parking of pooled shells
// (Projectile/ProjectileShell.h) into its main world's list.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;
class EntityWorld;
class GameMaterialManager;
class ImpactSoundPool;

// What the fade does to an entity's model item by default: the fade attribute back to none, and the
// dissolve at progress p (1 down to 0) with the row's colour. Entities without a model item are left alone.
void ResetModelFade(EngineEntity& entity);
void ApplyModelDissolve(EngineEntity& entity, f32 progress, const Vec4& colour);

struct AutoRemoveHooks {
  void (*resetFade)(EngineEntity& entity) = &ResetModelFade;
  void (*applyDissolve)(EngineEntity& entity, f32 progress, const Vec4& colour) = &ApplyModelDissolve;
  // Null: a game entity's own answer (`BaseEntity::UsesPlayerVariant`), false for any other entity.
  bool (*usesPlayerVariant)(const EngineEntity& entity) = nullptr;
  // True when the entity belongs to a pool and was parked (hidden, out of the simulation) instead.
  bool (*park)(EngineEntity& entity) = nullptr;
};

class AutoRemoveList {
 public:
  enum EFade : u32 {
    FadeDissolveDefault = 0,
    FadeDissolveBurn = 1,
    FadeDissolveBurnWheel = 2,
    FadeDissolveBurnHeavy = 3,
    FadeDissolveShell = 4,
    FadeDissolveBurnWeapon = 5,
    FadeDithering = 6,
    FadeNum = 7,
  };
  struct FadeSetting {
    const char* name;
    Vec4 colour;  // w: integer part the HDR factor, fraction the border width
    f32 removeTime;
    f32 invisibleRemoveTime;
    f32 fadeDuration;
  };
  struct Entry {
    EntityHandle entity = kNoEntityHandle;
    u32 fadeType = 0;
    f64 startTime = 0.0;
    f32 fadeDuration = 0.0f;
    f32 invisibleTime = 0.0f;  // 0 or less: never removed for being unseen
    f32 removeRemaining = 0.0f;
    f32 invisibleRemaining = 0.0f;
    f64 nextImpactTime = 0.0;  // the debris contacts' quiet spell
  };

  static constexpr u32 kCapacity = 512;
  static constexpr const char* kSettingsPath = "gamedata/fade_settings.xml";

  AutoRemoveList();
  void SetHooks(const AutoRemoveHooks& hooks) { m_hooks = hooks; }
  const AutoRemoveHooks& Hooks() const { return m_hooks; }

  // Lists the entity (not null; a fade type above 6 is a broken invariant) unless it is listed already.
  // A negative remove or invisible time stands for the row's default. A full list first evicts the
  // first entry whose entity is gone, else the oldest, removing its entity.
  void Add(EngineEntity* entity, u32 fadeType, f32 removeTime, f32 invisibleTime);
  // Re-arms the entry of an ejected shell (its entry must be of FadeDissolveShell); lists it when not listed.
  void Restart(EngineEntity* entity);
  // Takes the entity off the list, its fade undone, without removing it.
  void Remove(EngineEntity* entity);
  // Removes every listed entity now and empties the list.
  void RemoveAll();
  // Empties the list without touching the entities (level reset).
  void Clear() { m_entries.Clear(); }
  // Once per game-logic update with its frame time; entries start at the frame timer's game time.
  void Update(f32 dt);

  // Once per physics step, after the simulation (DebrisContacts.cpp): the listed debris and shells
  // (collision groups 5 and 6, not passive debris) that touch a vehicle near the player are pushed out
  // of it and away, woken and heard; the vehicles are not pushed back. Which vehicles: the quality
  // settings choose between the world's cars the gameplay hooks list (at most 32) and the local
  // player's car. Sounds go to `sounds`; `materials` names the debris materials' car sounds (none: no
  // sound).
  void ResolveDebrisContacts(const EntityWorld* world, ImpactSoundPool& sounds, const GameMaterialManager* materials);

  // Loading keeps the current values of what the file lacks; a file that does not parse logs and keeps
  // them all. A value that is not a finite number is refused with an ERROR naming it.
  bool LoadSettings(StringView path = StringView(kSettingsPath));
  bool SaveSettings(StringView path = StringView(kSettingsPath)) const;

  // The developer panel of the fade settings: drawn into the current UI context's open frame while that
  // context's switch `kPanelSwitch` is on, nothing otherwise. Its buttons save to and reload from `path`.
  static constexpr const char* kPanelSwitch = "FadeSettings";
  void DrawDeveloperPanel(StringView path = StringView(kSettingsPath));

  u32 Count() const { return m_entries.Size(); }
  const Entry& At(u32 i) const { return m_entries[i]; }
  Entry* Find(const EngineEntity* entity);
  FadeSetting& Setting(u32 fadeType) { return m_settings[fadeType]; }
  f32 DebrisMinRestitution() const { return m_debrisMinRestitution; }
  // The number of seen, not yet fading entries the quality settings allow.
  static u32 VisibleBudget();

 private:
  void RemoveEntityNow(EngineEntity* entity);
  void ResetFadeTree(EngineEntity& entity);
  void ApplyFade(EngineEntity& entity, const Entry& entry, f32 progress);
  bool UsesPlayerVariant(const EngineEntity& entity) const;
  void EraseAt(u32 i);

  Vector<Entry> m_entries;
  FadeSetting m_settings[FadeNum];
  f32 m_debrisMinRestitution = 1.0f;
  AutoRemoveHooks m_hooks;
};
