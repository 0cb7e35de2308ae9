// The camera corrections of a car's parts (see CarCameraCorrections.h).
#include "Game/Car/CarCameraCorrections.h"

#include <cmath>

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/GameplayHooks.h"

// Turns the correction values in a car's part definitions into the results the camera reads.
// Car::RebuildCameraCorrections gathers the parts' values into entries, Update merges those
// entries into one result record per slot, and Find gives the camera a view of the component that
// holds them. The camera reaches Find through a hook, so it gets nothing from here until
// InstallCameraCorrections has run.
u32 CarCameraCorrections::s_typeId = ComponentKind::kUnregistered;
ComponentKind CarCameraCorrections::s_kind = CarCameraCorrectionsType::Describe("CameraCorrectionComponent");

namespace carcamera {

bool Gone(const EngineEntity* e) { return !e || (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0; }

bool IsLocalPlayersCar(const EngineEntity& car) {
  const GameplayHooks& hooks = Gameplay();
  const i32 slot = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  return slot >= 0 && hooks.playerEntity && hooks.playerEntity(slot) == &car;
}

// Keeps `value` when its magnitude is strictly larger than the kept one's.
bool Take(f32 value, f32& kept) {
  // The negated comparison also turns a NaN away. The sign survives: over a kept 2, a value of -3
  // wins and is stored as -3.
  if (!(std::fabs(value) > std::fabs(kept))) return false;
  kept = value;
  return true;
}

const CameraCorrectionComponent* Find(const EngineEntity& entity) {
  const CarCameraCorrections* c = CarCameraCorrectionsType::Get(&entity);
  return c ? &c->view : nullptr;
}

bool s_installed = false;
}  // namespace carcamera

using namespace carcamera;

bool CarCameraCorrections::AddPartCorrection(EngineEntity& part) {
  const ScriptTable* def = part.Def() ? part.Def()->scriptTable : nullptr;
  f32 v[5] = {};
  if (def && def->IsValid()) {
    const char* keys[5] = {"car_camera_correction_x", "car_camera_correction_y", "car_camera_correction_z",
                           "car_camera_correction_yaw", "car_camera_correction_pitch"};
    for (u32 k = 0; k < 5; ++k) {
      def->GetFloat(keys[k], v[k]);
      if (!std::isfinite(v[k])) v[k] = 0.0f;  // a correction the camera could not apply
    }
  }
  if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f && v[4] == 0.0f) return false;
  CameraCorrectionEntry& e = entries.EmplaceBack();
  e.part = part.Handle();
  for (u32 s = 0; s < kSlots; ++s) {
    e.offset[s] = Vec3(v[0], v[1], v[2]);
    e.yaw[s] = v[3];
    e.pitch[s] = v[4];
  }
  return true;
}

void CarCameraCorrections::Update(f32) {
  Car* car = AsCar(entity);
  if (!car || Gone(car) || !IsLocalPlayersCar(*car)) return;
  for (u32 s = 0; s < kSlots; ++s) {
    CameraCorrectionRecord r;
    for (const CameraCorrectionEntry& e : entries) {
      const CarPart* part = AsCarPart(EntityIdTable::Get(e.part));
      if (Gone(part)) continue;
      // The mode is asked for on each update, so a part can switch its correction on or off
      // without the entries being rebuilt.
      const i32 mode = part->GetCameraCorrectionMode(s);
      if (mode == 0) continue;
      bool took = Take(e.offset[s].x, r.offset.x);
      took |= Take(e.offset[s].y, r.offset.y);
      took |= Take(e.offset[s].z, r.offset.z);
      took |= Take(e.yaw[s], r.yaw);
      took |= Take(e.pitch[s], r.pitch);
      if (took) r.mode = mode;
    }
    r.offset.w = 0.0f;
    // Slot 0 lands in records[1], behind the head record. The whole record is replaced, so a slot
    // to which no live part contributes falls back to the record's defaults.
    records[1 + s] = r;
  }
}

void Car::RebuildCameraCorrections() {
  if (Gone(this) || !CarCameraCorrectionsType::StorageOf(this)) return;
  // The component is added before it is known whether a part needs it; if the loop leaves the
  // entries empty, it is removed again at the end.
  CarCameraCorrections* c = CarCameraCorrectionsType::GetOrAdd(this);
  c->entries.Clear();
  for (u32 i = 0; i < m_parts.Size(); ++i)
    if (CarPart* part = PartAt(i)) c->AddPartCorrection(*part);
  if (c->entries.Empty()) CarCameraCorrectionsType::Remove(this);
}

void InstallCameraCorrections() {
  if (s_installed) return;
  s_installed = true;
  CameraCorrections().find = &Find;
}

void RemoveCameraCorrections() {
  if (!s_installed) return;
  s_installed = false;
  if (CameraCorrections().find == &Find) CameraCorrections().find = nullptr;
}
