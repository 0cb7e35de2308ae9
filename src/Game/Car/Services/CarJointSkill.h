// The car modules' couplers (`CarCouplerService` parts) and their joints (`CarJointRecord`), as the
// car's coupling reaches them (declared beside the car, which the modules sit above). The modules install the service when their classes are registered;
// until then no car has a usable coupler, so nothing couples and no joint is made (a forced coupling
// still records its master). Main thread of the server only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

class Car;
class EngineEntity;

// What the car reads of one joint: both couplers, both root cars and whether a slave outlives the
// joint (both couplers' "slave_alive_after_unlink").
struct CarJointRecord {
  EntityHandle couplerA = kNoEntityHandle;
  EntityHandle couplerB = kNoEntityHandle;
  EntityHandle carA = kNoEntityHandle;
  EntityHandle carB = kNoEntityHandle;
  bool slaveSurvives = false;
};

// The proximity chooser of automatic coupling: within `radius`, facing axes opposed within
// `maxAngle` (radians), nothing between the couplers, the cars apart; the lowest score wins (the
// earlier pair on a tie).
struct CouplerPairScore {
  f32 radius = 0.5f;
  f32 maxAngle = 0.0f;
  f32 radiusSq = 0.25f;
  f32 cosMaxAngle = 1.0f;
  f32 halfRadius = 0.25f;
  f32 bestScore = 3.4028235e38f;
  EngineEntity* bestA = nullptr;
  EngineEntity* bestB = nullptr;
};

class CarCouplerService {
 public:
  virtual ~CarCouplerService() = default;
  // Each usable coupler of `a` (live, not a client copy, not joined, enabled, not unpowered) with each
  // usable coupler of `b` of the same non-empty pairing name, in coupler-list order, until `chooser`
  // answers true (stop).
  using Chooser = bool (*)(void* context, EngineEntity& couplerA, EngineEntity& couplerB);
  virtual void FindCouplerPair(Car& a, Car& b, Chooser chooser, void* context) = 0;
  // The proximity chooser's test of one pair; keeps it in `score` when accepted and better.
  virtual void ScoreCouplerPair(CouplerPairScore& score, EngineEntity& couplerA, EngineEntity& couplerB) = 0;
  // A "FixedCarJointEntity" between the couplers, set up (which registers it with both cars through
  // `RegisterJointWithCars`); kNoEntityHandle when the definition is missing.
  virtual EntityHandle CreateJoint(EngineEntity& couplerA, EngineEntity& couplerB) = 0;
  // The joint's record; false for a handle that names no live joint.
  virtual bool GetJoint(EntityHandle joint, CarJointRecord* out) = 0;
  // The coupler is enabled and not unpowered.
  virtual bool CouplerWorks(EngineEntity& coupler) = 0;
  // Removes the joint (its removal unregisters it from the cars); without the slave-survives flag each
  // car then cut off from its master ends (see `EndCutOffSlaves`).
  virtual void Break(EntityHandle joint) = 0;

  static CarCouplerService* Get() { return s_instance; }
  static void Install(CarCouplerService* service) { s_instance = service; }

 private:
  static inline CarCouplerService* s_instance = nullptr;
};
