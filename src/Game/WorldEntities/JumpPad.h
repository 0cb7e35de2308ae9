// `JumpPad`: throws whatever enters its trigger box into the air. Cars get a velocity change along the
// launch direction whose size falls with their mass, loose physics pieces a fixed speed, characters
// on foot a jump; then the pad rests for its cooldown. It plays an effect at a bone of its model and
// a sound when it fires, and it dies (blow effect, removal) when its definition gives it health.
//
// The owning instance decides; a replica detects nothing. The server tells the clients through
// entity notifications when the pad fired (0) and whom it launched (1, the network id as a compact
// index), so they play the effects and launch their copy. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"

class BitStream;
class PropertyValue;
struct DamageInfo;

// The payload of notification 1: the launched entity's network id. False (nothing read into `id`)
// when the payload ends early or names no entity.
bool ReadJumpPadLaunch(BitStream& payload, u32& id);
void WriteJumpPadLaunch(BitStream& payload, u32 id);

class JumpPad : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr f32 kMinCooldown = 0.25f;
  // Group bits of what a pad throws.
  static constexpr u32 kLaunchMask = 0x50101u;
  enum Notification : u32 { kNotifyFired = 0, kNotifyLaunch = 1 };

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  // The trigger box and launch values of the definition, then the placement's four values, the
  // death hook and the thinking.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  // "target_velocity_base" and "target_velocity_mass" as numbers (text that is not a finite number
  // is refused with an ERROR), "activation_effect" and "activation_sound" as names ("@": the
  // definition's, "": none).
  bool SetAttribute(StringView name, StringView text) override;
  bool GetAttribute(StringView name, PropertyValue& value) override;
  void DebugInfo(void* view) override;
  void Think() override;
  void Remove() override;
  void OnEntityNotification(u32 number, BitStream& payload) override;

  // The trigger box in the world: the local box times `m_triggerScale`, placed by the pad's transform.
  OrientedBox GetTriggerBox() const;
  void Launch(EngineEntity* entity);
  void PlayActivation();

  Vec3 m_triggerMin{-1.0f, -1.0f, -1.0f};
  Vec3 m_triggerMax{1.0f, 1.0f, 1.0f};
  f32 m_velocityBase = 100.0f;
  f32 m_velocityEdge = 0.5f;
  f32 m_velocityMass = 2.0f;
  f32 m_chunkVelocity = 100.0f;
  Vec3 m_launchDirection{0.0f, 1.0f, 0.0f};
  i32 m_effectBone = 0;
  f64 m_readyTime = 0.0;
  f32 m_cooldown = 3.0f;
  u32 m_activationEffect = 0;  // name ids, 0: none
  u32 m_activationSound = 0;
  Vec3 m_triggerScale{1.0f, 1.0f, 1.0f};

 private:
  static void OnDied(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
  // The definition's values of the four placement keys (for "@" and for saving).
  f32 DefFloat(const char* key, f32 fallback, bool* present = nullptr) const;
  u32 DefName(const char* key) const;
};
