// A part's cover: a cosmetic item with its own dye whose model hangs at the part's "decor" bone, turns
// with a wheel's spin, follows the part's mirroring and carries headlight effects at its "fx" bones.
// Every car part has the component (its spawn makes it); the design spawner and the snapshots set the
// cover and its dye, the running gear's animation spins it.
//
// Items are entity definitions here: the cover and its dye are kept by their definition index (-1:
// none). A part without a "decor" bone never shows a cover. A cover item that names no definition, or
// whose model names no entity definition class to make, leaves the part without a cover entity and
// says so (ERROR) once per item. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/ComponentStorages.h"

struct EntityDef;

struct CarPartCoverComponent {
  static constexpr u64 kPoolPageBytes = 32 * 1024;
  static constexpr f32 kDefaultMaxSpin = 3000.0f;  // degrees per second
  static constexpr f32 kMinMaxSpin = 100.0f, kMaxMaxSpin = 5000.0f;
  static constexpr f32 kSpinRise = 180.0f, kSpinFall = 60.0f;  // degrees per second, each second
  static constexpr u32 kMaxListeners = 2;
  enum EffectParam : u32 { kParamSize = 0, kParamMirrored = 1, kParamSpinShare = 2, kParamBackwards = 3 };

  using ChangeListener = void (*)(EntityHandle listener, EngineEntity& owner);
  struct Listener {
    EntityHandle handle = kNoEntityHandle;
    ChangeListener call = nullptr;
  };

  EngineEntity* entity = nullptr;  // the part
  Listener listeners[kMaxListeners];
  i32 coverItem = -1;
  i32 coverDye = -1;
  EntityHandle coverEntity = kNoEntityHandle;
  i32 coverBone = -1;
  f32 spinSpeed = 0.0f;  // degrees per second
  f32 spinAngle = 0.0f;  // degrees, (-180, 180]
  f32 maxSpinSpeed = kDefaultMaxSpin;
  u8 headlightsMirrored = 0;
  u8 inheritMirroring = 0;
  // The latest mirroring of the cover's local transform (the spin turns it within that pose).
  u8 mirrorScaled = 0;  // scale (-1, 1, 1)
  u8 mirrorTurned = 0;  // half a turn about y
  Vector<EntityHandle> effects;

  // Store hooks: the "decor" bone of the part's model; the cover reset and its lists freed.
  void Attached();
  void Cleanup();

  // False when both listener places are taken.
  bool AddChangeListener(EntityHandle handle, ChangeListener call);
  // The item's definition (null: none): set when it fits the part, else the cover is cleared.
  void SetCoverItem(const EntityDef* item, bool staticModel);
  void SetCover(i32 itemIndex, bool staticModel);
  void SetCoverDye(const EntityDef* dye) { SetCoverDyeIndex(dye ? static_cast<i32>(DefIndex(dye)) : -1); }
  void SetCoverDyeIndex(i32 index);
  // The dye's name ("" without one).
  const char* GetCoverDyeName() const;
  EngineEntity* GetCoverEntity() const;
  // Whether any of the item's "wheel_type" texts names the part's movement type.
  bool CanCoverFitPart(const EntityDef* item) const;
  // The wheel's angular speed (radians per second) this frame; `flip` turns the spin the other way.
  void UpdateRotation(f32 omega, bool flip, f32 dt);
  // The part's negative scale and its turned-around state.
  void SetMirroring(bool negativeScale, bool turnedAround);
  void SetEffectParam(u32 index, f32 value);
  // No cover: item -1, the cover entity removed, spin at rest, the effects faded out and forgotten.
  void Reset();

  static u32 DefIndex(const EntityDef* def);

  static u32 s_typeId;
  static ComponentKind s_kind;

 private:
  bool CreateCoverEffect(u32 effectName, EngineEntity& cover, i32 bone);
  void StopEffects();
  void FindCoverBone();
  void Changed();
  void ApplySpin();
};
using CarPartCoverComponentType = ComponentType<CarPartCoverComponent, ComponentStorageKind::Pooled, 512>;

// The cover component's places in the part's spawn, its snapshot blocks, the running gear's spin, the
// design snapshot and the scripts' dye (RemoveCarPartCovers takes back only what it installed).
void InstallCarPartCovers();
void RemoveCarPartCovers();
// The part's own record (its spawn): made with the listener that resends a networked part's set-up.
class CarPart;
void CreatePartCover(CarPart& part);
