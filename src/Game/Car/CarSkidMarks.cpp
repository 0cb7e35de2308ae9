// The skid marks of the running gear: every skidding wheel, track and vertical leg (in the walkers'
// slipping gait) lays a strip of its ground's skid-mark decal. A strip grows point by point while its
// mover skids on the same ground; a change of decal or mark intensity under a skidding mover closes the
// strip on the last point and starts one linked to it, so the two blend; lifting off or stopping the
// skid lets the strip fade over its ground's time to live. A car that is not near a camera ends its
// open strips at once. The per-mover lists grow with the car's mover lists only, so a steady frame
// allocates nothing.
#include <algorithm>
#include <cmath>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Engine/VehiclePhysics/WalkerController.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarLineLists.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/Services/SkidMarkManager.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace carskidmarks {
SkidMarkManager* s_manager = nullptr;

// The records keep 1.8 times the definition's width; a mark is as wide as the tyre or foot.
constexpr f32 kRimToWidth = 1.0f / 1.8f;
constexpr f32 kDefaultTtl = 20.0f;
// The walkers' gait in which their feet slide.
constexpr i32 kSlippingGait = 3;
// Slower than 1 cm/s at the point, the chassis' travel has no direction.
constexpr f32 kStillSq = 0.0001f;

using cargear::MaterialAt;

struct Ground {
  i32 decal = -1;
  f32 ttl = kDefaultTtl;
};
Ground GroundOf(const Car& car, i32 material, bool leg) {
  Ground g;
  if (const GameMaterial* m = MaterialAt(car, material)) {
    g.decal = leg ? m->leg_decal : m->decal;
    g.ttl = m->ttl;
  }
  return g;
}

void EndOpen(SkidMarkManager& manager, CarSkidMover& m, f32 fade) {
  if (m.strip == kNoSkidStrip) return;
  const u16 linked = manager.LinkedStrip(m.strip);
  if (linked != kNoSkidStrip) manager.EndStrip(linked, fade);
  manager.EndStrip(m.strip, fade);
  m.strip = kNoSkidStrip;
}

void FinishOpen(const Car& car, SkidMarkManager& manager, CarSkidMover& m, bool leg) {
  if (m.strip == kNoSkidStrip) return;
  manager.FinishStrip(m.strip, GroundOf(car, m.material, leg).ttl, false);
  m.strip = kNoSkidStrip;
}

// The list follows the car's mover list; movers that went end their strips first.
void Follow(SkidMarkManager& manager, Vector<CarSkidMover>& list, u32 size) {
  for (u32 i = size; i < list.Size(); ++i) EndOpen(manager, list[i], 0.0f);
  if (list.Size() != size) carlines::Resize(list, size);
}

// What one frame of a skidding mover does: start, grow, or close on the point and start a linked strip.
struct Lay {
  Car& car;
  SkidMarkManager& manager;
  f32 scale;

  void Step(CarSkidMover& m, const CarContactRecord& c, const SkidMarkPoint& point, f32 intensity, bool leg) {
    const Ground now = GroundOf(car, c.material, leg);
    const f32 width = m.skid * scale;
    if (m.strip == kNoSkidStrip) {
      m.strip = manager.StartStrip(now.decal, -1, intensity, car.World(), car.m_layerMask, kNoSkidStrip, point);
    } else {
      const Ground old = GroundOf(car, m.material, leg);
      const bool same = intensity == m.stripIntensity && (c.material == m.material || old.decal == now.decal);
      if (same) {
        m.strip = manager.AddPoint(m.strip, point, old.ttl, width, false);
      } else {
        const u16 linked = manager.AddPoint(m.strip, point, old.ttl, width, true);
        m.strip = manager.StartStrip(now.decal, old.decal, intensity, car.World(), car.m_layerMask, linked, point);
        manager.FinishStrip(linked, old.ttl, m.strip != kNoSkidStrip);
      }
    }
    m.material = c.material;
    m.stripIntensity = intensity;
  }

  // A requested mark runs while its length lasts and its time has not passed.
  static f32 MarkIntensity(CarSkidMover& m, const Vec3& at, f64 now) {
    if (m.markIntensity == 0.0f) return 0.0f;
    if (m.hasLastMark) m.markLength = std::max(0.0f, m.markLength - Distance(m.lastMark, at));
    m.lastMark = at;
    m.hasLastMark = true;
    if (m.markLength == 0.0f && now >= m.markEnd) m.markIntensity = 0.0f;
    return m.markIntensity;
  }
};
}  // namespace carskidmarks

using namespace carskidmarks;

SkidMarkManager* GetSkidMarkManager() { return s_manager; }
void SetSkidMarkManager(SkidMarkManager* manager) { s_manager = manager; }

bool Car::RequestSkidMark(u32 kind, u32 index, f32 intensity, f32 length, f64 until) {
  CarSkidMarkState& st = m_presentation.skidMarks;
  Vector<CarSkidMover>* list = kind == 0 ? &st.wheels : kind == 2 ? &st.verticalLegs : nullptr;
  const u32 movers = kind == 0 ? m_wheels.Size() : kind == 2 ? m_verticalLegs.Size() : 0;
  if (!list || index >= movers || !std::isfinite(intensity) || !std::isfinite(length) || !std::isfinite(until))
    return false;
  if (list->Size() < movers) carlines::Resize(*list, movers);
  CarSkidMover& m = (*list)[index];
  m.markIntensity = intensity;
  m.markLength = std::max(0.0f, length);
  m.markEnd = until;
  m.hasLastMark = false;
  return true;
}

void Car::EndSkidMarks() {
  SkidMarkManager* manager = GetSkidMarkManager();
  if (!manager) return;
  CarSkidMarkState& st = m_presentation.skidMarks;
  for (Vector<CarSkidMover>* list : {&st.wheels, &st.tracks, &st.verticalLegs})
    for (CarSkidMover& m : *list) EndOpen(*manager, m, 0.0f);
}

void Car::UpdateSkidMarks(bool near) {
  CarSkidMarkState& st = m_presentation.skidMarks;
  if (st.skipOnce) {
    st.skipOnce = false;
    return;
  }
  if (car_skidmarks.Int() == 0) return;
  SkidMarkManager* manager = GetSkidMarkManager();
  if (!manager) return;
  Follow(*manager, st.wheels, m_wheels.Size());
  Follow(*manager, st.tracks, m_tracks.Size());
  Follow(*manager, st.verticalLegs, m_verticalLegs.Size());
  if (!near) {
    EndSkidMarks();
    return;
  }
  const f64 now = g_FrameTimer.gameTime;
  const Vec3 forward = GetTransform().rotation.Rotate(Vec3(0, 0, -1));
  const btRigidBody* body = m_vehicle && m_vehicle->body ? m_vehicle->body->body : nullptr;
  const bool dynamic = body && !body->isStaticOrKinematicObject();
  // The chassis' travel at a point, or the car's forward where it hardly moves.
  auto travel = [&](const Vec3& at) {
    if (!dynamic) return forward;
    const Vec3 v = GetPointVelocity(at);
    const f32 sq = v.LengthSq();
    return sq > kStillSq ? v * (1.0f / std::sqrt(sq)) : forward;
  };
  Lay lay{*this, *manager, GetTransform().scale.x};

  // Wheels.
  for (u32 i = 0; i < m_wheels.Size(); ++i) {
    CarSkidMover& m = st.wheels[i];
    const VehicleWheel* unit = m_wheels[i].unit;
    m.skid = unit && (unit->IsSkidding() || unit->IsSideSliding()) ? m_wheels[i].rimWidth * kRimToWidth : 0.0f;
    const CarContactRecord* c = i < m_contacts.wheels.Size() ? &m_contacts.wheels[i].ground : nullptr;
    if (!c || !c->touching || m.skid <= 0.0f) {
      FinishOpen(*this, *manager, m, false);
      continue;
    }
    const f32 intensity = Lay::MarkIntensity(m, c->position, now);
    lay.Step(m, *c, SkidMarkPoint{c->position, c->normal, travel(c->position)}, intensity, false);
  }

  // Tracks: the upright roller nearest the middle carries the strip, else the inverted one.
  for (u32 t = 0; t < m_tracks.Size(); ++t) {
    CarSkidMover& m = st.tracks[t];
    const CarTrackRecord& r = m_tracks[t];
    const EngineEntity* part = r.part != kNoEntityHandle ? EntityIdTable::Get(r.part) : nullptr;
    if (!r.unit || !part || part->IsRemoved()) continue;
    m.candidates[0] = r.uprightReference;
    m.candidates[1] = r.invertedReference;
    m.skid = r.unit->IsSkidding() || r.unit->IsSideSliding() ? r.rimWidth * kRimToWidth : 0.0f;
    if (m.skid <= 0.0f) {
      FinishOpen(*this, *manager, m, false);
      continue;
    }
    const CarContactRecord* c = nullptr;
    for (i32 k : m.candidates) {
      const u32 slot = t * CarGroundContacts::kTrackSlots + static_cast<u32>(k);
      if (k >= 0 && static_cast<u32>(k) < CarGroundContacts::kTrackSlots && slot < m_contacts.trackRollers.Size() &&
          m_contacts.trackRollers[slot].ground.touching) {
        c = &m_contacts.trackRollers[slot].ground;
        break;
      }
    }
    if (!c) {
      FinishOpen(*this, *manager, m, false);
      continue;
    }
    lay.Step(m, *c, SkidMarkPoint{c->position, c->normal, travel(c->position)}, 0.0f, false);
  }

  // Vertical legs: only the slipping gait leaves marks.
  if (!m_vehicle || m_verticalLegs.Empty()) return;
  const WalkerController* walker = m_vehicle->GetWalkerController();
  if (!walker || walker->gaitState != kSlippingGait) {
    for (CarSkidMover& m : st.verticalLegs) EndOpen(*manager, m, 0.0f);
    return;
  }
  for (u32 i = 0; i < m_verticalLegs.Size(); ++i) {
    CarSkidMover& m = st.verticalLegs[i];
    const CarContactRecord* c = i < m_contacts.verticalLegs.Size() ? &m_contacts.verticalLegs[i].ground : nullptr;
    m.skid = m_verticalLegs[i].unit && c && c->touching ? m_verticalLegs[i].footWidth * kRimToWidth : 0.0f;
    if (!c || !c->touching || m.skid <= 0.0f) {
      // A foot that leaves the ground lets its strips fade as its ground's marks do.
      if (m.strip != kNoSkidStrip) EndOpen(*manager, m, GroundOf(*this, m.material, true).ttl);
      continue;
    }
    const f32 intensity = Lay::MarkIntensity(m, c->position, now);
    lay.Step(m, *c, SkidMarkPoint{c->position, c->normal, travel(c->position)}, intensity, true);
  }
}
