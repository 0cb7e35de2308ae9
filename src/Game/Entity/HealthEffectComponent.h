// What a damaged entity shows of its health: smoke and fire effects at bones while health lies in a
// band, a damaged skin, a looping damage sound whose "damage" parameter follows health, and one-shot
// blow effects when health falls past a threshold.
//
// The component is loaded once from the definition's "health_fx", "health_event_fx" and
// "health_sound" keys and updated every frame from the health of its owner (or of the watched
// entity when that resolves). A band bound flagged absolute compares with health, otherwise with the
// fraction of the maximum. Everything it shows is local and never sent. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Entity/ComponentStorages.h"

struct EntityDef;
struct PreservedAssetSet;

// The sound channel of the loop sound.
constexpr i32 kHealthSoundChannel = 47;

struct HealthFxEntry {
  u32 fx = 0;    // effect name id, 0 for none
  u32 bone = 0;  // bone name id, 0 for the owner's centre
  EntityHandle effect = kNoEntityHandle;
  f32 hpMin = 0.99f;
  bool hpMinAbs = false;
  f32 hpMax = 0.99f;
  bool hpMaxAbs = false;
  bool directionUp = false;
  bool directionRandom = false;
  u32 skin = 0;             // skin name id, 0 for none
  f32 minDecayTime = 0.0f;  // seconds
  f32 maxDecayTime = 0.0f;  // seconds
};

struct HealthEventFx {
  f32 threshold = 0.99f;
  bool thresholdAbs = false;
  i32 index = 0;  // the element of the component's event table, from 0
};

// The health an update compares with: health, maximum and their fraction in [0, 1].
struct HealthReading {
  f32 health = 0.0f;
  f32 maxHealth = 0.0f;
  f32 fraction = 0.0f;

  // Both 0 for a dead entity; the fraction 0 when the maximum is not above 0.0001.
  static HealthReading Of(const EngineEntity* entity);
  f32 Value(bool absolute) const { return absolute ? health : fraction; }
  // lo <= value < hi, each bound compared by its own kind.
  bool InBand(f32 lo, bool loAbs, f32 hi, bool hiAbs) const { return Value(loAbs) >= lo && Value(hiAbs) < hi; }
  // A bound as a fraction: an absolute one divided by the maximum, clamped to [0, 1].
  f32 AsFraction(f32 bound, bool absolute) const;
};

struct HealthEffectComponent {
  static constexpr u32 kMaxEffects = 16;
  static constexpr u32 kMaxEvents = 4;

  EngineEntity* entity = nullptr;
  InlineVector<HealthFxEntry, kMaxEffects> effects;
  bool hasSkins = false;
  Matrix4 upFrame = Matrix4::Identity();  // turns the size vector of direction_up effects
  u32 soundName = 0;                      // "loop_sound" of "health_sound"
  f32 soundMin = 0.99f;
  bool soundMinAbs = false;
  f32 soundMax = 0.99f;
  bool soundMaxAbs = false;
  bool soundPlaying = false;
  InlineVector<HealthEventFx, kMaxEvents> events;
  ScriptTable eventTable;  // "health_event_fx"; each event plays one of its elements
  f32 lastFraction = 0.0f;
  f32 lastHealth = 0.0f;
  EntityHandle watched = kNoEntityHandle;
  f64 decayEnd = 0.0;        // game time, seconds
  f32 decayDuration = 0.0f;  // 0 until a decay starts
  bool decayMode = false;    // set by the car code: running effects fade over a random decay time
  bool suppressed = false;

  void Load(const ScriptTable& def);
  void Update(f32 dt);
  // Stops and releases every effect and refuses new ones and the sound from then on.
  void Suppress();
  // Stops the loop sound before the record goes.
  void Cleanup();

  // What the definition's health effects need loaded: the skins of its model, the effects, and the
  // blow tables of its events.
  static void Precache(PreservedAssetSet& set, const EntityDef& def);

  // The squared distance in which the owner shows its effects reaches a view rendered this frame.
  using ViewRangeTest = bool (*)(const EngineEntity& owner);
  // The views' owner installs it; none: every owner is in range.
  static void SetViewRangeTest(ViewRangeTest test);
  // Effects spawned by every component since the start (the battle run's summary counts them).
  static u64 SpawnedTotal();

  static u32 s_typeId;
  static ComponentKind s_kind;

 private:
  bool Visible() const;
  void SpawnEffect(HealthFxEntry& entry);
  void ReleaseEffect(HealthFxEntry& entry);
  void UpdateSkin(u32 wanted);
  void UpdateSound(const HealthReading& shown);
  void PlayEvents(const HealthReading& shown);
};
using HealthEffectComponentType = ComponentType<HealthEffectComponent, ComponentStorageKind::Pooled, 64, true>;

// A random unit direction from three draws of the shared generator, each in [-1, 1); zero stays zero.
Vec3 RandomEffectDirection();
// The rotation that turns the world's up axis onto the unit `direction`, built against the world up
// (or the x axis when the direction is within 0.01 of parallel to it).
Quat RotationUpTo(const Vec3& direction);
