// A part welded to a car (cabin, running gear, weapons, decor): the entity of its own model, a child
// of its car. What the car's physics and running-gear set-up read of it lives here: its running-gear
// kind and compatibility flags from the definition, the placement flags the set-up writes, the hull
// flags. The part's own behaviour (equipping, activation, perks) belongs to the car parts' code, which
// extends this class. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/GameEntity/AnimatedEntity.h"

class CollisionModel;

// The running-gear kind of a part, from the definition's "type".
enum EWheelType : u8 {
  kWheelHover = 0,
  kWheelHoverPlatform = 1,
  kWheelTrack = 2,
  kWheelRegular = 3,
  kWheelSteering = 4,
  kWheelLeg = 5,
  kWheelWheelingLeg = 6,
  kWheelPropeller = 7,
  kWheelTailPropeller = 8,
  kWheelVerticalLeg = 9,
  kWheelNone = 10,
};
// The kind a "type" text names; none for any other text (case counts).
EWheelType WheelTypeFromName(StringView name);

// The perk a car or a part carries: the upper limits of its perk definition when it has one
// ("max_stack", "perk_max_value"; the perk code fills them), its stack and its value.
struct PerkDef;
struct CarPerkState {
  bool hasDef = false;
  i32 maxStack = 0;
  f32 maxValue = 0.0f;
  i32 stack = 0;
  f32 value = 0.0f;
  // The cabin perk's definition and the rest of its state (CarPerks.h): the burst flag, the auxiliary
  // value, the two timers (game times, 0 unset) and the presentation handles.
  const PerkDef* def = nullptr;
  bool active = false;
  f32 aux = 0.0f;
  f64 timer = 0.0;
  f64 timer2 = 0.0;
  bool chargeSoundPlayed = false;
  i32 workSound = -1;
};

class CarPart : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  CarPart();

  // Reads the keys below from the definition, then the animated entity's spawn.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // A welded part has no body of its own: its car's compound carries its shapes and mass.
  void InitPhysics() override {}
  // The car moved this part's running-gear mount (a rescale): the car parts' classes that place
  // something at the mount follow it.
  virtual void OnMountChanged() {}
  // A static body of its own from the definition (a car standing as a prop); true when it has one.
  bool CreateStaticBody() { return CreatePhysicsFromDef(ENTITY_PHYSICS_STATIC, 1); }

  // 0: merged into shared hulls; 1: a hull of its own (tracks and wheels); 2: a pair of hulls of its own
  // (platforms and legs).
  u32 GetPhysicsAttachMode() const;
  // The collision model of the part's render model, null without one.
  const CollisionModel* GetCollisionModel() const;

  EWheelType kind = kWheelNone;
  bool worksWithHovers = true;     // "works_with_hovers"
  bool worksWithPlatforms = true;  // "works_with_platforms"
  bool individualCollision = false;  // "individual_collision": never joins another part's hull
  bool blocksOwnProjectiles = true;  // "block_own_projectiles": stops its own car's shots and boxes
  Vec3 cmassTranslation;             // "cmass_translation": the mass sits there, the shapes carry none
  bool multiPart = false;            // made of sub-part entities (their own component says which)
  // Placement, written by the car's running-gear set-up.
  u8 placementAxisFlag = 0;
  u8 placementSideFlag = 0;
  u8 placementFrontFlag = 0;
  u8 placementReversedFlag = 0;
  u8 referenceWheelFlag = 0;
  // Hit collision bookkeeping of the car.
  bool hitShapesAdded = false;
  bool hitShapesDirty = false;
  CarPerkState perk;
  // Structure: the part leaves with a removal from here on; a destroyed part that stays on the car as
  // a wreck (keep in place) and has done so (destroyed in place); when it was welded on (game time).
  bool beingRemoved = false;
  bool keepInPlace = false;
  bool destroyedInPlace = false;
  f64 attachTime = 0.0;
  // The car's physical set-up marks the parts whose drift the drift perks boost (replicated).
  bool driftFlag = false;
};

// The part of an entity, null when it is none.
CarPart* AsCarPart(EngineEntity* entity);
