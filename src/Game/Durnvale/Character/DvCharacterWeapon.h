// `DvCharacterWeapon`: a weapon entity an on-foot character carries, attached to its weapon bone. Its
// shooting belongs to the weapons; here only what the character needs of it: its slot type, its active
// flag and the effect bound to it while it is out. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Durnvale/Character/DvCharacterWeaponParams.h"

class DvCharacter;


// What the carrying character hands its active weapon every frame: the weapon's shooting reads it.
struct DvCharacterWeaponState {
  bool firing = false;  // fire held while the body faces where the character aims
  bool moving = false;
  bool crouching = false;
  bool aiming = false;
  Vec3 aimPoint;
  f32 speed = 0.0f;  // the character's horizontal speed
};

// A reload in progress as the character HUD shows it: seconds done of `maximum`, and the flag that
// colours its bar (set: green). The weapon's reload writes it; the hand-held weapons have none yet, so
// it stays idle.
struct DvCharacterWeaponReload {
  bool inProgress = false;
  f32 progress = 0.0f;  // s
  f32 maximum = 0.0f;   // s
  bool state = false;
};

// A scoped weapon's two zoom levels and the one in use; the weapons' definitions fill it (a weapon
// without a scope keeps `present` false). The weapon step of the player's input flips between them.
struct DvCharacterWeaponScope {
  bool present = false;
  f32 firstZoom = 1.0f, secondZoom = 1.0f;
  f32 currentZoom = 1.0f;
};

class DvCharacterWeapon : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  DvCharacterWeapon();

  // Reads the weapon's parameters (the slot type among them: Primary when absent or not a slot name)
  // and its fixed pellet pattern.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;

  bool IsActive() const { return m_active; }
  // Out: the flag set and the weapon shown.
  void Activate();
  // Away: the flag cleared, the bound effect released, the weapon hidden.
  void Deactivate();
  // The parent when it is a character, else null.
  DvCharacter* GetOwnerCharacter() const;

  // The definition's "weapon_bone" ("weapon"), interned.
  u32 BoneName() const;
  DvCharacterWeaponScope m_scope;

  i32 m_slotType = Durnvale::DvCharacterWeaponParams::Primary;
  Durnvale::DvCharacterWeaponParams m_params;
  CharacterPelletSpread m_pelletSpread;
  bool m_active = false;
  bool m_drawn = false;  // in the character's hand as its authoritative side keeps it
  DvCharacterWeaponState m_ownerState;
  EntityHandle m_boundEffect = kNoEntityHandle;
  DvCharacterWeaponReload m_reload;
  // How a behaviour fights with the weapon. The weapon definitions do not carry these yet: they stay
  // at their defaults (no bursts, no lead) until the weapon parameters do.
  struct AiParams {
    f32 refreshInterval = 0.5f;  // s between the aim-part choices
    f32 fireMin = 0.0f, fireMax = 0.0f;    // s, one firing phase of a burst
    f32 pauseMin = 0.0f, pauseMax = 0.0f;  // s, one pause
    f32 projectileSpeed = 0.0f;            // m/s; 0: hits at once
    f32 optimalRange = 0.0f;               // m
  } m_ai;
};

// The weapon of an entity, null when it is none.
DvCharacterWeapon* AsCharacterWeapon(EngineEntity* entity);
