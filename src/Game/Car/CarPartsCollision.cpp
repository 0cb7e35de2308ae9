// The collision check of an assembled car: no two parts (or a part and the body) sink into each other
// deeper than the tolerance, no barrel is blocked, no cutting blade cuts the car, and no two children
// of the body's compound that belong to different parts interpenetrate. It reads the car's current
// physical set-up and changes nothing; the design tools and a script run it.
#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/CollisionConfig.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/ScriptItemText.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/KepItemComponent.h"

// Two passes look at two sets of geometry. The first takes the children of the hit compound,
// matches them to entities through m_hitChildren, and tests each part against the car and the
// parts after it, asking the weapon service about barrels and blades on the way. The second
// compares the children of the vehicle body's compound, matched to entities through partMasses.
// Both passes reject pairs by bounding box before asking Penetration for a depth to hold against
// kTolerance. A script reaches the check through ScriptCheck, once InstallCarPartsCollisionCheck
// has put it in the script operations table.
CVar Car_CuttingBladeCollision("Car.CuttingBladeCollision", CVAR_INT, "1");

namespace carpartscollision {
// Contact distances are negative when shapes overlap, so callers compare with -kTolerance: a
// distance of -0.15 passes, -0.25 fails, and exactly -0.1925 still passes.
constexpr f32 kTolerance = 0.1925f;

// Bullet calls addSingleResult for each contact point it finds; keeping the minimum distance keeps
// the deepest point. With no contact at all the value stays FLT_MAX, which no tolerance test can
// mistake for an overlap.
struct DeepestContact final : btCollisionWorld::ContactResultCallback {
  f32 deepest = FLT_MAX;
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*,
                           int, int) override {
    deepest = std::min(deepest, static_cast<f32>(cp.getDistance()));
    return 0;
  }
};

// The deepest contact of two shapes at their poses, either way round (FLT_MAX: apart).
f32 Penetration(btCollisionShape* a, const btTransform& ta, btCollisionShape* b, const btTransform& tb) {
  // Temporary objects give the bare shapes a pose for the contact test. They only borrow the
  // shapes, so nothing is freed when they go out of scope.
  btCollisionObject oa, ob;
  oa.setCollisionShape(a);
  oa.setWorldTransform(ta);
  ob.setCollisionShape(b);
  ob.setWorldTransform(tb);
  DeepestContact ab, ba;
  Physics::ContactPairTest(&oa, &ob, ab);
  Physics::ContactPairTest(&ob, &oa, ba);
  return std::min(ab.deepest, ba.deepest);
}

// Cheap rejection ahead of the contact test. Both poses must be in the same frame; boxes that just
// touch count as touching because the comparisons are strict.
bool BoxesTouch(btCollisionShape* a, const btTransform& ta, btCollisionShape* b, const btTransform& tb) {
  btVector3 amin, amax, bmin, bmax;
  a->getAabb(ta, amin, amax);
  b->getAabb(tb, bmin, bmax);
  for (int i = 0; i < 3; ++i)
    if (amax[i] < bmin[i] || bmax[i] < amin[i]) return false;
  return true;
}

// The item text as the design tools show it: the name, ":" and the qualifier when set, then the time.
void ItemText(const EngineEntity* e, char* out, u32 size) {
  String text;
  GameScript::FormatScriptItemText(GetEntityKepItem(e), text);
  // Text longer than the buffer is cut, and the terminator is kept.
  std::snprintf(out, size, "%s", text.c_str());
}

// Returns null for a null object, an object without a shape or a shape that is not a compound, so
// callers need just one test.
const btCompoundShape* CompoundOf(const btCollisionObject* o) {
  const btCollisionShape* s = o ? o->getCollisionShape() : nullptr;
  return s && s->isCompound() ? static_cast<const btCompoundShape*>(s) : nullptr;
}
}  // namespace carpartscollision

using namespace carpartscollision;

// Returns true when the car passes. Without reportAll the first failure returns at once and the
// per-part checks log nothing; with it they log and carry on, so outPair and outBarrel end up
// holding the last failure found. outPair needs room for two items, and a blade failure fills
// neither output.
bool Car::CheckCarPartsCollision(bool reportAll, DamageItems::ItemRef* outPair, DamageItems::ItemRef* outBarrel) {
  bool noGrid = false;
  // A definition with editor_no_grid set passes without any check.
  if (const ScriptTable* t = Def() ? Def()->scriptTable : nullptr; t && t->GetBool("editor_no_grid", noGrid) && noGrid)
    return true;
  bool result = true;
  char textA[160], textB[160];
  // The hit shapes with their poses in the hit compound's frame and their boxes, gathered once.
  struct Shape {
    EntityHandle owner;
    btCollisionShape* shape;
    btTransform pose;
    btVector3 lo, hi;
  };
  // Declared before the vector so that the vector, which allocates from this scope, is destroyed
  // first.
  TempMemoryScope scope;
  Vector<Shape> shapes(TempMemoryScope::Allocator());
  if (const btCompoundShape* hit = m_hitObject ? CompoundOf(&m_hitObject->m_object) : nullptr) {
    shapes.Reserve(static_cast<u32>(hit->getNumChildShapes()));
    for (int i = 0; i < hit->getNumChildShapes(); ++i) {
      btCollisionShape* child = const_cast<btCollisionShape*>(hit->getChildShape(i));
      // A child with no entry in m_hitChildren gets no owner and stays out of the pair tests.
      for (const CarHitChild& c : m_hitChildren) {
        if (c.shape != child) continue;
        Shape r{c.owner, child, hit->getChildTransform(i), btVector3(), btVector3()};
        child->getAabb(r.pose, r.lo, r.hi);
        shapes.PushBack(r);
        break;
      }
    }
  }
  // Stops at the first shape pair that is too deep, so two entities give at most one log line
  // however many of their shapes overlap.
  auto pairCollides = [&](EngineEntity* a, EngineEntity* x) {
    for (const Shape& sa : shapes) {
      if (sa.owner != a->Handle()) continue;
      for (const Shape& sx : shapes) {
        if (sx.owner != x->Handle()) continue;
        // Boxes apart on an axis are skipped (touching counts as overlapping).
        bool apart = false;
        for (int k = 0; k < 3 && !apart; ++k) apart = sa.hi[k] < sx.lo[k] || sx.hi[k] < sa.lo[k];
        if (apart || !(Penetration(sa.shape, sa.pose, sx.shape, sx.pose) < -kTolerance)) continue;
        if (reportAll) {
          ItemText(a, textA, sizeof textA);
          ItemText(x, textB, sizeof textB);
          CORE_LOG(LOG_ERROR, "Car::CheckCarPartsCollision: collision parts '%s' and '%s'", textA, textB);
        }
        if (outPair) {
          outPair[0] = GetEntityKepItem(a);
          outPair[1] = GetEntityKepItem(x);
        }
        return true;
      }
    }
    return false;
  };
  const CarWeaponsService& weapons = CarWeapons();
  const bool blades = Car_CuttingBladeCollision.Int() != 0;
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* a = PartAt(i);
    if (!a) continue;
    bool failed = pairCollides(a, this);
    // Starting at i + 1 tests each pair of parts once. pairCollides stands before "|| failed" so
    // that it still runs, and reports, after an earlier failure.
    for (u32 j = i + 1; j < m_parts.Size() && (!failed || reportAll); ++j)
      if (CarPart* b = PartAt(j)) failed = pairCollides(a, b) || failed;
    if (failed) {
      if (!reportAll) return false;
      result = false;
    }
    // Only the result 2 counts as blocked; an unset hook skips the check.
    if (weapons.checkBarrelBlocked && weapons.checkBarrelBlocked(*a, 0) == 2) {
      if (outBarrel) *outBarrel = GetEntityKepItem(a);
      if (!reportAll) return false;
      ItemText(a, textA, sizeof textA);
      CORE_LOG(LOG_ERROR, "Car::CheckCarPartsCollision: barrel collision '%s'", textA);
      result = false;
    }
    if (blades && weapons.bladeCutsCar && weapons.bladeCutsCar(*this, *a, false)) {
      if (!reportAll) return false;
      ItemText(a, textA, sizeof textA);
      CORE_LOG(LOG_ERROR, "Car::CheckCarPartsCollision: saw collision '%s'", textA);
      result = false;
    }
  }
  // The car itself takes the part's place here, with the last argument true where the calls for
  // parts pass false.
  if (blades && weapons.bladeCutsCar && weapons.bladeCutsCar(*this, *this, true)) {
    if (!reportAll) return false;
    ItemText(this, textA, sizeof textA);
    CORE_LOG(LOG_ERROR, "Car::CheckCarPartsCollision: cabin saw collision '%s'", textA);
    result = false;
  }
  // The body's compound: a child sinking into a child of another part.
  const btCompoundShape* body = m_vehicle && m_vehicle->body && m_vehicle->body->body
                                    ? CompoundOf(m_vehicle->body->body)
                                    : nullptr;
  // A partId of -1 means the car itself; a shape with no mass entry has no owner. m_vehicle is
  // read without a test because the loop below runs only when body was found through it.
  auto ownerOf = [&](const btCollisionShape* shape) -> EngineEntity* {
    for (const VehiclePartMass& m : m_vehicle->partMasses)
      if (m.childShape == shape) return m.partId == -1 ? this : EntityIdTable::Get(static_cast<EntityHandle>(m.partId));
    return nullptr;
  };
  for (int i = 0; body && i < body->getNumChildShapes(); ++i) {
    btCollisionShape* query = const_cast<btCollisionShape*>(body->getChildShape(i));
    EngineEntity* queryOwner = ownerOf(query);
    for (int j = 0; j < body->getNumChildShapes(); ++j) {
      btCollisionShape* other = const_cast<btCollisionShape*>(body->getChildShape(j));
      EngineEntity* otherOwner = ownerOf(other);
      // Children of one part may overlap freely. Two children without an owner also compare equal
      // and are skipped.
      if (j == i || otherOwner == queryOwner) continue;
      if (!BoxesTouch(query, body->getChildTransform(i), other, body->getChildTransform(j))) continue;
      if (!(Penetration(query, body->getChildTransform(i), other, body->getChildTransform(j)) < -kTolerance)) continue;
      if (outPair) {
        outPair[0] = GetEntityKepItem(otherOwner);
        outPair[1] = GetEntityKepItem(queryOwner);
      }
      if (reportAll) {
        ItemText(otherOwner, textA, sizeof textA);
        ItemText(queryOwner, textB, sizeof textB);
        CORE_LOG(LOG_ERROR, "Car::CheckCarPartsCollision: compound object collision, parts '%s' and '%s'.", textA,
                 textB);
      }
      // Ends the check even with reportAll, so this pass reports one pair at most.
      return false;
    }
  }
  return result;
}

namespace carpartscollision {
bool ScriptCheck(Car& car, bool reportAll) { return car.CheckCarPartsCollision(reportAll, nullptr, nullptr); }
}  // namespace carpartscollision

// Fills the slot only when it is empty, so a function already installed stays and repeated calls
// change nothing.
void InstallCarPartsCollisionCheck() {
  if (!CarScriptOps().checkPartsCollision) CarScriptOps().checkPartsCollision = &carpartscollision::ScriptCheck;
}
