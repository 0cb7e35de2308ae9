// What the car parts give the attractions of the practice ground (and the level's practice ranges)
// for the garage editor's placement check: one static body built from the collision shapes of the
// entity's definition and of named definitions hung at bones, or one box. The car parts fill it at
// start-up; without it no such body is made. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

struct EntityDef;
class EngineEntity;

class AttractionPhysics {
 public:
  // One body of the definition's own shapes plus those of shapeDefs[i] placed at bones[i] (the two
  // lists have the same length); false when nothing could be built.
  virtual bool SetupAttractionPhysics(EngineEntity& entity, const EntityDef& def, const Vector<String>& shapeDefs,
                                      const Vector<String>& bones) = 0;
  // One box from `min` to `max` in the entity's frame.
  virtual bool SetupBoxPhysics(EngineEntity& entity, const EntityDef& def, const Vec3& min, const Vec3& max) = 0;

  static AttractionPhysics* Get() { return s_instance; }
  static void Install(AttractionPhysics* physics) { s_instance = physics; }

 protected:
  ~AttractionPhysics() = default;

 private:
  static inline AttractionPhysics* s_instance = nullptr;
};
