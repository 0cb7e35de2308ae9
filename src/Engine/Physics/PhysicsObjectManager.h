// The object manager: the pools of RigidObject and Joint records, their deletion queues, the character
// list, the further deletion lists and the destroy-callback map. Built by Physics::Init, destroyed by
// Physics::Shutdown; main thread only. Internal to the physics module.
#pragma once
#include "Core/Containers/Hash.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/Physics/PhysicsObject.h"

// Record addresses share their low bits (pool slots): the 64-bit finaliser spreads all of them.
struct CharacterAddressHasher {
  u64 operator()(const RigidObject* object) const { return MurmurFinalize64(reinterpret_cast<u64>(object)); }
};

class VehicleWorldEntry;

class ObjectManager {
 public:
  struct DestroyCallback {
    void (*callback)(void* user);
    void* user;
  };

  void Init();
  void Shutdown();
  void SetStarted(bool started) { m_started = started; }

  RigidObject* NewObject();
  // At least `spare` records beyond the live ones, kept on the pool's free list.
  void KeepRoomForObjects(u32 spare);
  Joint* NewJoint();
  void QueueObject(RigidObject* object) { m_objects.PushBack(object); }
  void QueueJoint(Joint* joint) { m_joints.PushBack(joint); }
  void AddCallback(RigidObject* object, void (*callback)(void*), void* user);
  // Takes the object's callbacks out of the map and runs them in order.
  void RunCallbacks(RigidObject* object);
  // The character list, indexed by address: a character leaves it in constant time.
  void AddCharacter(RigidObject* object);
  void RemoveController(RigidObject* object);
  bool IsCharacter(const RigidObject* object) const { return m_characters.Contains(const_cast<RigidObject*>(object)); }
  u32 CharacterCount() const { return m_characters.Size(); }
  // Every world's vehicle entries, told before objects are freed.
  void AddVehicle(VehicleWorldEntry* vehicle) { m_vehicles.PushBack(vehicle); }
  void RemoveVehicle(VehicleWorldEntry* vehicle);
  void Register(PendingDeleteList* list, Physics::FlushStage stage);
  void Unregister(PendingDeleteList* list);

  // The lists before the records, the joints, the lists after the joints, the objects, the last lists.
  void Flush();
  u64 LiveObjects() const { return m_objectPool.LiveCount(); }
  u64 LiveJoints() const { return m_jointPool.LiveCount(); }

 private:
  void FlushJoints();
  void FlushObjects();

  ObjectPool m_jointPool;
  ObjectPool m_objectPool;
  Vector<Joint*> m_joints;
  Vector<RigidObject*> m_objects;
  // The value is the character's controller.
  HashMap<RigidObject*, CharacterController*, CharacterAddressHasher> m_characters;
  Vector<VehicleWorldEntry*> m_vehicles;
  Vector<PendingDeleteList*> m_lists[3];  // by FlushStage
  HashMap<RigidObject*, Vector<DestroyCallback>> m_callbacks;
  bool m_started = false;
};

namespace Physics {
// Traps outside Init .. Shutdown.
ObjectManager& Manager();
}  // namespace Physics
