// `WarningVolume`: a trigger volume around a place where vehicles must not stay. A car of a group that
// is not friendly to the volume's is warned when it drives in; still inside when the volume's warning
// time has run out, the authority kills it. Leaving every hostile volume in time ends the warning.
// `WarningVolumeSystem` is the level's world system that lists the volumes and keeps the running
// warnings (replicated to clients as one record on its one channel, sent when it changes).
//
// The warnings name their entities by handle on the authority and by network id on a client (what the
// record carries); the record's write turns handles into network ids. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/GameEntity/WarningRecords.h"
#include "Game/WorldEntities/TriggerVolume.h"

class BitStreamDelta;
class WarningVolumeSystem;

class WarningVolume : public TriggerVolume {
 public:
  static ClassDescriptor s_class;

  ~WarningVolume() override;

  // "fixed_camera" (boolean text); others are the trigger volume's.
  bool SetAttribute(StringView name, StringView text) override;
  // The definition's "warning_sound", "warning_time" and "remap_texture"; always an area; joins the
  // world's warning volume system.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Remove() override;
  // A warnable car that drives in is warned (on the authority; the local player's hears the warning
  // sound); one that leaves every hostile volume is no longer (its sound stops).
  void OnTriggerEnter(EngineEntity* other) override;
  void OnTriggerLeave(EngineEntity* other) override;

  // A car of a group not friendly to the volume's, not deployed by a skill (unless it is a nested car)
  // and not in the replicated state that suspends its per-update work.
  bool CanWarn(const EngineEntity* entity) const;

  u32 m_warningSound = 0;  // name id
  f32 m_warningTime = 10.0f;
  bool m_fixedCamera = false;
  u32 m_remapTexture = 0;  // name id

 private:
  void Leave();
  WarningVolumeSystem* m_system = nullptr;
};

class WarningVolumeSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;

  WarningVolumeSystem();
  void Initialize(EntityWorld& world) override { m_world = &world; }
  void Shutdown(EntityWorld&) override;
  // The authority's step: expired warnings kill their targets, warnings of gone entities are dropped.
  void Update(const WorldSystemContext& context) override;

  // The world's system (null when the world has none).
  static WarningVolumeSystem* Of(const EntityWorld* world);

  void AddVolume(WarningVolume* volume);
  void RemoveVolume(WarningVolume* volume);
  const Vector<WarningVolume*>& Volumes() const { return m_volumes; }

  // Authority only: a target already warned keeps its expiry and takes the new volume. Nothing for a
  // null, removed or being removed entity.
  void AddWarning(EngineEntity* target, WarningVolume* volume, f32 seconds);
  void RemoveWarning(EngineEntity* target);
  // Whether some listed hostile volume other than `except` holds the entity.
  bool StillWarned(const EngineEntity* target, const WarningVolume* except) const;
  // The volume that warned the entity, or null; for a null entity, the volume of the first warning
  // whose target has no id (a replica's record of an entity it cannot name).
  WarningVolume* FindWarningVolume(const EngineEntity* target) const;
  // Whether the box touches a listed volume (the navigation cell test).
  bool OverlapsBox(const Aabb& box) const;
  void Reset() override;

  // The record of the warnings on the system's one channel, sent from a change until acknowledged; a
  // client reads it into its list (false: cut short, nothing changed).
  void WriteNetState(BitStreamDelta& out) override;
  bool ReadNetState(BitStreamDelta& in, f64 serverTime, f64 localTime) override;

  const WarningList& Warnings() const { return m_warnings; }

 private:
  void Changed() { MarkNetDirty(-1); }
  EngineEntity* Resolve(u32 id) const;

  EntityWorld* m_world = nullptr;
  Vector<WarningVolume*> m_volumes;
  WarningList m_warnings;
};

// The start-up registration of both classes (the system is made for every world); a second call
// changes nothing.
void RegisterWarningVolumes();
