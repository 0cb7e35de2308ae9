// The car parts' classes as a car's part activation sees them: which class a part is, its activation,
// the perk component's report and the perk totals a skill keeps. The car parts' and the car modules' code
// install it; until then no part counts as activatable and nothing is activated. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;

enum class CarPartClass : u8 {
  Other = 0,
  CarSkill,
  HoppingWheel,
  WheelingLeg,
  HelicoptersPropeller,
  PhysicsCarSkill,
  ActiveDecor,
  SquibSkill,
  CarJointSkill,
  FireworkDevice,
  AmbivalentGun,  // a weapon that is also used like a module
};

// The skills whose perk totals the car keeps.
enum class CarSkillKind : u8 { Other = 0, Spell, Stealth, Deployer, Shield };

// A skill's three perk totals: the sum of perk value 17 (first component), the product of perk value 17
// (third component) and the sum of perk value 18. Neutral: 0, 1, 0.
struct CarSkillPerkTotals {
  f32 first = 0.0f;
  f32 product = 1.0f;
  f32 second = 0.0f;
};

class CarPartActivation {
 public:
  virtual ~CarPartActivation() = default;
  virtual CarPartClass ClassOf(const EngineEntity& part) const = 0;
  // The part's activatable flag: the think pass activates such parts with the frame's event count.
  virtual bool IsActivatable(const EngineEntity& part) const = 0;
  // Whether the part's perk component reports activation (false without one).
  virtual bool PerkReportsActivation(EngineEntity& part) = 0;
  // An active decor's use counter.
  virtual void AddUseCount(EngineEntity& part, u32 count) = 0;
  // The part's own activation; true when it changed something.
  virtual bool Activate(EngineEntity& part, u32 flags) = 0;
  virtual void NotifyPerkActivated(EngineEntity& part) = 0;
  // One more use of the part's item for the player of the slot.
  virtual void CountItemUse(i32 slot, EngineEntity& part) = 0;
  // The totals of a car skill part, with its kind, whether it is active and not suppressed, and whether
  // it keeps its second total fixed; null for a part that is no car skill.
  virtual CarSkillPerkTotals* SkillTotals(EngineEntity& part, CarSkillKind* kind, bool* activeNotSuppressed,
                                          bool* secondFixed) = 0;
  // Component `component` of the part's perk value `index`; false without a perk component or value.
  virtual bool PerkValue(const EngineEntity& part, u32 index, u32 component, f32* out) const = 0;

  // The presentation switches of the car parts: the forced-on flag of the entity's effects logic (false
  // when it has none), and an active decor's active flag (it activates itself at its own interval).
  virtual bool SetEffectsLogicForced(EngineEntity& /*entity*/, bool /*on*/) { return false; }
  virtual void SetActiveDecorActive(EngineEntity& /*part*/, bool /*on*/) {}

  static CarPartActivation* Get() { return s_instance; }
  static void Install(CarPartActivation* activation) { s_instance = activation; }

 private:
  static inline CarPartActivation* s_instance = nullptr;
};
