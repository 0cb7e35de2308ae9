/*
 * Gives a part small animated entities at its deploy bones, as its definition table asks, and lets
 * other code hide or highlight them by index. Setup resolves a bone and the model name of the same
 * slot, spawns and attaches the entity, stores its handle, and reads the highlight values only
 * when at least one model came out. SetModelHidden and Highlight go through ModelAt, so an index
 * past the list or a handle without an entity does nothing. PreloadPreDeployModels uses the same
 * name lookup on the table alone.
 */
#include "Game/Weapons/PreDeployComponent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Colors/Color.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponComponents.h"

u32 PreDeployComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind PreDeployComponent::s_kind = PreDeployComponentType::Describe("PreDeployComponent");

namespace {
constexpr i32 kActivityOpen = 7;

// A single text answers every slot with the same name, while a table answers each slot with its
// own entry. The result is 0 when the key is missing, the entry is no text, or the text is empty.
u32 ModelNameAt(const ScriptTable* def, u32 slot, bool* any) {
  *any = false;
  if (!def || !def->IsTable()) return 0;
  const char* text = nullptr;
  if (def->GetString("pre_deploy_model", text) && text) {
    *any = true;
    return *text ? NameTable::Intern(StringView(text)) : 0;
  }
  ScriptTable list;
  if (!def->GetTable("pre_deploy_model", list)) return 0;
  *any = true;
  // An entry that is not a text leaves its bone without a model.
  return list.GetStringAt(static_cast<i32>(slot), text) && text && *text ? NameTable::Intern(StringView(text)) : 0;
}

// The owner's model bone of that name (the model's own list: no scene item is needed), -1 for none.
i32 ModelBone(const EngineEntity& owner, const char* name) {
  return owner.m_renderModel ? owner.m_renderModel->FindBone(NameTable::Intern(StringView(name))) : -1;
}

EngineEntity* SpawnModel(EngineEntity& owner, i32 bone, u32 modelName, f32 glow) {
  if (modelName == 0 || !owner.World()) return nullptr;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern("AnimatedEntity")) : nullptr;
  if (!def) return nullptr;
  EngineEntity* e = owner.World()->Container().CreateEntity(def, EngineEntity::s_class, Guid(), 0, owner.m_layerMask,
                                                           nullptr, owner.GetTransform(), 0, nullptr, false);
  if (!e) return nullptr;
  e->SetModel(modelName, SkinRequest{}, false);
  if (e->IsA(AnimatedEntity::s_class)) static_cast<AnimatedEntity*>(e)->StartActivity(static_cast<EActivity>(kActivityOpen), false);
  // A bone of -1 is raised to 0, so the entity is still attached.
  owner.AttachChild(e, std::max(bone, 0));
  // The model of an important part is as important: it keeps the part's near distance class. The
  // part's own flag comes from its definition and is only read here.
  const CarPart* part = AsCarPart(&owner);
  if (part && part->m_important)
    if (MeshContainer* items = MeshesOf(*e)) items->SetLodClass(e->m_sceneItem, 1);
  WriteModelGlow(*e, glow);
  return e;
}
}  // namespace

Vec4 PreDeployHighlightColor(const char* text) {
  Vec4 c(1.0f, 1.0f, 1.0f, 0.0f);
  if (!text) return c;
  NamedColor named;
  if (NamedColor::Parse(StringView(text), named)) {
    const u32 p = named.color;
    // The bytes at bits 16, 8 and 0 become x, y and z, and the top byte is dropped: 0xFFFF8000
    // gives about (1, 0.5, 0, 0).
    return Vec4(static_cast<f32>((p >> 16) & 0xFF) / 255.0f, static_cast<f32>((p >> 8) & 0xFF) / 255.0f,
                static_cast<f32>(p & 0xFF) / 255.0f, 0.0f);
  }
  // Only a list of three or four byte values: a single word ("0xFF0000FF") is no byte list.
  u32 words = 0;
  bool inWord = false;
  for (const char* s = text; *s; ++s) {
    const bool space = *s == ' ' || *s == '\t';
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  u32 packed = 0;
  if ((words == 3 || words == 4) && ParseColorBytes(StringView(text), packed))
    return Vec4(static_cast<f32>((packed >> 16) & 0xFF) / 255.0f, static_cast<f32>((packed >> 8) & 0xFF) / 255.0f,
                static_cast<f32>(packed & 0xFF) / 255.0f, 0.0f);
  return c;
}

PreDeployComponent* PreDeployComponent::Add(EngineEntity* entity) {
  return PreDeployComponentType::StorageOf(entity) ? PreDeployComponentType::GetOrAdd(entity) : nullptr;
}

void PreDeployComponent::Setup(const ScriptTable* def) {
  if (!entity) return;
  f32 glow = 1.0f;
  if (def && def->IsTable()) def->GetFloat("pre_deploy_glow_value", glow);
  // NaN would pass through the clamp, so the finite test comes first: 2.5 becomes 1, -1 becomes 0
  // and NaN becomes 1.
  glow = std::isfinite(glow) ? std::clamp(glow, 0.0f, 1.0f) : 1.0f;
  bool any = false;
  char bone[16];
  bool firstLooked = false;
  for (u32 i = 0; i < kMaxModels; ++i) {
    std::snprintf(bone, sizeof bone, "deploy_%02u", i + 1);
    const i32 index = ModelBone(*entity, bone);
    // Bone numbers must run without a gap: with deploy_01 and deploy_03 alone, only the first is
    // used.
    if (index < 0) break;
    if (i == 0) firstLooked = true;
    EngineEntity* e = SpawnModel(*entity, index, ModelNameAt(def, i, &any), glow);
    // Stopping at the first failed spawn keeps the list dense, so entry 2 belongs to deploy_03.
    if (!e) break;
    models.PushBack(e->Handle());
  }
  // A deploy_01 bone rules out this fallback even if its spawn failed. With no such bone, one
  // model goes to "deploy", or to bone 0 when that is missing too.
  if (!firstLooked) {
    const i32 index = ModelBone(*entity, "deploy");
    if (EngineEntity* e = SpawnModel(*entity, std::max(index, 0), ModelNameAt(def, 0, &any), glow))
      models.PushBack(e->Handle());
  }
  ScriptTable effect;
  if (models.Empty() || !def || !def->IsTable() || !def->GetTable("preparationEffect", effect)) return;
  f32 duration = 0.1f, border = 0.01f;
  i32 intensity = 1;
  const char* color = "0xFF0000FF";
  effect.GetFloat("duration", duration);
  effect.GetFloat("border_width", border);
  effect.GetInt("intensity", intensity);
  effect.GetString("color", color);
  // A negative or non-finite duration becomes 0, which leaves the effect inactive.
  preparationDuration = std::isfinite(duration) ? std::max(duration, 0.0f) : 0.0f;
  active = preparationDuration > 0.0f;
  highlightBorderWidth = std::isfinite(border) ? std::min(std::max(border, 0.0f), 0.99999f) : 0.0f;
  highlightColor = PreDeployHighlightColor(color);
  // Clamping before the cast matters, since 70000 would wrap to 4464 in 16 bits.
  highlightIntensity = static_cast<u16>(std::clamp(intensity, 0, 65535));
}

EngineEntity* PreDeployComponent::ModelAt(u32 index) const {
  return index < models.Size() ? EntityIdTable::Get(models[index]) : nullptr;
}

void PreDeployComponent::SetModelHidden(u32 index, bool hidden) {
  if (EngineEntity* e = ModelAt(index)) e->SetHidden(hidden);
}

void PreDeployComponent::Highlight(u32 index, i32 mode, f32 duration) {
  EngineEntity* e = ModelAt(index);
  const WeaponServices& s = GetWeaponServices();
  if (e && s.highlightEntity) s.highlightEntity(*e, mode, duration, highlightColor, highlightIntensity, highlightBorderWidth);
}

void PreloadPreDeployModels(PreservedAssetSet& set, const ScriptTable* def) {
  if (!def || !def->IsTable()) return;
  u32 seen[PreDeployComponent::kMaxModels] = {};
  u32 n = 0;
  bool any = false;
  for (u32 i = 0; i < PreDeployComponent::kMaxModels; ++i) {
    const u32 name = ModelNameAt(def, i, &any);
    // A single text returns the same name for all eight slots and is added once. An empty slot is
    // passed over here, not taken as the end, so later entries are still preloaded.
    if (name == 0 || std::find(seen, seen + n, name) != seen + n) continue;
    seen[n++] = name;
    set.AddModel(name);
  }
}
