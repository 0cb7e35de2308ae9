/*
 * Validates the game's models and prints what it finds to a data check stream: wrong materials,
 * zero-length tree bones, bad physics bodies and bones that nothing seems to use. The rules are
 * free functions over plain data, and the frame-distributed classes load models and feed them.
 * `Init` builds the name list that `Step` walks, so it must come first. `CheckAllModels` keeps a
 * bounded set of models loading across frames, while the checks based on `SyncModelCheck` load one
 * model at a time within a time budget per frame. The tally of checked models is shared by all of
 * them.
 */
#include "Game/App/DataChecksModels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include <chrono>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/App/WorldSystems.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/Entity/GameMaterials.h"

namespace {

// Compared as whole names: "wheel" covers just that bone, while "wheel_l" is accepted through the
// prefix list below.
const char* const kGameplayBones[] = {
    "eye",
    "chest",
    "sight",
    "light",
    "nozzle",
    "exhaust_01",
    "falling",
    "blow_fx",
    "death_fx",
    "saw_damage",
    "deploy",
    "sensor",
    "pointlight",
    "decor",
    "wheel",
    "fx1",
    "foot",
    "propellers_average_center",
    "player_teleport",
    "fx_flare",
    "horn_fx",
    "perk_fx",
    "shield_emitter_fx",
    "beam_start",
    "laser_designator",
    "fire_ready_fx_01",
    "ready_fx",
    "point_done_fx",
    "smasher",
    "fxReady",
    "work_fx",
    "rot_limits",
    "after_shot_fx",
    "weapon",
    "hand_l",
    "jib_end",
    "s_root",
    "steering_axis",
    "driver",
    "chassis_begin",
    "winch",
    "tow",
    "cabin",
    "body",
    "motor",
    "door_l",
    "door_r",
    "gasgenerator",
    "gas_generator",
    "hood",
    "bumper",
    "radiator",
};
// Pins the list's length, so adding or removing a name means changing the number as well.
static_assert(sizeof(kGameplayBones) / sizeof(kGameplayBones[0]) == 52);

// A bone matches when its name begins with one of these. "fire_" takes "fire_01" but not "fire";
// "charge_fx" has no trailing underscore, so it also takes "charge_fx" itself.
const char* const kGameplayPrefixes[] = {
    "fire_", "shells_",       "wheel_",       "saw_fx_", "charge_fx", "cooldown_indicator_fx", "interaction_cargo_",
    "axle_", "cabin_weapon_", "body_weapon_", "mslot_"};
static_assert(sizeof(kGameplayPrefixes) / sizeof(kGameplayPrefixes[0]) == 11);

// Material GUIDs as 36-character text, the form `CheckModelMaterials` receives; compared without
// regard to case.
const char* const kPartMaterials[] = {
    "fbb75fb5-e347-4f7f-8c42-55f588a09f88", "0ba5c7a3-ff1b-420f-a506-36e4143b2602",
    "ba811382-7fee-460f-8086-618713211828", "39e61427-4f98-47e2-9b52-3adbe8e34989",
    "f3007363-3e56-453e-a97a-5e816e807463",
};

bool StartsWith(StringView text, const char* prefix) {
  // The length test must come before the compare: a view shorter than the prefix would otherwise
  // be read past its end.
  const u32 n = static_cast<u32>(std::strlen(prefix));
  return text.len >= n && std::memcmp(text.ptr, prefix, n) == 0;
}

bool EndsWith(StringView text, const char* suffix) {
  const u32 n = static_cast<u32>(std::strlen(suffix));
  // For "a.mdl" and ".mdl" the lengths are 5 and 4, so the compare starts at offset 1. Without the
  // length test a short view would make that offset wrap.
  return text.len >= n && std::memcmp(text.ptr + text.len - n, suffix, n) == 0;
}

bool Finite(f32 v) { return std::isfinite(v); }

}  // namespace

bool IsGameplayBone(StringView name) {
  for (const char* b : kGameplayBones)
    if (name == StringView(b)) return true;
  for (const char* p : kGameplayPrefixes)
    if (StartsWith(name, p)) return true;
  return false;
}

// Turns archive paths into the sorted, duplicate-free model names this agent has to check. Paths
// are filtered by extension and folder, case-sensitively, and lose their extension.
std::vector<String> ModelCheckList(const std::vector<String>& archivePaths, const DataCheckDistribution& distribution) {
  std::vector<String> names;
  for (const String& path : archivePaths) {
    const StringView p = path.View();
    if (!(EndsWith(p, ".mdl") || EndsWith(p, ".model")) || StartsWith(p, "particles/") || StartsWith(p, "tests/"))
      continue;
    u32 cut = p.len;
    // Walks back from the last character and cuts at the last dot only: "x/tank.v2.mdl" becomes
    // "x/tank.v2". The decrement inside the condition lets the unsigned index reach 0 without
    // wrapping in the body.
    for (u32 i = p.len; i-- > 0;) {
      if (p.ptr[i] == '/' || p.ptr[i] == '\\') break;
      if (p.ptr[i] == '.') {
        cut = i;
        break;
      }
    }
    names.emplace_back(p.Sub(0, cut));
  }
  // `std::unique` only drops neighbours, so the sort has to precede it; "tank.mdl" and
  // "tank.model" both became "tank" and collapse here. The fixed order also gives agents with the
  // same archives the same list, which keeps their slices disjoint.
  std::sort(names.begin(), names.end(), [](const String& a, const String& b) { return a.View().sv() < b.View().sv(); });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // With 10 names and 3 agents the slices are [0, 3), [3, 6) and [6, 10).
  const DataCheckSlice slice = SliceForAgent(static_cast<u32>(names.size()), distribution);
  return std::vector<String>(names.begin() + slice.begin, names.begin() + slice.end);
}

bool IsPartSpecificMaterial(StringView guid) {
  // The length is tested first because `strncasecmp` may read 36 characters from a view that can
  // be shorter. A GUID written with braces has 38 and never matches.
  for (const char* m : kPartMaterials)
    if (guid.len == 36 && strncasecmp(guid.ptr, m, 36) == 0) return true;
  return false;
}

// Props must use no part-specific material, constructor and weapon models nothing else. Each rule
// stops at its first offender, so a model gets at most one line however many materials are wrong.
// An empty list passes.
void CheckModelMaterials(StringView modelPath, const std::vector<String>& materials, bool strict,
                         DataCheckStream& stream) {
  if (StartsWith(modelPath, "models/constructor/_test/") || StartsWith(modelPath, "assets/props/_dev_test/")) return;
  const String path(modelPath);
  // The severity matters to a validation run: `DataCheckErrorCollector` counts error lines but not
  // warnings.
  const i32 level = strict ? DataCheckStream::kError : DataCheckStream::kWarning;
  if (modelPath.len > 12 && StartsWith(modelPath, "assets/props/")) {
    for (const String& m : materials) {
      if (IsPartSpecificMaterial(m.View())) {
        stream.Print(level, "DataCheck.Models: '%s' has wrong parts-specific materials.", path.c_str());
        break;
      }
    }
  }
  if (StartsWith(modelPath, "models/constructor/") || StartsWith(modelPath, "models/weapons/")) {
    for (const String& m : materials) {
      if (!IsPartSpecificMaterial(m.View())) {
        stream.Print(level, "DataCheck.Models: '%s' has wrong non parts-specific materials.", path.c_str());
        break;
      }
    }
  }
}

// Reports bones that are neither animated, jiggled nor known by name to gameplay. Bone 0 is never
// reported, so a model with fewer than two bones has nothing to check.
void ReportUnusedBones(StringView modelName, const std::vector<ModelBoneInfo>& bones, DataCheckStream& stream) {
  if (bones.size() < 2) return;
  const String name(modelName);
  u32 animated = 0, jiggled = 0, gameplay = 0, unused = 0;
  // These totals include bone 0, and a bone that is both animated and jiggled adds to both, so the
  // printed figures need not sum to the bone count.
  for (const ModelBoneInfo& b : bones) {
    animated += b.animated;
    jiggled += b.jiggled;
  }
  constexpr u32 kListCapacity = 512;
  String list;
  for (u32 i = 1; i < bones.size(); ++i) {
    const ModelBoneInfo& b = bones[i];
    // The flags count only for the first 256 bones, the range `CheckModelBones` fills. A later
    // bone is judged by its name alone.
    if (i < 256 && (b.animated || b.jiggled)) continue;
    if (IsGameplayBone(b.name.View())) {
      ++gameplay;
      continue;
    }
    ++unused;
    // The 2 is for the ", " separator. With 500 characters listed, a 10-character name fits
    // exactly (512) and an 11-character one is left out. It still counts in `unused`, and a
    // shorter name after it may still be listed.
    if (list.Length() + b.name.Length() + 2 <= kListCapacity) list.AppendFormat("%s, ", b.name.c_str());
  }
  stream.Print(DataCheckStream::kInfo,
               "GameDataCheck.ModelBones: Process Model '%s', total bones %d, animated %d, jiggled %d, gameplay %d",
               name.c_str(), static_cast<i32>(bones.size()), static_cast<i32>(animated), static_cast<i32>(jiggled),
               static_cast<i32>(gameplay));
  if (unused)
    stream.Print(DataCheckStream::kWarning, "GameDataCheck.ModelBones: Model '%s' has potentially unused bones: %d: %s",
                 name.c_str(), static_cast<i32>(unused), list.c_str());
}

// Tests each body's material and transform independently, so one body can fail both. Without a
// lookup function every material is reported as invalid.
void ReportPhysicsBodies(StringView modelName, const std::vector<ModelPhysicsBody>& bodies,
                       bool (*materialKnown)(StringView name), DataCheckStream& stream) {
  const String name(modelName);
  for (u32 i = 0; i < bodies.size(); ++i) {
    const ModelPhysicsBody& b = bodies[i];
    if (!materialKnown || !materialKnown(b.material.View()))
      stream.Print(DataCheckStream::kError,
                   "GameDataCheck.ModelPhysics: Model '%s' bodyIndex=%d has invalid material '%s'", name.c_str(),
                   static_cast<i32>(i), b.material.c_str());
    const f32* q = b.rotation;
    // Finiteness is tested before the length because a NaN length would compare false against the
    // tolerance and pass as good.
    bool bad = !Finite(q[0]) || !Finite(q[1]) || !Finite(q[2]) || !Finite(q[3]);
    // The rotation must be a unit quaternion to within 0.01: (0, 0, 0, 1) passes, while (0, 0, 0,
    // 0.98) is off by 0.02 and all zeros by 1, so both are reported.
    if (!bad) bad = std::fabs(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) - 1.0f) >= 0.01f;
    bad = bad || !Finite(b.position[0]) || !Finite(b.position[1]) || !Finite(b.position[2]);
    if (!bad) continue;
    // The index is printed only when there are several bodies to tell apart; the values follow as
    // a second error line.
    if (bodies.size() == 1)
      stream.Print(DataCheckStream::kError, "GameDataCheck.ModelPhysics: Error in transformation model '%s'",
                   name.c_str());
    else
      stream.Print(DataCheckStream::kError,
                   "GameDataCheck.ModelPhysics: Error in transformation model '%s' bodyIndex=%d", name.c_str(),
                   static_cast<i32>(i));
    stream.Print(DataCheckStream::kError,
                 "GameDataCheck.ModelPhysics:   position = (%g, %g, %g), rotation = (%g, %g, %g %g)", b.position[0],
                 b.position[1], b.position[2], q[0], q[1], q[2], q[3]);
  }
}

// ---- the frame-distributed checks ----

namespace {

ModelManager* Models() { return ModelManager::Get(); }

// Treats the variable as a counter, not a switch: adding 1 and later -1 restores whatever value it
// had. Each raise therefore needs its matching lowering.
void RaiseSyncLoadBlame(i32 delta) {
  if (CVar* v = CVar::Find("Client.SuppressBlameAssetSyncLoading")) v->SetInt(v->Int() + delta);
}

bool GameMaterialKnown(StringView name) {
  // Without a material manager no name is known, so `ReportPhysicsBodies` then flags every body.
  const GameMaterialManager* materials = GameLogic::GameMaterials();
  return materials && materials->FindByName(name) >= 0;
}

// The path without its extension (the text from the last '.' after the last '/' or '\\').
StringView WithoutExtension(StringView path) {
  for (u32 i = path.len; i-- > 0;) {
    // Stopping at a separator keeps a dot in a folder name from being taken for an extension:
    // "props.v2/tank" comes back whole.
    if (path.ptr[i] == '/' || path.ptr[i] == '\\') break;
    if (path.ptr[i] == '.') return path.Sub(0, i);
  }
  return path;
}

}  // namespace

DURN_RTTI_CLASS(CheckAllModels, FrameDistributedDataCheck);
DURN_RTTI_CLASS(SyncModelCheck, FrameDistributedDataCheck);
DURN_RTTI_CLASS(CheckModelPhysics, SyncModelCheck);
DURN_RTTI_CLASS(CheckModelBones, SyncModelCheck);

// One tally for the whole process, created on first use; the checks add to it through the returned
// reference.
ModelCheckCounts& ModelCheckTally() {
  static ModelCheckCounts counts;
  return counts;
}

// Makes the checks reachable from a run list, where the entry "AllModels" resolves to
// `CheckAllModels`. `SyncModelCheck` is left out as it is only the base of the other two.
void RegisterModelDataChecks() {
  Rtti::RegisterClass(&CheckAllModels::s_class);
  Rtti::RegisterClass(&CheckModelPhysics::s_class);
  Rtti::RegisterClass(&CheckModelBones::s_class);
}

void CheckSpeedTreeBones(StringView modelPath, const RenderModel& model, DataCheckStream& stream) {
  if (!model.hasTreeData) return;
  const String path(modelPath);
  for (u32 i = 0; i < model.treeBones.Size(); ++i) {
    const Vec3& a = model.treeBones[i].start;
    const Vec3& b = model.treeBones[i].end;
    // Start and end count as equal when they differ by less than 0.001 on all three axes: a bone
    // 0.0005 long in z alone is reported, one 0.002 long is not.
    if (std::fabs(a.x - b.x) < 0.001f && std::fabs(a.y - b.y) < 0.001f && std::fabs(a.z - b.z) < 0.001f)
      stream.Print(DataCheckStream::kError,
                   "DataCheck.CheckSpeedTreeModel: model `%s` bone %d has equal start and end (%f %f %f)", path.c_str(),
                   static_cast<i32>(i), static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(a.z));
  }
}

// Gives back the references still held when the check is destroyed before its last models have
// finished loading.
CheckAllModels::~CheckAllModels() {
  ModelManager* manager = Models();
  for (u32 i = 0; i < m_heldCount; ++i)
    if (manager) manager->Release(m_held[i]);
  m_heldCount = 0;
}

bool CheckAllModels::Init(StringView) {
  // The slice of names depends on the run's distribution, which must be set before `Init`.
  CORE_CHECK(distribution != nullptr);
  m_strict = true;
  std::vector<String> paths;
  FileSystem::ForEachArchiveFile(StringView(), [&](const char* path, u32) {
    paths.emplace_back(StringView(path));
    return true;
  });
  for (const String& name : ModelCheckList(paths, *distribution)) m_names.push_back(NameTable::Intern(name.View()));
  m_next = 0;
  return true;
}

// Each frame releases the models that have finished loading, then refills the free slots from the
// name list, checking each new model as it is taken.
bool CheckAllModels::Step(DataCheckStream& stream) {
  ModelManager* manager = Models();
  for (u32 i = 0; i < m_heldCount;) {
    if (m_held[i]->state != RENDER_MODEL_LOADING) {
      if (manager) manager->Release(m_held[i]);
      // The last held model moves into the freed slot and `i` stays put, so the moved one is
      // tested next. Advancing here would skip it.
      m_held[i] = m_held[--m_heldCount];
    } else {
      ++i;
    }
  }
  // Comes after the releases and before new loads, so models just let go can be unloaded before
  // others take their place.
  if (manager) manager->UnloadUnreferenced();
  while (m_heldCount < kMaxHeld) {
    // With no names left the check keeps stepping until the held models have left the loading
    // state; only then does it return false.
    if (m_next >= m_names.size()) return m_heldCount > 0;
    const u32 name = m_names[m_next++];
    const StringView path(NameTable::GetText(name));
    const String text(path);
    stream.Print(DataCheckStream::kInfo, "DataCheck.AllModels: %s", text.c_str());
    RenderModel* model = manager ? manager->LoadOrFallback(name) : nullptr;
    if (!model) continue;
    ++ModelCheckTally().models;
    for (u32 skin = 0; skin < model->SkinCount(); ++skin) manager->LoadSkin(model, skin, false, 0);
    // The slot takes over the reference from the load; `Step` or the destructor releases it.
    m_held[m_heldCount++] = model;
    if (!model->firstMeshMaterials.Empty()) {
      std::vector<String> materials;
      for (const Guid& g : model->firstMeshMaterials) materials.emplace_back(Guid::ToString(g).View());
      CheckModelMaterials(path, materials, m_strict, stream);
    }
    CheckSpeedTreeBones(path, *model, stream);
  }
  return true;
}

void SyncModelCheck::ListArchive(StringView pattern) {
  std::vector<FilePath> files;
  FileSystem::FindArchiveFiles(files, pattern);
  // The extension is dropped because models are requested by bare name: "x/tank.mdp" leads to the
  // model "x/tank".
  for (const FilePath& f : files) m_names.push_back(NameTable::Intern(WithoutExtension(f.View())));
  m_next = 0;
}

// Checks models until the time budget is spent. The clock is read after each one, so every call
// makes progress even if a single load exceeds the budget.
bool SyncModelCheck::Step(DataCheckStream& stream) {
  RaiseSyncLoadBlame(1);
  const auto start = std::chrono::steady_clock::now();
  bool more = true;
  ModelManager* manager = Models();
  do {
    if (m_next >= m_names.size()) {
      // Leaves by `break` rather than `return`, so the counter raised at the top is lowered again.
      more = false;
      break;
    }
    const u32 name = m_names[m_next++];
    RenderModel* model = manager ? manager->GetModel(name, true) : nullptr;
    if (!model && manager) model = manager->LoadOrFallback(name);
    // In a do-while, `continue` goes to the condition, so names that yield no model are still held
    // to the time budget.
    if (!model) continue;
    CheckModel(name, *model, stream);
    // Must follow `CheckModel`, which reads the model through this reference.
    manager->Release(model);
  } while (std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count() < kStepSeconds);
  RaiseSyncLoadBlame(-1);
  return more;
}

bool CheckModelPhysics::Init(StringView) {
  ListArchive(StringView("*.mdp"));
  return true;
}

void CheckModelPhysics::CheckModel(u32 name, const RenderModel& model, DataCheckStream& stream) {
  const CollisionModel* physics = model.collision;
  // A model without collision data is passed over and not counted in the tally.
  if (!physics) return;
  ++ModelCheckTally().physics;
  std::vector<ModelPhysicsBody> bodies(physics->ShapeCount());
  for (u32 i = 0; i < physics->ShapeCount(); ++i) {
    const CollisionShapeRecord& shape = physics->Shape(i);
    ModelPhysicsBody& b = bodies[i];
    b.rotation[0] = shape.m_rotation.x;
    b.rotation[1] = shape.m_rotation.y;
    b.rotation[2] = shape.m_rotation.z;
    // The scalar part goes last, the order in which `ReportPhysicsBodies` prints the rotation.
    b.rotation[3] = shape.m_rotation.w;
    b.position[0] = shape.m_position.x;
    b.position[1] = shape.m_position.y;
    b.position[2] = shape.m_position.z;
    // A shape without a material name gets an empty one, so the string is never built from null.
    b.material = shape.m_materialName ? shape.m_materialName : "";
  }
  ReportPhysicsBodies(StringView(NameTable::GetText(name)), bodies, &GameMaterialKnown, stream);
}

// Empty parameters check every "*.mdl" in the archives; otherwise they name one model. That name
// is used as given, with no extension removed, unlike the listed ones.
bool CheckModelBones::Init(StringView params) {
  if (params.empty()) {
    ListArchive(StringView("*.mdl"));
  } else {
    m_names.push_back(NameTable::Intern(params));
    m_next = 0;
  }
  return true;
}

void CheckModelBones::CheckModel(u32 name, const RenderModel& model, DataCheckStream& stream) {
  // Must agree with the 256 in `ReportUnusedBones`, which ignores the flags from that index on.
  constexpr u32 kMaskBones = 256;
  ++ModelCheckTally().skeletons;
  std::vector<ModelBoneInfo> bones(model.BoneCount());
  for (u32 i = 0; i < bones.size(); ++i) bones[i].name = String(StringView(NameTable::GetText(model.boneNames[i])));
  if (const AnimModel* animation = model.animation) {
    for (u32 s = 0; s < animation->SequenceCount(); ++s) {
      const AnimSequence& sequence = animation->Sequence(s);
      // One sequence touching a bone is enough to mark it. The loop is bounded by both sizes,
      // since the touch list and the skeleton may differ in length.
      for (u32 b = 0; b < sequence.touches.Size() && b < bones.size() && b < kMaskBones; ++b)
        if (sequence.touches[b]) bones[b].animated = true;
    }
  }
  for (const RenderModel::JiggleChain& chain : model.jiggleChains) {
    // Indices outside the skeleton are skipped, so a chain that names a missing bone cannot write
    // past `bones`.
    if (chain.rootBone < bones.size() && chain.rootBone < kMaskBones) bones[chain.rootBone].jiggled = true;
    for (u32 link : chain.linkBones)
      if (link < bones.size() && link < kMaskBones) bones[link].jiggled = true;
  }
  ReportUnusedBones(StringView(NameTable::GetText(name)), bones, stream);
}
