// `Cargo`: an animated level object that a car takes in tow. A car's use shoots a rope of the cargo's
// "rope_def" at the car and hooks the cargo to it; the same car's next use lets the rope go. The server
// decides; clients learn whether they may use it now with the usable state.
#pragma once
#include "Core/Base/Types.h"
#include "Game/GameEntity/AnimatedEntity.h"

class BitStreamDelta;
struct UsableComponent;

class Cargo : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  // The rope's ray meets bodies of group 16 only.
  static constexpr u32 kRopeTraceMask = 0x10000;

  // The hook def's index and the usable component; the server's takes the use callback, and with
  // "is_assault_bomb" nobody may use it directly.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;

  // A car's use: a free cargo shoots its rope at the car, a cargo towed by this car lets go. Anything
  // else (not a car, another car's rope) does nothing.
  void OnUse(EntityHandle user);
  // The rope from the cargo towards `target`: false without a "rope_def", without a hit of the ray or
  // when no rope can be made.
  bool AttachRope(const Vec3& target);

  // Whether the receiving client may use the cargo now, and then the usable state.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // False for a record cut short or a bad usable state (nothing applied beyond a new, empty component);
  // the server's times are taken to this machine's game time.
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void WriteCargoState(BitStreamDelta& stream, i32 clientSlot) const;
  bool ReadCargoState(BitStreamDelta& stream, f64 serverTime, f64 localNow);

  i32 HookDef() const { return m_hookDef; }
  EntityHandle Rope() const { return m_rope; }

 private:
  i32 m_hookDef = -1;
  EntityHandle m_rope = kNoEntityHandle;
};

// The usable part of a cargo's record: a sticky flag, set when the receiving client's slot may use the
// object now, then the usable state.
void WriteCargoUsableState(BitStreamDelta& stream, const UsableComponent* usable, i32 clientSlot);
// Reads it: the usable state into the component that `usable(user)` gives (asked only when the flag is
// set; `present` receives the flag). False when the stream failed.
bool ReadCargoUsableState(BitStreamDelta& stream, f64 serverTime, f64 localNow, UsableComponent* (*usable)(void* user),
                          void* user, bool* present = nullptr);
