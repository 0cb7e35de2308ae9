// Spawning a car from a design (see CarDesignSpawn.h).
#include "Game/Car/CarDesignSpawn.h"

#include <cmath>
#include <cstdlib>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpares.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Car/PartSocketsComponent.h"
#include "Game/Car/CarPartCoverComponent.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "GameShared/Durnvale/PartOrientationTable.h"
#include "GameShared/GameDefinitions.h"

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

extern CVar car_leviathanWeaponGroups;

namespace {

constexpr u32 kInlineSpawnedParts = 80;

const EntityDef* FindDef(u32 nameId, const CarDesignSpawnOptions* options) {
  if (options && options->findDef) return nameId ? options->findDef(options->context, nameId) : nullptr;
  EntityDefTable* table = EntityDefTable::Get();
  return table && nameId ? table->Find(nameId) : nullptr;
}

// The entry's cover (animated) and then its dye, and the cover's mirroring: the part's negative
// scale and whether it faces away from the car. A cover that names no definition is none.
void ApplyDesignCover(const Car& car, CarPart& part, const CarDesignPartEntry& entry,
                      const CarDesignSpawnOptions* options) {
  CarPartCoverComponent* cover = entry.cover ? CarPartCoverComponentType::Get(&part) : nullptr;
  if (!cover) return;
  const EntityDef* item = FindDef(entry.cover, options);
  if (!item) {
    CORE_LOG(LOG_ERROR, "CarDesign. cover '%s' of part '%s' names no definition; the part has no cover",
             NameTable::GetText(entry.cover), NameTable::GetText(entry.defName));
    return;
  }
  cover->SetCoverItem(item, false);
  cover->SetCoverDye(entry.coverDye ? FindDef(entry.coverDye, options) : nullptr);
  const Vec3& s = part.GetLocalTransform().scale;
  const bool negative = s.x < 0.0f || s.y < 0.0f || s.z < 0.0f;
  const Vec3 forward(0.0f, 0.0f, -1.0f);
  const bool turned = Dot(part.GetTransform().rotation.Rotate(forward), car.GetTransform().rotation.Rotate(forward)) < 0.0f;
  cover->SetMirroring(negative, turned);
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

// The design's weapon group replaces the entity's own unless either is 0 or 6 (a group the entity
// keeps).
void ApplyWeaponGroup(EngineEntity& entity, u8 designGroup) {
  WeaponGroupComponent* c = WeaponGroupComponentType::Get(&entity);
  if (!c || designGroup == 0 || designGroup == 6 || c->group == 0 || c->group == 6) return;
  c->SetGroup(designGroup);
}

// Bit 6 of the entity's flag byte: friends' fire reaches it.
void SetFriendlyFireMark(EngineEntity& entity, bool on) {
  if (on)
    entity.m_setupFlags |= kEntityFriendlyFireResist;
  else
    entity.m_setupFlags &= static_cast<u8>(~kEntityFriendlyFireResist);
}

bool IsValidMatrix(const Matrix4& m) {
  for (u32 r = 0; r < 4; ++r)
    for (u32 c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}


// The text of an attribute, empty when absent or not a text.
StringView Attr(const Dict& d, const char* key) {
  const DictValue* v = d.Find(SharedStringKey(key));
  return v && v->IsString() ? v->AsStringView() : StringView();
}

// An integer attribute: `fallback` when absent, false when present but not a whole number.
bool ReadInt(const Dict& d, const char* key, i64 fallback, i64& out) {
  const StringView t = Attr(d, key);
  out = fallback;
  if (!t.len) return true;
  StaticString64_t text;
  if (t.len >= 64) return false;
  text.Assign(t);
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end) return false;
  out = v;
  return true;
}

// Up to `n` finite floats of the text, spaces or commas between them. `exact`: the text holds exactly
// `n` and nothing after; otherwise the components it lacks keep their value and what follows them is
// not read. True for an absent key; false for a component that does not read or is not finite.
bool ScanFloats(const Dict& d, const char* key, f32* out, u32 n, bool exact) {
  const StringView t = Attr(d, key);
  if (!t.len) return true;
  StaticString<128> text;
  if (t.len >= 128) return false;
  text.Assign(t);
  const char* p = text.c_str();
  for (u32 i = 0; i < n; ++i) {
    while (*p == ' ' || *p == ',') ++p;
    if (!*p) return !exact;
    char* end = nullptr;
    const f32 v = std::strtof(p, &end);
    if (end == p || !std::isfinite(v)) return false;
    out[i] = v;
    p = end;
  }
  if (!exact) return true;
  while (*p == ' ' || *p == ',') ++p;
  return *p == 0;
}

// Three finite floats separated by spaces or commas; (0, 0, 0) when absent.
bool ReadVec(const Dict& d, const char* key, Vec3& out) {
  out = Vec3();
  f32 c[3] = {0.0f, 0.0f, 0.0f};
  if (!ScanFloats(d, key, c, 3, true)) return false;
  out = Vec3(c[0], c[1], c[2]);
  return true;
}

bool ReadPart(const Dict& d, bool welded, CarDesignPartEntry& out, const char* label) {
  const StringView def = Attr(d, "def");
  if (!def.len) {
    CORE_LOG(LOG_ERROR, "CarDesign '%s'. wrong carPart def '%s'", label, "");
    return false;
  }
  i64 rot = 0, mirror = 0, group = 0, parent = 255, socketType = 0, socketIndex = 0;
  if (!ReadVec(d, "weld_pos", out.placement.position) || !ReadInt(d, "weld_rot_idx", 0, rot) ||
      !ReadInt(d, "weld_mirror", 0, mirror) || !ReadInt(d, "weaponGroup", 0, group) ||
      !ReadInt(d, "parentIndex", 255, parent) || !ReadInt(d, "parentSocketType", 0, socketType) ||
      !ReadInt(d, "parentSocketIndex", 0, socketIndex)) {
    CORE_LOG(LOG_ERROR, "CarDesign '%s'. part '%.*s' has a value that does not read; the part is left out", label,
             int(def.len), def.ptr);
    return false;
  }
  out.defName = NameTable::Intern(def);
  out.placement.orientation = rot >= 1 && rot <= 23 ? static_cast<i32>(rot) : 0;
  out.placement.mirrored = mirror != 0;
  out.weaponGroup = group >= 1 && group <= 7 ? static_cast<u8>(group) : 0;
  // A bool attribute: "true"/"1" set, anything else clear.
  const StringView exhaustFirst = Attr(d, "powerExhaustFirst");
  out.powerExhaustFirst = exhaustFirst == StringView("true") || exhaustFirst == StringView("1") ? 1 : 0;
  const StringView cover = Attr(d, "cover"), coverDye = Attr(d, "codye");
  out.cover = cover.len ? NameTable::Intern(cover) : 0;
  out.coverDye = coverDye.len ? NameTable::Intern(coverDye) : 0;
  const bool socketFields = parent >= 0 && parent < 255 && socketType >= 0 && socketType <= 255 &&
                            socketIndex >= 0 && socketIndex <= 255;
  out.parentIndex = welded || !socketFields ? 255 : static_cast<u8>(parent);
  out.parentSocketType = socketFields ? static_cast<u8>(socketType) : 0;
  out.parentSocketIndex = socketFields ? static_cast<u8>(socketIndex) : 0;
  out.present = 1;
  if (!welded && !socketFields) out.present = 0;  // a loose part of no socket has nowhere to go
  return true;
}

void ReadParts(const Dict& d, bool welded, CarDesignLayout& out, const char* label) {
  const DictArray* parts = d.FindArray(SharedStringKey("Part"));
  if (!parts) return;
  for (const DictValue& v : *parts) {
    const Dict* p = v.AsDict();
    if (!p) continue;
    if (out.parts.Size() >= CarDesignLayout::kMaxDesignParts) {
      CORE_LOG(LOG_ERROR, "CarDesign '%s'. more than %u parts; the rest are left out", label,
               CarDesignLayout::kMaxDesignParts);
      return;
    }
    CarDesignPartEntry entry;
    if (ReadPart(*p, welded, entry, label)) out.parts.PushBack(entry);
  }
}

// Up to `n` finite floats from the start of the text (spaces or commas between them); the ones the
// text does not hold keep their value. False for a component that does not read or is not finite.
bool ReadFloats(const Dict& d, const char* key, f32* out, u32 n) { return ScanFloats(d, key, out, n, false); }

// A decal's rotation from its yaw, pitch and angle: the axis (sin yaw cos pitch, sin pitch, cos yaw
// cos pitch) turned by the angle.
Quat DecalRotation(f32 yaw, f32 pitch, f32 angle) {
  const f32 s = std::sin(angle * 0.5f);
  Quat q;
  q.x = std::sin(yaw) * std::cos(pitch) * s;
  q.y = std::sin(pitch) * s;
  q.z = std::cos(yaw) * std::cos(pitch) * s;
  q.w = std::cos(angle * 0.5f);
  return q;
}

void ReadDecals(const Dict& design, CarDesignLayout& out, const char* label) {
  const DictArray* decals = design.FindArray(SharedStringKey("Decal"));
  if (!decals) return;
  for (const DictValue& v : *decals) {
    if (out.decals.Size() >= CarDesignLayout::kMaxDesignDecals) return;  // further decals are not read
    const Dict* d = v.AsDict();
    if (!d) continue;
    const StringView def = Attr(*d, "def");
    if (!def.len) {
      CORE_LOG(LOG_ERROR, "CarDesign '%s'. wrong decal def '%s'", label, "");
      continue;
    }
    f32 pos[3] = {0.0f, 0.0f, 0.0f}, rot[3] = {0.0f, 0.0f, 0.0f}, scale = 1.0f;
    if (!ReadFloats(*d, "pos", pos, 3) || !ReadFloats(*d, "rot", rot, 3) || !ReadFloats(*d, "scale", &scale, 1)) {
      CORE_LOG(LOG_ERROR, "CarDesign '%s'. decal '%.*s' has a value that does not read; the decal is left out", label,
               int(def.len), def.ptr);
      continue;
    }
    CarDesignDecalEntry entry;
    entry.defName = NameTable::Intern(def);
    for (f32& c : pos)
      if (std::fabs(c) < 0.0005f) c = 0.0f;
    entry.position = Vec3(pos[0], pos[1], pos[2]);
    entry.rotation = DecalRotation(rot[0], rot[1], rot[2]);
    entry.scale = scale;
    out.decals.PushBack(entry);
  }
}

// The index of the item of that name in the item table; -1 when none is loaded or it is not there.
i32 ItemIndexOf(u32 nameId) {
  if (!nameId || !GameDefinitions::IsLoaded()) return -1;
  const GameDefinitions& defs = GameDefinitions::Get();
  const SharedString name(StringView(NameTable::GetText(nameId), NameTable::GetLength(nameId)));
  for (u32 i = 0; i < defs.ItemCount(); ++i)
    if (defs.ItemAt(i).name == name) return static_cast<i32>(i);
  return -1;
}

// The car's decal list: every design decal whose item is known, placed relative to the chassis.
void PlaceDecals(Car& car, const CarDesignLayout& design, const Matrix4& chassisInverse) {
  car.m_decals.Clear();
  for (const CarDesignDecalEntry& d : design.decals) {
    const i32 index = ItemIndexOf(d.defName);
    if (index < 0) continue;
    Transform placed;
    placed.position = d.position;
    placed.rotation = d.rotation;
    const Transform local = Transform::Decompose(placed.ToMatrix() * chassisInverse);
    Car::Decal decal;
    decal.position = local.position;
    decal.rotation = local.rotation;
    decal.scale = d.scale;
    decal.itemIndex = index;
    car.m_decals.PushBack(decal);
  }
}

}  // namespace

CarDesignSpawnHooks& CarDesignSpawning() {
  static CarDesignSpawnHooks hooks;
  return hooks;
}

u8 ReadCarDesignType(const Dict& design) {
  const StringView older = Attr(design, "isLeviathan");
  if (older.len && (older.ptr[0] == '1' || older.ptr[0] == 't' || older.ptr[0] == 'T' || older.ptr[0] == 'y' ||
                    older.ptr[0] == 'Y'))
    return 1;
  const StringView type = Attr(design, "type");
  if (type == StringView("Leviathan")) return 1;
  if (type == StringView("Helicopter")) return 2;
  return 0;
}

bool CarDesignHasChassis(const Dict& design) {
  const DictArray* chassisList = design.FindArray(SharedStringKey("Chassis"));
  const Dict* chassis = chassisList && chassisList->Size() ? (*chassisList)[0].AsDict() : nullptr;
  return chassis && Attr(*chassis, "def").len != 0;
}

void CarDesignLayout::KeepRoomForEveryPart() {
  parts.Reserve(kMaxDesignParts);
  decals.Reserve(kMaxDesignDecals);
}

bool ReadCarDesignLayout(const Dict& design, CarDesignLayout& out, const char* label) {
  // Every field starts afresh but the lists keep their room: a layout read again for a design no larger
  // than before (a slot's received design at a respawn) takes no new blocks.
  {
    CarDesignLayout fresh;
    out.parts.Clear();
    out.decals.Clear();
    fresh.parts.Swap(out.parts);
    fresh.decals.Swap(out.decals);
    out = std::move(fresh);
  }
  if (!label) label = "";
  const DictArray* chassisList = design.FindArray(SharedStringKey("Chassis"));
  const Dict* chassis = chassisList && chassisList->Size() ? (*chassisList)[0].AsDict() : nullptr;
  const StringView def = chassis ? Attr(*chassis, "def") : StringView();
  if (!def.len) {
    CORE_LOG(LOG_ERROR, "CarDesign '%s'. no chassis", label);
    return false;
  }
  i64 group = 0;
  if (!ReadVec(*chassis, "pos", out.chassis.position) || !ReadInt(*chassis, "weaponGroup", 0, group)) {
    CORE_LOG(LOG_ERROR, "CarDesign '%s'. the chassis has a value that does not read", label);
    return false;
  }
  out.chassisName = NameTable::Intern(def);
  out.chassisWeaponGroup = group >= 1 && group <= 7 ? static_cast<u8>(group) : 0;
  ReadParts(*chassis, true, out, label);
  ReadParts(design, false, out, label);
  ReadDecals(design, out, label);
  const StringView hero = Attr(design, "carHero");
  out.carHero = hero.len ? NameTable::Intern(hero) : 0;
  out.designType = ReadCarDesignType(design);
  const DictArray* config = design.FindArray(SharedStringKey("LeviathanConfig"));
  if (const Dict* groups = config && config->Size() ? (*config)[0].AsDict() : nullptr) {
    i64 autonomous = 128, semiAutonomous = 4;
    if (!ReadInt(*groups, "autonomousGroups", 128, autonomous)) autonomous = 128;
    if (!ReadInt(*groups, "semiAutonomousGroups", 4, semiAutonomous)) semiAutonomous = 4;
    out.autonomousGroups = static_cast<u8>(autonomous & 0xFF);
    out.semiAutonomousGroups = static_cast<u8>(semiAutonomous & 0xFF);
  }
  return true;
}

Car* SpawnCarDesign(EntityContainer& container, bool local, const CarDesignLayout& design,
                    const Transform& spawnTransform, StringView name, bool initPhysics, i32 playerIndex, u32 flags,
                    const CarDesignSpawnOptions* options) {
  // The player's slot itself is bound by the caller (player cars); a player's car takes the rules'
  // friendly fire and, when it is welded, their car repair.
  if (!design.chassisName) return nullptr;
  const bool player = playerIndex >= 0 && playerIndex < 32;
  const bool friendlyFire = player && Gameplay().rulesAllowFriendlyFire && Gameplay().rulesAllowFriendlyFire();
  const bool repairMark = player && (flags & kCarSpawnNoWeld) == 0 && Gameplay().rulesAllowCarRepair &&
                          Gameplay().rulesAllowCarRepair();
  const EntityDef* chassisDef = FindDef(design.chassisName, options);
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
  // A player's car (they respawn all battle): the design's first builds are measured for the room the
  // cars bound and their wrecks take.
  const u64 designKey = initPhysics && player ? CarDesignSpares::KeyOf(design) : 0;
  VehicleInternal::LineDrawTally tally;
  const u32 createFlags = ENTITY_CREATE_NO_PHYSICS | (local ? ENTITY_CREATE_NO_NETWORK_ID : 0u);
  const u32 nameId = name.len ? NameTable::Intern(name) : 0;
  Car* car = AsCar(container.CreateEntity(chassisDef, Car::s_class, Guid(), nameId, 1, nullptr, cabinTransform,
                                          createFlags, nullptr, false));
  // A chassis that removed itself in its spawn (it has no model) fails the design: nothing is hung on it.
  if (!car || car->IsRemoved()) {
    CORE_LOG(LOG_ERROR, "CarDesign. failed to spawn cabin from def '%.*s'", int(chassisText.len), chassisText.ptr);
    return nullptr;
  }
  if (options && options->onCreated) options->onCreated(options->context, *car);
  ApplyWeaponGroup(*car, design.chassisWeaponGroup);
  SetFriendlyFireMark(*car, friendlyFire);
  // The car is its chassis item, and damage it deals is booked to that item.
  DamageItems::ItemRef chassisItem;
  chassisItem.name = design.chassisName;
  SetEntityKepItem(car, chassisItem);
  car->PrepareForDesign(design.carHero);
  car->m_carClass = design.designType;
  car->m_spawnFlags = flags;
  car->m_autonomousMask = design.autonomousGroups;
  car->m_semiAutonomousMask = design.semiAutonomousGroups;
  if (design.designType == 1 && car_leviathanWeaponGroups.Int() != 0 && CarDesignSpawning().giveGunOrchestrator) {
    CarDesignSpawning().giveGunOrchestrator(*car);
    if (car->NetworkId() != kNoNetworkId) car->RequestNetSync(~0u);
  }
  DamageSource carSource;
  carSource.item = chassisItem;
  carSource.sourceName = chassisDef->nameId;
  DamageSourceComponent::SetDamageSource(car, carSource);
  PlaceDecals(*car, design, chassisInverse);

  // The parts, in design order, each placed relative to the chassis.
  InlineVector<CarPart*, kInlineSpawnedParts> spawned;
  InlineVector<Matrix4, kInlineSpawnedParts> locals;
  // Every part made, welded or in a socket, in design order: socket parents are named by it.
  InlineVector<CarPart*, kInlineSpawnedParts> everySpawned;
  const u32 partCount = design.parts.Size() < CarDesignLayout::kMaxDesignParts ? design.parts.Size()
                                                                               : CarDesignLayout::kMaxDesignParts;
  if (design.parts.Size() > partCount)
    CORE_LOG(LOG_ERROR, "SpawnCarDesign: '%.*s' lists %u parts; only the first %u are spawned", int(chassisText.len),
             chassisText.ptr, design.parts.Size(), partCount);
  for (u32 i = 0; i < partCount; ++i) {
    const CarDesignPartEntry& entry = design.parts[i];
    if (!entry.present) continue;
    const StringView partText(NameTable::GetText(entry.defName), NameTable::GetLength(entry.defName));
    const EntityDef* def = FindDef(entry.defName, options);
    if (!def) {
      CORE_LOG(LOG_ERROR, "SpawnCarDesign. cannot find EntityDef associated with KepItem '%.*s'", int(partText.len),
               partText.ptr);
      continue;
    }
    if (entry.parentIndex != 255) {
      // A socket part: equipped into its parent's socket (the car for 0, else the k-th part spawned
      // so far); a missing parent, socket or a socket in use skips it without a message.
      if (car->IsRemoved()) break;
      EngineEntity* parent = entry.parentIndex == 0 ? static_cast<EngineEntity*>(car)
                             : entry.parentIndex <= everySpawned.Size() ? everySpawned[entry.parentIndex - 1u]
                                                                      : nullptr;
      PartSocketsComponent* sockets = parent ? PartSocketsComponentType::Get(parent) : nullptr;
      if (!sockets || !sockets->IsSocketFree(entry.parentSocketType, entry.parentSocketIndex)) continue;
      const SharedString item(partText);
      CarPart* mounted = sockets->MountInSocket(entry.parentSocketType, item, entry.parentSocketIndex);
      if (!mounted) {
        CORE_LOG(LOG_ERROR, "CarDesign. Failed to spawn socket carPart from def '%.*s'", int(def->Name().len),
                 def->Name().ptr);
        break;  // the parts made so far make the car
      }
      if (options && options->onCreated) options->onCreated(options->context, *mounted);
      mounted->m_repairMark = repairMark;
      everySpawned.PushBack(mounted);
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
    // Below the car at once, where it stands: its sockets then belong to the car.
    if (car->AttachChild(part, 0)) part->SetLocalTransform(Transform::MultiplyInverse(world, car->GetTransform()));
    part->m_orientationIndex = placement.orientation;
    DamageItems::ItemRef item;
    item.name = entry.defName;
    TiePartToCar(*car, *part, item);
    ApplyDesignCover(*car, *part, entry, options);
    ApplyWeaponGroup(*part, entry.weaponGroup);
    if (PowerComponent* power = FindPowerComponent(part))
      power->exhaustFirst = power->initialExhaustFirst = entry.powerExhaustFirst != 0;
    SetFriendlyFireMark(*part, friendlyFire);
    part->m_repairMark = repairMark;
    spawned.PushBack(part);
    locals.PushBack(partLocal);
    everySpawned.PushBack(part);
  }

  // The weld graph from the car (root) and every part in car space.
  const bool weld = (flags & kCarSpawnNoWeld) == 0;
  if (weld) {
    // The records (several KB each) live in one list per thread that keeps its room: every respawn
    // builds a graph of about the same size. Nothing between the fill and the build spawns, so the list
    // is never in use twice; it is emptied after the build.
    static thread_local Vector<WeldRecord> t_records;
    Vector<WeldRecord>& records = t_records;
    records.Clear();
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
    records.Clear();
  }

  // Collision-ignoring marks: a part whose definition ignores collision is marked, unless it is welded
  // onto a part that does so already (one mark per stack) or the console switches the marks off. The
  // clients learn the mark from the part's set-up channel.
  const bool ignoring = car_collisionIgnoring.Int() != 0;
  for (CarPart* part : spawned) {
    part->m_collisionIgnored = false;
    if (part->NetworkId() != kNoNetworkId) part->RequestNetSync(~0u);
    if (!part->m_ignoreCollision || !ignoring) continue;
    bool onIgnoring = false;
    if (const WeldGraphComponent* node = weld ? WeldGraphComponentType::Get(part) : nullptr)
      for (EntityHandle h : node->parents) {
        const CarPart* parent = AsCarPart(EntityIdTable::Get(h));
        if (parent && parent->m_ignoreCollision) onIgnoring = true;
      }
    part->m_collisionIgnored = !onIgnoring;
  }

  // What hangs by no weld goes; the rest joins the car's part list in design order.
  for (CarPart* part : spawned) {
    WeldGraphComponent* node = weld ? WeldGraphComponentType::Get(part) : nullptr;
    if (weld && (!node || !node->connected)) {
      if (flags & kCarSpawnLogUnwelded) {
        const StringView defName = part->Def() ? part->Def()->Name() : StringView("");
        CORE_LOG(LOG_ERROR, "SpawnCarDesign: part '%.*s' is not welded", int(defName.len), defName.ptr ? defName.ptr : "");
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
  if (designKey && !car->IsRemoved()) CarDesignSpares::AfterBuild(designKey, tally, *car);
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
