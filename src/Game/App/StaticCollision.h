// The level's static-object table: the physics objects of the scene's static props. Once the props'
// models have loaded, every pending prop instance gets objects from its model's collision shapes:
// hit-collision shapes become hit objects of the hit world (bullets and traces), every other shape a
// static body of the level's physics world. A used slot per instance keeps its objects until the level
// releases them (a reset without reload, or the game logic's shutdown).
//
// Materials come from the game material manager by the shape's material name; an unknown name, or
// the default material named outright, is warned about with the model's name and the default used.
// A shape that cannot be built is logged with the model's name and left out; the others still come.
//
// Main thread, outside a physics step.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class GameMaterialManager;
class PhysicsBodyMaker;
class PropsContainer;
struct CollisionObject;
struct HitCollisionWorld;
struct PropInstanceDesc;
struct RenderModel;
struct RigidObject;

class StaticObjectTable {
 public:
  // The collision group of a prop's hit objects, and of the bodies of its shapes of usage 2.
  static constexpr i32 kPropCollisionGroup = 3;
  // An ordinary shape's body stands in the ground's group, where the level's terrain lies and where the
  // ground picks and probes (mask 4) look; a shape whose flag bit 3 is set goes to a group that meets
  // nothing.
  static constexpr i32 kPropGroundGroup = 2;
  static constexpr i32 kPropInertGroup = 13;
  static constexpr u32 kShapeUsageSecondary = 2;
  static constexpr u32 kShapeInertFlag = 0x8;
  // The group of the body a shape of `usage` and `flags` (a hit-collision shape makes no body) gets.
  static i32 BodyGroupOf(u32 usage, u32 flags);

  struct Worlds {
    PhysicsBodyMaker* bodies = nullptr;  // null: no bodies are made
    HitCollisionWorld* hits = nullptr;   // null: no hit objects are made
    const GameMaterialManager* materials = nullptr;
  };

  // The objects must have been released while their worlds lived.
  StaticObjectTable() = default;
  ~StaticObjectTable() = default;
  StaticObjectTable(const StaticObjectTable&) = delete;
  StaticObjectTable& operator=(const StaticObjectTable&) = delete;

  // The objects of one placed instance of `model` (null, or a model without collision shapes: nothing).
  // A tree model is scaled uniformly by the largest component of the instance's scale.
  void AddInstance(const PropInstanceDesc& instance, const RenderModel* model, const Worlds& worlds);
  // Every instance of `props`, those streaming already placed and those still pending, each with the
  // held model of its name; `tick` runs every 32 instances (the loading screen). Returns how many
  // instances were added.
  u32 AddProps(const PropsContainer& props, const Worlds& worlds, void (*tick)());
  // Releases every used slot's objects.
  void Release();

  u32 UsedSlots() const { return m_used; }
  u32 BodyCount() const;
  u32 HitObjectCount() const;

  static StaticObjectTable& Level();

 private:
  struct Slot {
    bool used = false;
    PhysicsBodyMaker* maker = nullptr;
    Vector<RigidObject*> bodies;
    Vector<CollisionObject*> hits;
  };
  Vector<Slot> m_slots;
  u32 m_used = 0;
};
