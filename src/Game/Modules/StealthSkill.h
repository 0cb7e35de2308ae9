// The stealth module: a car skill that hides its car. The stealth itself (work time, ammunition mode,
// the ends on firing, damage or a reveal and their delays) is the car's stealth logic; the module binds
// that logic to itself and its timer once it sits on a car, hands it the module's parameters, forwards
// activation requests (in the ammunition mode a second use leaves stealth) and plays the module's
// activate and deactivate effects for the logic's events. Removing the module unbinds the logic, which
// falls back to the car's own stealth when the car has one. Authoritative copy only for the logic;
// main thread only.
#pragma once
#include "Game/Skills/CarSkill.h"

class CarStealthLogic;

class StealthSkill : public CarSkill {
 public:
  static ClassDescriptor s_class;
  CarSkillKind SkillKind() const override { return CarSkillKind::Stealth; }

  // The timer, then (on a car) the binding and the logic's parameters from the module's definition.
  void ReadPartParams(const SkillTimingArgs& args) override;
  // The part's think; then, bound, the logic's update (allowed while the part is powered) and its
  // events as the module's effects.
  void Think() override;
  void Remove() override;
  // The module left its car: it is no longer bound (the car unbinds its stealth at its next set-up).
  void OnDetached() override;
  bool CanActivate() override;
  // Refused when the logic may not start; in the ammunition mode, while hidden, a use leaves stealth
  // (refused while an end is already pending); otherwise the logic starts.
  bool RequestActivation(bool pressed) override;
  bool IsActive() const override;
  // Still hidden, but its end is already running.
  bool IsWindingDown() const;
  // An autonomous stealth module hides as soon as an enemy is seen.
  i32 GetAiActivationHint(const Car&) const override { return kAiHintEnemyVisible; }
  bool Bound() const { return m_bound; }

 private:
  // The car's logic when it is bound to this module; binds it first when the module sits on a car and
  // has not bound it yet.
  CarStealthLogic* Logic();
  // The logic's parameters: the item's definition, its perk and category, the car's modifiers.
  void Configure(CarStealthLogic& logic, const SkillTimingArgs& args);
  const CarStealthLogic* BoundLogic() const;
  bool Powered() const;

  bool m_bound = false;
};

StealthSkill* AsStealthSkill(EngineEntity* entity);
