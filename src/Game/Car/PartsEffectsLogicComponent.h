// A part's lights and light-bound effects from its definition: the point lights and "light_effects"
// that live while the part's lights are on (a headlight follows the car's switch, a stop light its
// braking, a reversing light its reversing), the perk lights and perk variants of the speed effects
// while the car shows its perk, the speed effects that run while the part is in view, flares at the
// model's "flare_" bones, the lamps' open/close animation, an acceleration sound and the headlights of
// its cover. Lights and effects are made on demand by the per-frame update and go with it or with the
// component. Every list holds at most 8 records in place (further entries are
// ignored), so an update allocates nothing beyond the entities it makes. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/FlareBeamContainers.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/Entity/ComponentStorages.h"

class Car;
class EffectEntity;

// Its store's pool aligns the records to 16 bytes.
struct alignas(16) PartsEffectsLogicComponent {
  static constexpr u32 kMaxRecords = 8;
  static constexpr f32 kSpeedShare = 0.02f;  // 50 m/s and faster give a speed factor of 1
  enum LightKind : u32 { kNoLight = 0, kHeadlight = 1, kStopLight = 2, kReversingLight = 3 };
  // Where a part model's item holds its lights-on value (1 lit, 0 dark) for the renderer.
  static constexpr SceneItemDataSlot kLightsOnSlot{3, 2, 1};

  struct EffectRecord {
    u32 effect = 0;      // interned
    u32 perkEffect = 0;  // interned, 0: none
    ScriptTable entry;   // placement ("joint", "offset", rotation)
    EntityHandle handle = kNoEntityHandle;
  };
  struct LightRecord {
    u32 lightDef = 0;  // interned definition name, 0: none (never made)
    ScriptTable entry;
    EntityHandle handle = kNoEntityHandle;
    f32 killTime = 0.0f;  // seconds of fade-out, point lights only
    f64 fadeEnd = 0.0;    // game time the running fade ends, 0: none
  };
  static constexpr u32 kMaxFlares = 4;
  struct FlareRecord {
    SceneItemHandle handle = kNoSceneItem;
    i32 bone = 0;
  };
  template <class R>
  struct List {
    R records[kMaxRecords];
    u32 count = 0;
    R* begin() { return records; }
    R* end() { return records + count; }
  };

  EngineEntity* entity = nullptr;
  List<EffectRecord> lightEffects;
  List<EffectRecord> speedEffects;
  List<EffectRecord> backfireEffects;
  List<LightRecord> pointLights;
  List<LightRecord> perkLights;  // live while the car's perk state is on
  FlareRecord flares[kMaxFlares];  // at the model's "flare_" bones, shown while the lights are on
  u32 flareCount = 0;
  FlareDesc flareLook;  // the flare definition's size, softness, cone, brightness and colour
  // A flare definition was read and the flare bones wait for the part's model and scene.
  bool flaresPending = false;
  bool speedEffectsSuppressed = false;
  bool previousPerkState = false;
  bool needOpenCloseAnimation = false;  // the part opens its lamps as they light and closes them after
  bool previousLightsOn = false;
  f32 highAccelerationThreshold = 0.0f;  // m/s², 0: no acceleration sound
  bool accelerationSoundOn = false;
  bool lightsForcedOn = false;
  u32 lightKind = kNoLight;

  // Store hooks: the definition is read once the record is findable; its lights and effects end with it.
  void Attached() { Init(); }
  void Cleanup() { Shutdown(); }

  void Init();
  void Update(f32 dt);
  bool AreLightsOn() const;
  // One backfire of the car: its effects made where a view is near enough, and each played again.
  void PlayBackfire();
  void SuppressSpeedEffects();
  void ResumeSpeedEffects();
  // The owner, or its nearest ancestor that is a car.
  Car* GetCar() const;
  // The lights removed, the running light and speed effects ended.
  void Shutdown();
  // Whether the owner's car shows its perk: a running infinite-ammunition blast perk, an overcalcination
  // perk in its second state, or an aura of type 29 on the car. False without a car.
  bool PerkState() const;

  static PartsEffectsLogicComponent* GetOrCreate(EngineEntity& entity);

  static u32 s_typeId;
  static ComponentKind s_kind;

 private:
  bool InView() const;
  bool NearAView() const;
  // An effect entity of the record's effect running on the owner, placed as its entry says; null
  // when it cannot be made.
  EffectEntity* MakeEffect(const EffectRecord& r, u32 effect);
  void UpdateLights(List<LightRecord>& list, bool on, bool restart);
  static void KillLights(List<LightRecord>& list);
  void UpdateLightEffects(const f32 params[4]);
  void UpdateSpeedEffects(bool perk, bool perkChanged, const f32 params[4]);
  void UpdateCoverHeadlights();
  void InitFlares(const ScriptTable& def);
  void PlaceFlares();
  // The flare's place and facing at the bone; false for a frame that is not finite.
  bool FlareAtBone(i32 bone, FlareDesc& desc) const;
  void UpdateFlares();
};
using PartsEffectsLogicComponentType = ComponentType<PartsEffectsLogicComponent, ComponentStorageKind::Pooled, 128, true>;

// The component for a part or car whose definition asks for it ("speed_effects", a light kind,
// "light_effects", "point_lights", "perk_lights", "backfire_effects", an acceleration sound); null otherwise or in a world without the kind.
PartsEffectsLogicComponent* CreatePartsEffectsFromDef(EngineEntity& entity);
// Every "light_effects" entry's non-empty "effect" and "perk_effect", in order, for the precacher.
void PrecacheLightEffects(struct PreservedAssetSet& set, const ScriptTable& def);
// A backfire of the car: the backfire effects of the car and of each of its parts.
void PlayCarBackfireEffects(Car& car);
