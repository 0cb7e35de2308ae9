// The car's one special ability besides its weapons — deployer spells, a shield, a deployer (manual or
// automatic) or innate stealth — as the HUD, the debug window, the spells and the parts refresh ask about
// it. The record is kept by the car and filled by the skill code of the modules; the queries read it
// (`Car::HasAbility` …, CarAbility.cpp) and only `Car::DeactivateShield` changes it. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class ScriptTable;

class Car;

// The skill timer record (replicated in channel 0): ready time (the cooldown's end), work end (0 while not
// working), and the lengths.
struct CarAbilityTimer {
  f64 readyTime = 0.0;
  f64 workEnd = 0.0;
  f32 cooldown = 0.0f;
  f32 shieldEndCooldown = 0.0f;  // after a normal shield end
  f32 work = 0.0f;
};

struct CarAbilityState {
  Vector<u32> deployerSpells;  // spell names; "has deployer spells" when the first is set
  EntityHandle deployerSpellEntity = kNoEntityHandle;
  u32 deployerPresent = 0;
  CarAbilityTimer timer;
  bool innateStealth = false, innateStealthAvailable = false;
  EntityHandle innateStealthEntity = kNoEntityHandle;
  bool shieldNeedsSpace = false;
  f32 shieldBox[2] = {0.0f, 0.0f};  // width, length
  f32 forcedEndCooldown = 0.0f;
  bool blocked = false, shieldEnabled = true;
  EntityHandle shieldEntity = kNoEntityHandle;
  // The skill's frame state: the glow, the charge-sound mark, the stealth skill's pending presentation
  // (bit 1 activate, bit 2 deactivate).
  f32 glow = 0.0f;
  bool chargeSoundPlayed = false;
  u32 pendingPresentation = 0;
};

// What the queries ask of the modules' skills (each optional; none: no shield, not ready, no progress).
struct CarAbilityHooks {
  bool (*hasShield)(const Car& car) = nullptr;        // a ShieldComponent
  bool (*shieldUp)(const Car& car) = nullptr;
  void (*takeShieldDown)(Car& car) = nullptr;
  f32 (*shieldHealthFraction)(const Car& car) = nullptr;
  bool (*manualDeployerReady)(const Car& car) = nullptr;
  bool (*stealthSkillReady)(const Car& car) = nullptr;
  bool (*spellProgress)(const Car& car, f32* progress) = nullptr;  // false: no running spell work
  bool (*shieldSpaceFree)(const Car& car) = nullptr;              // the box overlap query finds nothing
};
CarAbilityHooks& CarAbilities();

// What the skill's activation and frame update ask of the spells, the shield, the deployer and the stealth
// skill (each optional; none: nothing happens).
struct CarSkillHooks {
  // The spell a cabin's "spell_def" or "spell_def_2" names, as its interned name: 0 when the spell
  // definitions do not hold it, and (logged) when it aims at an explicit car, entity or position,
  // which a cabin's spell never has.
  u32 (*cabinSpell)(const char* spell, StringView carName) = nullptr;
  // Casts a deployer spell at the car (caster and target, scale 1); the created spell entity and its life.
  bool (*castDeployerSpell)(Car& car, u32 spell, EntityHandle* entity, f32* life) = nullptr;
  // Casts a leviathan spell at the car's position with the car as caster; false when the definition is
  // missing or the cast failed. `entity` receives the spell entity the cast made (none: no handle).
  bool (*castLeviathanSpell)(Car& car, u32 spell, EntityHandle* entity) = nullptr;
  bool (*shieldOn)(Car& car) = nullptr;  // false: no shield rose, the ability does not start working
  // The car's own deployer from its definition at spawn (sets `m_deployer` and `deployerPresent`), and its
  // release with its units when the car goes.
  void (*setUpCabinDeployer)(Car& car, const ScriptTable& def) = nullptr;
  void (*releaseCabinDeployer)(Car& car) = nullptr;
  void (*deployerUpdate)(Car& car, bool manual) = nullptr;  // the manual or automatic deployer update
  void (*deployerActivate)(Car& car) = nullptr;             // the automatic deployer's spells
  bool (*innateStealthSwitch)(Car& car) = nullptr;          // false: it cannot switch
  void (*innateStealthUpdate)(Car& car) = nullptr;
  bool (*physicsSkillActivate)(Car& car) = nullptr;
  bool (*skillCharged)(const Car& car) = nullptr;  // the charge values are at 1
  void (*setSkillGlow)(Car& car, f32 value) = nullptr;
  void (*refreshSkillReadyDisplay)(Car& car) = nullptr;
  void (*playSound)(Car& car, const char* key) = nullptr;
};
CarSkillHooks& CarSkills();
