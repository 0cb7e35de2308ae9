// The car's compound body from its parts: small neighbouring parts share convex hulls while a merge
// leaves little empty room in the hull's box, running-gear parts get hulls of their own (one, or a pair
// split between the two bodies of a leg or platform), and the sub-parts of a multi-part part add a body
// each. The pass is incremental: hulls committed earlier stay unless one of their parts left the car.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/TempMemory.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/VehiclePhysics/ConvexHullData.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/MultiPartComponent.h"

namespace carcompound {
constexpr f32 kJoinThreshold = 0.2f;
constexpr f32 kJoinThresholdOneHull = 100.0f;

const char* DefName(const EngineEntity* e) { return e && e->Def() ? NameTable::GetText(e->Def()->nameId) : ""; }
const CollisionModel* CollisionOf(const EngineEntity& e) { return e.m_renderModel ? e.m_renderModel->collision : nullptr; }
i32 IdOf(const EngineEntity& e) { return static_cast<i32>(e.Handle()); }
btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

// The entity's place relative to the car: the car's own frame for its chassis.
Transform RelativeToCar(const Car& car, const EngineEntity& e) {
  if (&e == &car) return Transform{};
  if (e.Parent() == &car) return e.GetLocalTransform();
  return Transform::MultiplyInverse(e.GetTransform(), car.GetTransform());
}

btTransform RigidFrame(const Transform& t) {
  return btTransform(btQuaternion(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w), Bt(t.position));
}

// A part's hull list in its car frame: every body shape of its collision model (not those on bones),
// its vertices placed by the record and scaled as the part is, so that a rigid part frame places it.
// A box counts as the hull of its eight corners; a record of any other kind stays as it is, which the
// vehicle's hull operations refuse ("Bad shape type").
struct HullList {
  VehiclePartHull* hulls = nullptr;
  u32 count = 0;
  bool usable = true;  // every entry is a hull the vehicle's hull operations take
};

HullList BuildHullList(const CollisionModel& model, const Vec3& scale) {
  IAllocator* a = TempMemoryScope::Allocator();
  u32 records = 0;
  for (u32 s = 0; s < model.ShapeCount(); ++s) {
    const CollisionShapeRecord& r = model.Shape(s);
    if (r.m_usage == kCollisionUsageShape && !r.m_boneName) ++records;
  }
  HullList out;
  if (records == 0) return out;
  out.hulls = static_cast<VehiclePartHull*>(a->Allocate(sizeof(VehiclePartHull) * records, alignof(VehiclePartHull)));
  auto* baked = static_cast<CollisionShapeRecord*>(a->Allocate(sizeof(CollisionShapeRecord) * records, 16));
  auto* geometry =
      static_cast<CollisionHullGeometry*>(a->Allocate(sizeof(CollisionHullGeometry) * records, alignof(CollisionHullGeometry)));
  for (u32 s = 0; s < model.ShapeCount(); ++s) {
    const CollisionShapeRecord& r = model.Shape(s);
    if (r.m_usage != kCollisionUsageShape || r.m_boneName) continue;
    VehiclePartHull& h = out.hulls[out.count];
    h = VehiclePartHull{};
    h.flags = r.m_filterMask;
    const CollisionHullGeometry* source = r.m_type == kCollisionConvexHull ? r.m_params.m_hull.m_geometry : nullptr;
    if (r.m_type != kCollisionBox && !source) {
      h.record = &r;
      out.usable = false;
      ++out.count;
      continue;
    }
    const u32 n = source ? source->m_vertexCount : 8u;
    Vec3* v = static_cast<Vec3*>(a->Allocate(sizeof(Vec3) * (n ? n : 1u), 16));
    Vec3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    const Vec3 half(r.m_params.m_floats[0], r.m_params.m_floats[1], r.m_params.m_floats[2]);
    for (u32 i = 0; i < n; ++i) {
      const Vec3 local = source ? source->m_vertices[i]
                                : Vec3((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z);
      v[i] = scale * (r.m_rotation.Rotate(local) + r.m_position);
      v[i].w = 0.0f;
      lo = Vec3(std::min(lo.x, v[i].x), std::min(lo.y, v[i].y), std::min(lo.z, v[i].z));
      hi = Vec3(std::max(hi.x, v[i].x), std::max(hi.y, v[i].y), std::max(hi.z, v[i].z));
    }
    CollisionHullGeometry& g = *new (&geometry[out.count]) CollisionHullGeometry();
    g.m_vertices = v;
    g.m_vertexCount = n;
    g.m_boundsMin = n ? lo : Vec3();
    g.m_boundsMax = n ? hi : Vec3();
    CollisionShapeRecord& b = *new (&baked[out.count]) CollisionShapeRecord();
    b.m_type = kCollisionConvexHull;
    b.m_rotation = Quat::Identity();
    b.m_filterMask = r.m_filterMask;
    b.m_params.m_hull.m_geometry = &g;
    h.record = &b;
    ++out.count;
  }
  return out;
}

bool HasSecondBodyShape(const CollisionModel& model) {
  for (u32 s = 0; s < model.ShapeCount(); ++s)
    if (model.Shape(s).m_filterMask & kPartHullSecondBody) return true;
  return false;
}

// One entity waiting to join a hull this pass.
struct Candidate {
  EngineEntity* entity = nullptr;
  i32 id = -1;
  Transform relative;
  HullList hulls;
  bool individual = false;
  bool done = false;
};

struct SubPartEntry {
  EngineEntity* subPart = nullptr;
  u32 mode = 2;
};
}  // namespace carcompound

using namespace carcompound;

void Car::ClearShapeRecords() {
  for (CarShapeRecord& r : m_shapeRecords) ConvexHullData::Release(r.hull);
  m_shapeRecords.Clear();
  m_pointMassIds.Clear();
}

bool Car::IsStaleCompoundId(i32 id, const Vector<EntityHandle>& listed) const {
  if (id == -1) return false;
  CarPart* part = AsCarPart(EntityIdTable::Get(static_cast<EntityHandle>(id)));
  const bool inList = std::binary_search(listed.Data(), listed.Data() + listed.Size(), static_cast<EntityHandle>(id));
  return !part || part->IsRemoved() || !inList || (m_wreck && part->kind != kWheelNone);
}

bool Car::SyncCollisionParts() {
  if (!m_vehicle) return false;
  bool changed = false;
  TempMemoryScope scope;
  IAllocator* temp = TempMemoryScope::Allocator();
  Vector<EntityHandle> listed(temp);
  for (EntityHandle h : m_parts) listed.PushBack(h);
  std::sort(listed.Data(), listed.Data() + listed.Size());

  // Hulls holding a part that left the car go, with the compound child they became (which carries the
  // hull's first id); their other parts become candidates again below.
  {
    Vector<i32> removeIds(temp);
    for (CarShapeRecord& r : m_shapeRecords) {
      for (u32 p : r.hull->partIds) {
        if (!IsStaleCompoundId(static_cast<i32>(p), listed)) continue;
        r.state = kShapeDelete;
        removeIds.PushBack(static_cast<i32>(p));
        if (!r.hull->partIds.Empty() && static_cast<i32>(r.hull->partIds[0]) != static_cast<i32>(p))
          removeIds.PushBack(static_cast<i32>(r.hull->partIds[0]));
        break;
      }
    }
    for (i32 id : removeIds) m_vehicle->RemoveCollisionPartsById(id);
    for (u32 i = 0; i < m_shapeRecords.Size();) {
      if (m_shapeRecords[i].state != kShapeDelete) {
        ++i;
        continue;
      }
      ConvexHullData::Release(m_shapeRecords[i].hull);
      m_shapeRecords[i] = m_shapeRecords.Back();
      m_shapeRecords.PopBack();
      changed = true;
    }
  }
  // Point masses of parts that left.
  for (u32 i = 0; i < m_pointMassIds.Size();) {
    if (!IsStaleCompoundId(m_pointMassIds[i].id, listed)) {
      ++i;
      continue;
    }
    m_vehicle->RemovePointMassesById(m_pointMassIds[i].id);
    const i32 id = m_pointMassIds[i].id;
    for (u32 k = 0; k < m_pointMassIds.Size();) {
      if (m_pointMassIds[k].id == id) {
        m_pointMassIds[k] = m_pointMassIds.Back();
        m_pointMassIds.PopBack();
      } else {
        ++k;
      }
    }
    i = 0;
    changed = true;
  }
  // Every sub-part body is made again at the end of the pass.
  u32 subBodiesBefore = 0;
  {
    Vector<VehiclePartMass> pairs(temp);
    for (const VehiclePartMass& m : m_vehicle->partMasses)
      if (m.subId != -2 && m.partId != -1 && m.subId != -1) pairs.PushBack(m);
    subBodiesBefore = pairs.Size();
    for (const VehiclePartMass& m : pairs) m_vehicle->RemoveCollisionPartsByIdPair(m.partId, m.subId);
  }

  // The ids the hulls hold now, sorted. The parts that join hulls in this pass are each listed once
  // (a part is in the car's list once), so the snapshot serves the whole pass.
  Vector<i32> held(temp);
  for (const CarShapeRecord& r : m_shapeRecords)
    for (u32 p : r.hull->partIds) held.PushBack(static_cast<i32>(p));
  std::sort(held.Data(), held.Data() + held.Size());
  auto inAnyHull = [&](i32 id) { return std::binary_search(held.Data(), held.Data() + held.Size(), id); };
  auto massOnly = [&](i32 id) {
    for (const CarPointMassId& p : m_pointMassIds)
      if (p.id == id && p.massOnly) return true;
    return false;
  };
  auto hasPointMass = [&](i32 id) {
    for (const CarPointMassId& p : m_pointMassIds)
      if (p.id == id) return true;
    return false;
  };
  // The mass of a part at its centre-of-mass translation (once per part); true when it went there.
  auto placeTranslatedMass = [&](EngineEntity& e, i32 id, const Transform& rel, f32 mass, u32 mode) {
    const CarPart* part = AsCarPart(&e);
    if (!part) return false;
    const Vec3& t = part->cmassTranslation;
    if (t.x == 0.0f && t.y == 0.0f && t.z == 0.0f) return false;
    if (!hasPointMass(id) && mass > 0.0f) {
      const btVector3 at = Bt(rel.TransformPoint(t)) * m_vehicle->scale;
      m_vehicle->AddCollisionParts(btTransform(btMatrix3x3::getIdentity(), at), btVector3(1, 1, 1), nullptr, 0, mass,
                                   m_surfaceMaterial, id, -1, mode);
      m_pointMassIds.PushBack(CarPointMassId{id, false});
    }
    return true;
  };
  // The mass as a point mass at the part's origin, for a part whose shapes made no hull.
  auto placeMassOnly = [&](i32 id, const Transform& rel, f32 mass, u32 mode) {
    if (mass == 0.0f) return;
    const btVector3 at = Bt(rel.position) * m_vehicle->scale;
    m_vehicle->AddCollisionParts(btTransform(btMatrix3x3::getIdentity(), at), m_vehicle->scale, nullptr, 0, mass,
                                 m_surfaceMaterial, id, -1, mode);
    m_pointMassIds.PushBack(CarPointMassId{id, true});
  };

  // Candidates for shared hulls: the chassis first, then the merged parts in list order.
  Vector<Candidate> candidates(temp);
  auto consider = [&](EngineEntity& e, i32 id, bool individual) {
    const CollisionModel* model = CollisionOf(e);
    if (!model || inAnyHull(id) || massOnly(id) || !(GetPartMass(&e) > 0.0f)) return;
    Candidate c;
    c.entity = &e;
    c.id = id;
    c.relative = RelativeToCar(*this, e);
    c.hulls = BuildHullList(*model, c.relative.scale);
    c.individual = individual;
    candidates.PushBack(c);
  };
  consider(*this, -1, false);
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* part = PartAt(i);
    if (!part || part->GetPhysicsAttachMode() != 0 || IdOf(*part) == -1) continue;
    consider(*part, IdOf(*part), part->individualCollision);
  }
  if (!candidates.Empty()) changed = true;

  const f32 threshold = (m_spawnFlags & 0x1u) ? kJoinThresholdOneHull : kJoinThreshold;
  const btTransform bodyFrame = m_vehicle->body ? m_vehicle->body->motionState.offset : btTransform::getIdentity();
  ConvexHullData unused;
  // Adds a candidate's hulls to `hull`; false (reported) when its shapes make no hull.
  auto join = [&](ConvexHullData& hull, Candidate& c, bool* massPlaced) {
    f32 mass = GetPartMass(c.entity);
    if (placeTranslatedMass(*c.entity, c.id, c.relative, mass, 0)) mass = 0.0f;
    if (massPlaced) *massPlaced = mass == 0.0f;
    if (c.hulls.count == 0) return false;
    if (!m_vehicle->AssignPartsToBodies(hull, unused, RigidFrame(c.relative), c.hulls.hulls, c.hulls.count, mass, c.id,
                                        0)) {
      CORE_LOG(LOG_ERROR, "Bad shape type for %s", DefName(c.entity));
      return false;
    }
    return true;
  };
  for (;;) {
    bool added = false;
    for (u32 r = 0; r < m_shapeRecords.Size(); ++r) {
      if (m_shapeRecords[r].state != kShapeOpen) continue;
      ConvexHullData& hull = *m_shapeRecords[r].hull;
      i32 best = -1;
      f32 bestCost = 0.0f;
      for (u32 k = 0; k < candidates.Size(); ++k) {
        Candidate& c = candidates[k];
        // A part whose shapes make no hull would measure 0 and join every hull only to fail: it goes to
        // a hull of its own below, where its failure leaves its mass as a point mass once.
        if (c.done || c.individual || c.hulls.count == 0 || !c.hulls.usable) continue;
        // The hull gathers in the car frame; the box measure places hulls through the body frame.
        const f32 cost = m_vehicle->ComputePartBoxVolume(hull.boundsMin, hull.boundsMax, hull.partsVolume,
                                                         bodyFrame * RigidFrame(c.relative), c.hulls.hulls, c.hulls.count);
        if (best < 0 || cost < bestCost) {
          best = static_cast<i32>(k);
          bestCost = cost;
        }
      }
      if (best >= 0 && bestCost < threshold) {
        join(hull, candidates[static_cast<u32>(best)], nullptr);
        candidates[static_cast<u32>(best)].done = true;
        added = true;
      } else if (!added) {
        m_shapeRecords[r].state = kShapeClosed;
      }
    }
    if (added) continue;
    Candidate* next = nullptr;
    for (Candidate& c : candidates)
      if (!c.done) {
        next = &c;
        break;
      }
    if (!next) break;
    next->done = true;
    m_shapeRecords.PushBack(CarShapeRecord{kShapeOpen, ConvexHullData::Create(), 0});
    bool massPlaced = false;
    if (!join(*m_shapeRecords.Back().hull, *next, &massPlaced)) {
      ConvexHullData::Release(m_shapeRecords.Back().hull);
      m_shapeRecords.PopBack();
      if (!massPlaced) placeMassOnly(next->id, next->relative, GetPartMass(next->entity), 0);
    }
  }

  // Parts with bodies of their own: wheels and tracks one hull on the second body; platforms and legs a
  // pair split between the bodies. A wreck keeps them as plain hulls.
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* part = PartAt(i);
    if (!part) continue;
    const u32 mode = part->GetPhysicsAttachMode();
    const CollisionModel* model = CollisionOf(*part);
    const i32 id = IdOf(*part);
    if (mode == 0 || !model || inAnyHull(id) || massOnly(id) || !(GetPartMass(part) > 0.0f)) continue;
    changed = true;
    const Transform rel = RelativeToCar(*this, *part);
    const HullList list = BuildHullList(*model, rel.scale);
    f32 mass = GetPartMass(part);
    if (placeTranslatedMass(*part, id, rel, mass, mode)) mass = 0.0f;
    const u32 first = m_shapeRecords.Size();
    bool ok = list.count > 0;
    if (ok && mode == 2 && m_wreck) {
      m_shapeRecords.PushBack(CarShapeRecord{kShapeOpen, ConvexHullData::Create(), 0});
      ok = m_vehicle->AssignPartsToBodies(*m_shapeRecords[first].hull, unused, RigidFrame(rel), list.hulls, list.count,
                                          mass, id, 3);
    } else if (ok && mode == 2) {
      m_shapeRecords.PushBack(CarShapeRecord{kShapeOpen, ConvexHullData::Create(), 0});
      m_shapeRecords.PushBack(CarShapeRecord{kShapeOpen, ConvexHullData::Create(), 1});
      ok = m_vehicle->AssignPartsToBodies(*m_shapeRecords[first].hull, *m_shapeRecords[first + 1].hull, RigidFrame(rel),
                                          list.hulls, list.count, mass, id, 2);
      // A stepping leg needs the shapes its second body is made of.
      if ((part->kind == kWheelVerticalLeg || part->kind == kWheelWheelingLeg) && !HasSecondBodyShape(*model)) ok = false;
    } else if (ok) {
      m_shapeRecords.PushBack(CarShapeRecord{kShapeOpen, ConvexHullData::Create(), m_wreck ? 0 : 1});
      ok = m_wreck ? m_vehicle->AssignPartsToBodies(*m_shapeRecords[first].hull, unused, RigidFrame(rel), list.hulls,
                                                    list.count, mass, id, 0)
                   : m_vehicle->AssignPartsToBodies(unused, *m_shapeRecords[first].hull, RigidFrame(rel), list.hulls,
                                                    list.count, mass, id, 1);
    }
    if (!ok) {
      while (m_shapeRecords.Size() > first) {
        ConvexHullData::Release(m_shapeRecords.Back().hull);
        m_shapeRecords.PopBack();
      }
      if (list.count > 0) CORE_LOG(LOG_WARNING, "Bad shape type for %s", DefName(part));
      placeMassOnly(id, rel, mass, mode);
    }
  }
  unused.points.Clear();

  // Sub-part bodies: every live sub-part of a multi-part part whose pair the vehicle does not hold.
  Vector<SubPartEntry> subParts(temp);
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* part = PartAt(i);
    if (!part || !part->multiPart) continue;
    const MultiPartComponent* multi = MultiPartComponentType::Get(part);
    if (!multi) continue;
    for (u32 m = 0; m < multi->subPartCount; ++m) {
      EngineEntity* sub = EntityIdTable::Get(multi->subParts[m]);
      if (!sub || sub->IsRemoved()) continue;
      bool held = false;
      for (const VehiclePartMass& pm : m_vehicle->partMasses)
        if (pm.partId == IdOf(*part) && pm.subId == IdOf(*sub)) held = true;
      if (!held) subParts.PushBack(SubPartEntry{sub, multi->IsSubPartDisabled(m) ? 3u : 2u});
    }
  }

  // Commit: open and closed hulls become children of the compound.
  for (u32 i = 0; i < m_shapeRecords.Size();) {
    CarShapeRecord& r = m_shapeRecords[i];
    if (r.state == kShapeCommitted) {
      ++i;
      continue;
    }
    if (!m_vehicle->AddCollisionPart(*r.hull, m_surfaceMaterial, static_cast<u32>(r.bodyFlag))) {
      // Nothing to build a shape from: the record would hold ids without a child.
      ConvexHullData::Release(r.hull);
      r = m_shapeRecords.Back();
      m_shapeRecords.PopBack();
      continue;
    }
    r.state = kShapeCommitted;
    ++i;
  }

  u32 subBodiesAfter = 0;
  for (const SubPartEntry& s : subParts) {
    Transform rel = Transform::MultiplyInverse(s.subPart->GetTransform(), GetTransform());
    // A mirrored sub-part whose model sits off its origin when mirrored is moved back by that offset.
    const RenderModel* look = s.subPart->m_renderModel;
    if (rel.scale.x * rel.scale.y * rel.scale.z < 0.0f && look && look->hasMirrorOffset) {
      auto snap = [](f32 c) { return std::fabs(c) < 0.0005f ? 0.0f : c; };
      const Vec3 offset(snap(look->mirrorOffset.x), snap(look->mirrorOffset.y), snap(look->mirrorOffset.z));
      rel.position = rel.TransformPoint(Vec3(-offset.x, -offset.y, -offset.z));
    }
    const CollisionModel* model = CollisionOf(*s.subPart);
    const HullList list = model ? BuildHullList(*model, rel.scale) : HullList{};
    btTransform frame = RigidFrame(rel);
    frame.setOrigin(frame.getOrigin() * m_vehicle->scale);
    const EngineEntity* parent = s.subPart->Parent();
    // These bodies are made again every pass, so a sub-part whose shapes make no hull gets no point mass
    // in their place: it would be added once more each pass.
    bool usable = list.count > 0;
    for (u32 k = 0; k < list.count; ++k)
      if (!list.hulls[k].record || list.hulls[k].record->m_type != kCollisionConvexHull) usable = false;
    if (!usable) {
      if (list.count > 0) CORE_LOG(LOG_ERROR, "Bad shape type for %s", DefName(s.subPart));
      continue;
    }
    const u32 before = m_vehicle->partMasses.Size();
    m_vehicle->AddCollisionParts(frame, m_vehicle->scale, list.hulls, list.count, GetPartMass(s.subPart), m_surfaceMaterial,
                                 parent ? IdOf(*parent) : -1, IdOf(*s.subPart), s.mode);
    subBodiesAfter += m_vehicle->partMasses.Size() - before;
  }
  // Sub-part bodies are rebuilt every pass; a change in their number changes the mass.
  if (subBodiesAfter != subBodiesBefore) changed = true;
  return changed;
}
