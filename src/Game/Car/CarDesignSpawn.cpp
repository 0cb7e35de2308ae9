// Spawning a car from a design (see CarDesignSpawn.h).
#include "Game/Car/CarDesignSpawn.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarWelds.h"
#include "GameShared/Durnvale/PartOrientationTable.h"

Matrix4 CarDesignPlacement::ToMatrix() const {
  Matrix4 m = PartOrientationTable::Get(orientation);
  if (mirrored)
    for (u32 c = 0; c < 3; ++c) m.m[0][c] = -m.m[0][c];
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  m.m[3][3] = 1.0f;
  return m;
}

namespace {

constexpr u32 kInlineSpawnedParts = 80;

const EntityDef* FindDef(u32 nameId) {
  EntityDefTable* table = EntityDefTable::Get();
  return table && nameId ? table->Find(nameId) : nullptr;
}

u32 EditorTypeOf(const EntityDef* def) {
  const char* text = nullptr;
  if (!def || !def->scriptTable || !def->scriptTable->IsValid() || !def->scriptTable->GetString("editor_type", text) ||
      !text)
    return kEditorNone;
  return EditorTypeFromName(StringView(text));
}

bool CheckOrientation(i32 index, const char* what, u32 nameId) {
  if (index >= 0 && index < PartOrientationTable::kCount) return true;
  CORE_LOG(LOG_ERROR, "SpawnCarDesign: orientation %d of '%s' (%s) is outside 0..23; the identity is used", index,
           NameTable::GetText(nameId), what);
  return false;
}

bool IsValidMatrix(const Matrix4& m) {
  for (u32 r = 0; r < 4; ++r)
    for (u32 c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}

}  // namespace

Car* SpawnCarDesign(EntityContainer& container, bool local, const CarDesignLayout& design,
                    const Transform& spawnTransform, StringView name, bool initPhysics, i32 playerIndex, u32 flags,
                    const CarDesignSpawnOptions* options) {
  (void)playerIndex;  // the player's slot is bound by the caller (player cars)
  if (!design.chassisName) return nullptr;
  const EntityDef* chassisDef = FindDef(design.chassisName);
  const StringView chassisText(NameTable::GetText(design.chassisName), NameTable::GetLength(design.chassisName));
  if (!chassisDef) {
    CORE_LOG(LOG_ERROR, "SpawnCarDesign. cannot find EntityDef associated with KepItem '%.*s'", int(chassisText.len),
             chassisText.ptr);
    return nullptr;
  }
  CheckOrientation(design.chassis.orientation, "chassis", design.chassisName);
  const Matrix4 chassisPlacement = design.chassis.ToMatrix();
  if (!IsValidMatrix(chassisPlacement) || !spawnTransform.position.IsValid()) {
    CORE_LOG(LOG_ERROR, "SpawnCarDesign: the placement of '%.*s' is not finite", int(chassisText.len),
             chassisText.ptr);
    return nullptr;
  }
  const Matrix4 chassisInverse = Matrix4::Inverse(chassisPlacement);
  const Transform cabinTransform = Transform::Multiply(Transform::Decompose(chassisPlacement), spawnTransform);
  const u32 createFlags = ENTITY_CREATE_NO_PHYSICS | (local ? ENTITY_CREATE_NO_NETWORK_ID : 0u);
  const u32 nameId = name.len ? NameTable::Intern(name) : 0;
  Car* car = AsCar(container.CreateEntity(chassisDef, Car::s_class, Guid(), nameId, 1, nullptr, cabinTransform,
                                          createFlags, nullptr, false));
  if (!car) {
    CORE_LOG(LOG_ERROR, "CarDesign. failed to spawn cabin from def '%.*s'", int(chassisText.len), chassisText.ptr);
    return nullptr;
  }
  if (options && options->onCreated) options->onCreated(options->context, *car);

  // The parts, in design order, each placed relative to the chassis.
  InlineVector<CarPart*, kInlineSpawnedParts> spawned;
  InlineVector<Matrix4, kInlineSpawnedParts> locals;
  const u32 partCount = design.parts.Size() < CarDesignLayout::kMaxDesignParts ? design.parts.Size()
                                                                               : CarDesignLayout::kMaxDesignParts;
  if (design.parts.Size() > partCount)
    CORE_LOG(LOG_ERROR, "SpawnCarDesign: '%.*s' lists %u parts; only the first %u are spawned", int(chassisText.len),
             chassisText.ptr, design.parts.Size(), partCount);
  for (u32 i = 0; i < partCount; ++i) {
    const CarDesignPartEntry& entry = design.parts[i];
    if (!entry.present) continue;
    const StringView partText(NameTable::GetText(entry.defName), NameTable::GetLength(entry.defName));
    const EntityDef* def = FindDef(entry.defName);
    if (!def) {
      CORE_LOG(LOG_ERROR, "SpawnCarDesign. cannot find EntityDef associated with KepItem '%.*s'", int(partText.len),
               partText.ptr);
      continue;
    }
    if (entry.parentIndex != 255) {
      // A part mounted in a socket waits for in-battle equipping; such parts are skipped as a
      // socket that is not free is.
      continue;
    }
    const bool orientationOk = CheckOrientation(entry.placement.orientation, "part", entry.defName);
    CarDesignPlacement placement = entry.placement;
    if (!orientationOk) placement.orientation = 0;
    const Matrix4 partLocal = placement.ToMatrix() * chassisInverse;
    if (!IsValidMatrix(partLocal)) {
      CORE_LOG(LOG_ERROR, "SpawnCarDesign: the placement of part '%.*s' is not finite", int(partText.len),
               partText.ptr);
      continue;
    }
    const Transform world = Transform::Multiply(Transform::Decompose(partLocal), cabinTransform);
    EngineEntity* created = container.CreateEntity(def, CarPart::s_class, Guid(), 0, 1, nullptr, world,
                                                   local ? ENTITY_CREATE_NO_NETWORK_ID : 0u, nullptr, false);
    CarPart* part = AsCarPart(created);
    if (!part) {
      CORE_LOG(LOG_ERROR, "CarDesign. failed to spawn carPart from def '%.*s'", int(def->Name().len),
               def->Name().ptr);
      if (created) created->Remove();
      break;  // the parts made so far make the car
    }
    if (options && options->onCreated) options->onCreated(options->context, *part);
    part->m_orientationIndex = placement.orientation;
    spawned.PushBack(part);
    locals.PushBack(partLocal);
  }

  // The weld graph from the car (root) and every part in car space.
  const bool weld = (flags & kCarSpawnNoWeld) == 0;
  if (weld) {
    Vector<WeldRecord> records;
    records.Resize(spawned.Size() + 1);
    WeldRecord& root = records[0];
    root.root = 1;
    root.editorType = EditorTypeOf(car->Def());
    ReadBaseSlots(car->m_renderModel, root.baseSlots);
    ReadAttachSlots(car->m_renderModel, root.editorType, root.attachSlots);
    root.component = WeldGraphComponentType::GetOrAdd(car);
    for (u32 i = 0; i < spawned.Size(); ++i) {
      WeldRecord& r = records[i + 1];
      r.editorType = EditorTypeOf(spawned[i]->Def());
      ReadBaseSlots(spawned[i]->m_renderModel, r.baseSlots);
      ReadAttachSlots(spawned[i]->m_renderModel, r.editorType, r.attachSlots);
      TransformSlots(locals[i], r.baseSlots);
      TransformSlots(locals[i], r.attachSlots);
      r.component = WeldGraphComponentType::GetOrAdd(spawned[i]);
      if (r.component) {
        r.component->parents.Clear();
        r.component->children.Clear();
        r.component->joints.Clear();
        r.component->connected = 0;
      }
    }
    WeldGraph::Build(records.Data(), records.Size());
  }

  // What hangs by no weld goes; the rest joins the car's part list in design order.
  for (CarPart* part : spawned) {
    WeldGraphComponent* node = weld ? WeldGraphComponentType::Get(part) : nullptr;
    if (weld && (!node || !node->connected)) {
      if (flags & kCarSpawnLogUnwelded) {
        const StringView defName = part->Def() ? part->Def()->Name() : StringView();
        CORE_LOG(LOG_ERROR, "SpawnCarDesign: part '%.*s' is not welded", int(defName.len), defName.ptr);
      }
      if (node) node->Unlink();
      part->Remove();
      continue;
    }
    if (!car->AddPart(part)) part->Remove();
  }

  if (initPhysics) {
    SetCarPartSetupSwitch(true);
    car->InitPhysics();
    SetCarPartSetupSwitch(false);
  }
  // The car stands on the spawn point: its box centred over it in x and z, its bottom at its height.
  car->UpdateLocalBounds();
  const Vec3 lo = car->m_localBoundsMin, hi = car->m_localBoundsMax;
  if (lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z) {
    // The cabin keeps the turn and mirror of the chassis placement; only its position moves.
    Transform placed = car->GetTransform();
    const Vec3 offset = placed.scale * Vec3(-(lo.x + hi.x) * 0.5f, -lo.y, -(lo.z + hi.z) * 0.5f);
    placed.position = spawnTransform.position + placed.rotation.Rotate(offset);
    if (placed.position.IsValid()) car->SetTransform(placed);
  }
  return car;
}

bool CheckCarSpawnRate(f64 frameClock, bool active) {
  static f64 s_recent[4];
  static u32 s_count = 0;
  if (!active) return false;
  constexpr f64 kThreshold = static_cast<f64>(0.1f);
  u32 within = 0;
  for (u32 i = 0; i < s_count; ++i)
    if (frameClock - s_recent[i] < kThreshold) ++within;
  const bool warned = within != 0;
  if (warned)
    CORE_LOG(LOG_WARNING,
             "Performance warning. Too many Cars are spawned at the same time (from last %.3f sec). It's recomended to "
             "wait %0.1f sec between spawn.",
             frameClock - s_recent[s_count - 1], kThreshold);
  if (s_count == 4) {
    for (u32 i = 1; i < 4; ++i) s_recent[i - 1] = s_recent[i];
    --s_count;
  }
  s_recent[s_count++] = frameClock;
  return warned;
}
