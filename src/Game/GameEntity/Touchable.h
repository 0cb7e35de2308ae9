// `Touchable`: the base of the level's trigger entities. One replicated state, active or inactive,
// backed by a body that reports touches without pushing back; an inactive touchable's body leaves the
// physics world. "start_disabled" sets the initial state, the trigger actions switch it, and a reset
// of the game's entities returns every touchable to its initial state.
#pragma once
#include "Game/Entity/BaseEntity.h"

class BitStreamDelta;
class DebugDrawView;
class PhysicsWorld;

class Touchable : public BaseEntity {
 public:
  static ClassDescriptor s_class;

  Touchable();
  ~Touchable() override;

  // "ActivateTrigger", "DeactivateTrigger" and "ToggleTrigger", then the base entity's actions.
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // "start_disabled" (boolean text); others are the base entity's.
  bool SetAttribute(StringView name, StringView text) override;
  // A server or single-player entity joins the reset list.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Remove() override;
  // The definition's solid as a body that reports touches and pushes nothing back (collision group
  // 4), then the initial state; nothing without a body.
  void InitPhysics() override;

  // Switch the state; the body follows (out of the world when inactive) and is woken. Repeating a
  // state changes nothing in the physics world.
  virtual void Activate();
  virtual void Deactivate();
  void Toggle() { m_active ? Deactivate() : Activate(); }
  // The state the level gives it.
  void ResetToInitialState() { m_startDisabled ? Deactivate() : Activate(); }
  // After the body was made: the initial state.
  void OnBodyCreated() { ResetToInitialState(); }

  // The replicated state: one bit, and nothing else.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& out) override;
  // A bit that differs from the current state switches it; false when the read failed.
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& in) override;

  static constexpr i32 kBodyGroup = 4;

  // The local box at the entity's transform: grey while inactive, green when active with a body, white
  // when active without one.
  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view) const;
  static constexpr u32 kInactiveColour = 0xff777777u;
  static constexpr u32 kActiveBodyColour = 0xff00ff00u;
  static constexpr u32 kActiveColour = 0xffffffffu;

  // Every touchable on the reset list returns to its initial state ("SV_OnGameEntitiesReset").
  static void ResetAll();
  static u32 ResetListCount();

  bool m_startDisabled = false;
  bool m_active = false;
  i32 m_resetIndex = -1;
  static constexpr i32 Touchable::*kResetIndex = &Touchable::m_resetIndex;

 private:
  void SetBodyInWorld(bool inWorld);
  PhysicsWorld* m_parkedWorld = nullptr;  // the world the body left while inactive
};
