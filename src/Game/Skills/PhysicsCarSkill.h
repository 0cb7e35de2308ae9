// The car part that carries one physics skill (jetpack legs, dash thrusters, modifier modules, hopping
// wheels). It is a plain car part: the behaviour is its car's shared logic of its kind, which the part
// joins as an owner, whose activation it forwards and whose state answers the part's module queries.
// While the logic works the part's effects fade in and out and its car plays "work_sound" for it.
// Main thread only; the activation runs on the authoritative copy.
#pragma once
#include "Game/Car/CarPart.h"
#include "Game/Skills/PhysicsCarSkillLogic.h"
#include "Game/Entity/FootEffects.h"

struct EntityDef;
struct PreservedAssetSet;

class PhysicsCarSkill : public CarPart {
 public:
  static ClassDescriptor s_class;
  PhysicsCarSkill();

  static constexpr u32 kMaxEffects = 16;
  static constexpr u32 kMaxLights = 4;

  // Weapon group 5; the kind from "physics_skill_type" (an unknown name is logged and taken as the
  // physics modifiers); the "physics_skill_fx" effects at their bones (stopped), the
  // "physics_skill_light_model" lights (the part's model in the named skin, hidden), the
  // "skill_jet_effect" jet set and the four fade times.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // What a level loads for the definition: the car part's assets, the light skins, the effects and the
  // jet effect.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  void Think() override;
  // Leaves the logic's owners and stops the work sound.
  void Remove() override;
  // Broken off: the part stops before the part's own handling.
  void OnDestroyed(const DamageInfo& killingDamage) override;
  // The part stops: its effects stopped, its jet set released, its lights hidden.
  void OnDetached();
  // A parts refresh: the part keeps its car and joins the car's logic of its kind as an owner.
  void ReadPartParams();
  // Forwards the press to the logic (made with the car's component when missing); always true.
  // `started` tells whether the skill began a use, the only case the car counts as an activation.
  bool RequestActivation(bool pressed, bool* started = nullptr);

  // The logic of the part's kind on its car, or null.
  PhysicsCarSkillLogic* Logic() const;
  // ---- module queries, answered by the logic (the defaults without one) ----
  f32 GetCooldownTime() const;
  f32 GetCooldownLeft() const;
  bool IsCoolingDown() const override;
  f32 GetHeat() const;
  f32 GetMaxHeat() const;
  f32 GetHeatDecRate() const;
  f32 GetHeatIncRate() const;
  f32 GetWorkTime() const override;
  f32 GetWorkLeft() const;
  i32 GetAmmo() const;
  bool HasAmmo() const;
  bool IsRefilling() const;
  f32 GetRefillProgress() const;
  bool HasToggleState() const;
  bool IsToggledOn() const;

  // The bot's use, as a skill module's: its "ai_activation_hint" kind (0: a bot never uses it) and the
  // range "ai_optimal_dist" of its enemy-close hint.
  i32 AiActivationHint() const { return aiHint; }
  f32 AiOptimalDistance() const { return aiOptimalDistance; }

  // One fade step: the level toward `working` with the fade in and out times (0 jumps).
  static f32 FadeLevel(bool working, f64 fadeEnd, f64 now, f32 fadeIn, f32 fadeOut);

  PhysicsSkillKind skillKind = PhysicsSkillKind::Invalid;
  bool wasWorking = false;
  f32 effectLevel = 0.0f;
  f64 effectFadeEnd = 0.0;
  f32 glowLevel = 0.0f;
  f64 glowFadeEnd = 0.0;
  f32 effectFadeIn = 0.0f;   // "effect_fade_in_time"
  f32 effectFadeOut = 0.0f;  // "effect_fade_out_time"
  f32 glowFadeIn = 0.0f;     // "glow_fade_in_time"
  f32 glowFadeOut = 0.0f;    // "glow_fade_out_time"
  i32 aiHint = 0;              // "ai_activation_hint"
  f32 aiOptimalDistance = 0.0f;  // "ai_optimal_dist"
  bool effectsOn = false;
  bool lightsHidden = true;
  EntityHandle car = kNoEntityHandle;  // kept by the parameter read
  EntityHandle effects[kMaxEffects] = {};
  u32 effectCount = 0;
  EntityHandle lights[kMaxLights] = {};
  u32 lightCount = 0;
  JetEffectSet jets;

 private:
  void UpdateEffects();
};

PhysicsCarSkill* AsPhysicsCarSkill(EngineEntity* entity);
