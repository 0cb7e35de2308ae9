/*
 * Gathers the assets and car designs a level load asks for up front. PrecacheCommonGameAssets
 * fills a PreservedAssetSet from fixed names and from the decal presets found in the material
 * tables. Separately, CollectDesignNames scans entity definitions for design names, and
 * PreloadReferencedDesigns requests each one and hands the reference to a DesignHandleList, which
 * releases it on destruction.
 */
#include "Game/Entity/LevelPrecache.h"

#include <algorithm>

#include "Core/Base/StringView.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/DecalPresets.h"
#include "Game/Entity/GameMaterials.h"

namespace {
// Shell definitions that game code spawns by name (the case pools, the weapons' ejection), so every
// level loads them whether or not it places them. A name without a definition is skipped.
const char* const kAlwaysPrecachedNames[] = {
    "Shell_Small",   "Shell_Medium", "Shell_Medium_AC",      "Shell_BigAutocannon", "Shell_Shotgun",
    "Shell_Heavy",   "Bullet_Shell_HeavySG", "Shell_LaserShotgun", "Shell_RevolverShotgun",
    "Shell_Reffilable_Revolver"};

constexpr u32 kEraserKind = 2;

u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

void PrecacheByName(PreservedAssetSet& set, const EntityDefTable& defs, const char* name) {
  if (const EntityDef* def = defs.Find(Name(name))) PrecacheHandlerTable::Precache(set, *def, nullptr);
}

void AddDecalPreset(PreservedAssetSet& set, i32 id) {
  // Callers start from −1, so a negative id means no value was read. The test must precede the
  // cast, which would turn −1 into 4294967295.
  if (id < 0) return;
  const DecalPresetSettings* preset = DecalPresets::Find(static_cast<u32>(id));
  if (!preset) return;
  // A path of 0 marks a texture the preset does not have.
  for (u32 texture : {preset->normalPath, preset->albedoPath, preset->specularPath})
    if (texture) set.AddTexture(texture, 0);
}

// "preset" is one preset (a number or a numeric text) or a list of them.
void AddStepDecals(PreservedAssetSet& set, const ScriptTable& material, const char* key) {
  ScriptTable step;
  if (!material.GetTable(key, step)) return;
  ScriptTable list;
  // The list form is tried first, and once it is found the single-value form is not read.
  if (step.GetTable("preset", list)) {
    const i32 n = list.Length();
    for (i32 i = 0; i < n; ++i) {
      // Reset for each element, so an entry that cannot be read as a number does not repeat the
      // previous preset.
      i32 id = -1;
      if (list.GetIntAt(i, id)) AddDecalPreset(set, id);
    }
    return;
  }
  i32 id = -1;
  if (step.GetInt("preset", id)) AddDecalPreset(set, id);
}

// Ties a class name to the script keys that may hold a design name; a null key marks an unused
// slot. CollectDesignNames has the row count written out as 3, so adding a row means changing its
// array and loops too.
struct DesignKeys {
  const char* cls;
  const char* keys[2];
};
const DesignKeys kDesignKeys[] = {
    {"Car", {"deploy_design", "nested_car"}},
    {"DeployerSkill", {"deploy_design", nullptr}},
    {"TargetDummy", {"design", nullptr}},
};
}  // namespace

const AlwaysPrecached kAlwaysPrecachedDefinitions = {kAlwaysPrecachedNames,
                                                     sizeof kAlwaysPrecachedNames / sizeof *kAlwaysPrecachedNames};

void PrecacheCommonGameAssets(PreservedAssetSet& set, const EntityDefTable& defs, const GameMaterialManager* materials,
                              AlwaysPrecached always) {
  for (u32 i = 0; i < always.count; ++i) PrecacheByName(set, defs, always.names[i]);
  PrecacheByName(set, defs, "dev_Wreck");

  // The order (repeats included) is the one assets are asked for; the set keeps each once.
  set.AddModel(Name("models/misc/slot_back"));
  set.AddModel(Name("models/misc/material"));
  set.AddResource(Name("eraser"), kEraserKind);
  set.AddModel(Name("models/misc/material"));
  set.AddModel(Name("models/misc/material_pail"));
  set.AddResource(Name("eraser"), kEraserKind);
  set.AddModel(Name("models/misc/material_pail"));
  set.AddModel(Name("assets/props/bootcamp/blocks_concrete/block_6x6x6"));
  set.AddModel(Name("models/misc/decal_preview"));

  const struct {
    const char* name;
    u32 kind;
  } textures[] = {
      {"textures/material_fx/lightnings", 31},
      {"textures/material_fx/matfx_basicnoise", 37},
      {"textures/material_fx/burning", 28},
      {"textures/posteffects/col_remap_mid", 34},
      {"textures/posteffects/col_remap_artistic_b", 41},
      {"textures/checkers/checker_128x128", 33},
  };
  for (const auto& t : textures) set.AddTexture(Name(t.name), t.kind);

  // Without a material manager only the fixed assets above are added.
  if (!materials) return;
  for (u32 m = 0; m < materials->Count(); ++m) {
    const ScriptTable& table = materials->TableAt(m);
    if (!table.IsValid()) continue;
    ScriptTable skid;
    if (table.GetTable("skidmark_desc", skid)) {
      for (const char* key : {"decal", "leg_decal"}) {
        i32 id = -1;
        if (skid.GetInt(key, id)) AddDecalPreset(set, id);
      }
    }
    AddStepDecals(set, table, "leg_step_decal");
    AddStepDecals(set, table, "vertical_leg_step_decal");
  }
}

void CollectDesignNames(const EntityDefTable& defs, std::vector<u32>& out) {
  const ClassDescriptor* classes[3];
  // Looked up once, ahead of the scan. A class that is not found stays null and its row is skipped
  // for every definition.
  for (u32 i = 0; i < 3; ++i) classes[i] = ClassRegistry::FindByName(kDesignKeys[i].cls);
  std::vector<u32> names;
  for (u32 d = 0; d < defs.Count(); ++d) {
    const EntityDef* def = defs.At(d);
    if (!def || !def->classRecord || !def->scriptTable || !def->scriptTable->IsValid()) continue;
    for (u32 i = 0; i < 3; ++i) {
      if (!classes[i] || !classes[i]->IsRegistered() || !def->classRecord->IsA(*classes[i])) continue;
      for (const char* key : kDesignKeys[i].keys) {
        // The type is tested before reading, so only real text is taken as a design name; a number
        // under the same key is passed over.
        if (!key || def->scriptTable->GetFieldType(key) != ScriptValueType::String) continue;
        const char* text = nullptr;
        if (def->scriptTable->GetString(key, text) && text) names.push_back(Name(text));
      }
      break;  // the first matching row only
    }
  }
  // Sorting is what lets unique drop all repeats, since it removes only neighbouring ones: ids 9,
  // 4, 9 become 4, 9. The work is done on a local vector, so names already in out are neither
  // reordered nor compared with the new ones.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  out.insert(out.end(), names.begin(), names.end());
}

// Gives back one reference per appended design, so a design appended twice is released twice. The
// assets object is held by reference and must outlive the list.
DesignHandleList::~DesignHandleList() {
  for (CarDesign* design : m_designs)
    if (design) m_assets.Release(design);
}

void PreloadReferencedDesigns(const EntityDefTable& defs, DesignHandleList& list) {
  std::vector<u32> names;
  CollectDesignNames(defs, names);
  for (u32 name : names)
    if (CarDesign* design = list.Assets().Request(name, true)) list.Append(design);
}

bool AllDesignsAreDefault(const DesignHandleList& list) {
  // Designs are compared by address: only the very object that DefaultDesign returns counts as the
  // default.
  const CarDesign* fallback = list.Assets().DefaultDesign();
  for (const CarDesign* design : list.Designs())
    if (design != fallback) return false;
  return true;
}

void AddLevelClasses(std::vector<const ClassDescriptor*>& out) {
  for (const char* name : {"Car", "DvCharacter", "SpawnSpot"})
    if (const ClassDescriptor* cls = ClassRegistry::FindByName(name)) out.push_back(cls);
}
