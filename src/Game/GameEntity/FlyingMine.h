// `FlyingMine`: a hovering mine that scripts send to a destination in a straight line within a given
// time ("SetDestination"). It explodes when it touches an aggro target on its way or when a script
// says so ("Explode"); the explosion deals blast damage, may leave a burning area, and removes the
// mine. Its flight travels as {start, destination, duration, arrival time}, so clients move it on their
// own clock. Scripts may scale its damage ("SetWeaponDamageScale"), and in some modes the gameplay
// rules scale its health and damage at spawn.
//
// Main thread only.
#pragma once
#include "Core/Math/Vector.h"
#include "Game/Entity/BaseEntity.h"

class BitStream;
class FlyingMine;

// One explosion of a mine, as the blast and its visuals are told of it.
struct FlyingMineBlast {
  Vec3 position;
  Vec3 hit;  // what the mine was moving through when it touched (zero for a script's explosion)
  f32 radius = 0.0f;
  f32 damage = 0.0f;  // the damage scale applied
  f32 impulse = 0.0f;
  f32 breakableImpulse = 0.0f;
  bool contact = false;
};

// What the mine asks of the projectiles and the gameplay rules (their owners install it). Without it
// an explosion damages nothing and the mine keeps its definition's health and damage.
class FlyingMineServices {
 public:
  // The blast (Projectile::DoBlastDamage with the mine as source, the blast settings of the console)
  // and the detonation visuals of the mine's definition.
  virtual void DoBlastDamage(FlyingMine& mine, const FlyingMineBlast& blast) = 0;
  virtual void SpawnDetonationVisuals(FlyingMine& mine, const FlyingMineBlast& blast) = 0;
  // The burning area of the definition named, owned by the mine (a script's explosion only).
  virtual void SpawnBurningArea(FlyingMine& mine, StringView definition) = 0;
  // The difficulty factors of the rules where they scale mines; false where they do not.
  virtual bool DifficultyFactors(FlyingMine& mine, f32* healthFactor, f32* damageFactor) = 0;

  static FlyingMineServices* Get();
  static void Set(FlyingMineServices* services);

 protected:
  ~FlyingMineServices() = default;
};

class alignas(16) FlyingMine : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kWorkSoundChannel = 4;
  static constexpr i32 kFlyingSoundChannel = 18;
  static constexpr f32 kSweepRadius = 0.2f;
  static constexpr u32 kSweepMask = 65807;

  FlyingMine();

  // The base spawn, its health, the rules' scaling, then the work effect (on "nozzle") and sound.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The flight step while flying and not exploded.
  void Think() override;
  void Remove() override;

  // Never below 0; a value that is no number gives 0.
  void SetWeaponDamageScale(f32 scale);
  // Flies from where it is to the destination within `duration` seconds; a destination where it
  // already is (within 0.001 on every axis) stops it. False for values that are no numbers (ERROR).
  bool SetDestination(const Vec3& destination, f32 duration);
  // Once: flying stops; on the server the blast, the visuals, for a script's explosion the burning
  // area, then the mine is removed.
  void Explode(const Vec3& hit, bool contact);
  // Notification 0: the arrival position (a 64-bit packed vector); the arrival effects play there.
  void OnEntityNotification(u32 number, BitStream& payload) override;

  // After the base entity's record: the flight, or where it hovers and faces.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  bool IsFlying() const { return m_flying; }
  bool HasExploded() const { return m_exploded; }
  f32 DamageScale() const { return m_damageScale; }
  f32 HealthScale() const { return m_healthScale; }
  const Vec3& Start() const { return m_start; }
  const Vec3& Destination() const { return m_destination; }
  f32 FlightDuration() const { return m_duration; }
  f64 ArrivalTime() const { return m_arrivalTime; }

 private:
  void StopFlying();
  void StartFlying(const Vec3& start, const Vec3& destination, f32 duration, f64 arrival);
  void Arrive();
  void PlayArrivalEffects(const Vec3& position);
  void FaceTowards(const Vec3& position, const Vec3& target);

  f32 m_healthScale = 1.0f;
  f32 m_damageScale = 1.0f;
  bool m_exploded = false;
  bool m_flying = false;
  Vec3 m_start;
  Vec3 m_destination;
  f32 m_duration = 0.0f;
  f64 m_arrivalTime = 0.0;
};
