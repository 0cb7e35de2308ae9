#include "Game/App/DataChecksModels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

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
static_assert(sizeof(kGameplayBones) / sizeof(kGameplayBones[0]) == 52);

const char* const kGameplayPrefixes[] = {
    "fire_", "shells_",       "wheel_",       "saw_fx_", "charge_fx", "cooldown_indicator_fx", "interaction_cargo_",
    "axle_", "cabin_weapon_", "body_weapon_", "mslot_"};
static_assert(sizeof(kGameplayPrefixes) / sizeof(kGameplayPrefixes[0]) == 11);

const char* const kPartMaterials[] = {
    "fbb75fb5-e347-4f7f-8c42-55f588a09f88", "0ba5c7a3-ff1b-420f-a506-36e4143b2602",
    "ba811382-7fee-460f-8086-618713211828", "39e61427-4f98-47e2-9b52-3adbe8e34989",
    "f3007363-3e56-453e-a97a-5e816e807463",
};

bool StartsWith(StringView text, const char* prefix) {
  const u32 n = static_cast<u32>(std::strlen(prefix));
  return text.len >= n && std::memcmp(text.ptr, prefix, n) == 0;
}

bool EndsWith(StringView text, const char* suffix) {
  const u32 n = static_cast<u32>(std::strlen(suffix));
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

std::vector<String> ModelCheckList(const std::vector<String>& archivePaths, const DataCheckDistribution& distribution) {
  std::vector<String> names;
  for (const String& path : archivePaths) {
    const StringView p = path.View();
    if (!(EndsWith(p, ".mdl") || EndsWith(p, ".model")) || StartsWith(p, "particles/") || StartsWith(p, "tests/"))
      continue;
    u32 cut = p.len;
    for (u32 i = p.len; i-- > 0;) {
      if (p.ptr[i] == '/' || p.ptr[i] == '\\') break;
      if (p.ptr[i] == '.') {
        cut = i;
        break;
      }
    }
    names.emplace_back(p.Sub(0, cut));
  }
  std::sort(names.begin(), names.end(), [](const String& a, const String& b) { return a.View().sv() < b.View().sv(); });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  const DataCheckSlice slice = SliceForAgent(static_cast<u32>(names.size()), distribution);
  return std::vector<String>(names.begin() + slice.begin, names.begin() + slice.end);
}

bool IsPartSpecificMaterial(StringView guid) {
  for (const char* m : kPartMaterials)
    if (guid.len == 36 && strncasecmp(guid.ptr, m, 36) == 0) return true;
  return false;
}

void CheckModelMaterials(StringView modelPath, const std::vector<String>& materials, bool strict,
                         DataCheckStream& stream) {
  if (StartsWith(modelPath, "models/constructor/_test/") || StartsWith(modelPath, "assets/props/_dev_test/")) return;
  const String path(modelPath);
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

void CheckModelBones(StringView modelName, const std::vector<ModelBoneInfo>& bones, DataCheckStream& stream) {
  if (bones.size() < 2) return;
  const String name(modelName);
  u32 animated = 0, jiggled = 0, gameplay = 0, unused = 0;
  for (const ModelBoneInfo& b : bones) {
    animated += b.animated;
    jiggled += b.jiggled;
  }
  constexpr u32 kListCapacity = 512;
  String list;
  for (u32 i = 1; i < bones.size(); ++i) {
    const ModelBoneInfo& b = bones[i];
    if (i < 256 && (b.animated || b.jiggled)) continue;
    if (IsGameplayBone(b.name.View())) {
      ++gameplay;
      continue;
    }
    ++unused;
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

void CheckModelPhysics(StringView modelName, const std::vector<ModelPhysicsBody>& bodies,
                       bool (*materialKnown)(StringView name), DataCheckStream& stream) {
  const String name(modelName);
  for (u32 i = 0; i < bodies.size(); ++i) {
    const ModelPhysicsBody& b = bodies[i];
    if (!materialKnown || !materialKnown(b.material.View()))
      stream.Print(DataCheckStream::kError,
                   "GameDataCheck.ModelPhysics: Model '%s' bodyIndex=%d has invalid material '%s'", name.c_str(),
                   static_cast<i32>(i), b.material.c_str());
    const f32* q = b.rotation;
    bool bad = !Finite(q[0]) || !Finite(q[1]) || !Finite(q[2]) || !Finite(q[3]);
    if (!bad) bad = std::fabs(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) - 1.0f) >= 0.01f;
    bad = bad || !Finite(b.position[0]) || !Finite(b.position[1]) || !Finite(b.position[2]);
    if (!bad) continue;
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
