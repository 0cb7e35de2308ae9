// A part's lights and light-bound effects (see PartsEffectsLogicComponent.h).
#include "Game/Car/PartsEffectsLogicComponent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Colors/Color.h"

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/LightEntities.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartCoverComponent.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartLights.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/ChildEntities.h"

u32 PartsEffectsLogicComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind PartsEffectsLogicComponent::s_kind = PartsEffectsLogicComponentType::Describe("PartsEffectsLogicComponent");

namespace partseffects {
// Missing definition, missing table and invalid table all come back as null, so callers need a
// single test.
const ScriptTable* TableOf(const EngineEntity& e) {
  const EntityDef* def = e.Def();
  return def && def->scriptTable && def->scriptTable->IsValid() ? def->scriptTable : nullptr;
}
// The result is never null, which lets callers hand it straight to a "%s".
const char* DefName(const EngineEntity& e) {
  const char* text = e.Def() ? NameTable::GetText(e.Def()->nameId) : nullptr;
  return text ? text : "";
}
// An entity still in the id table but already marked removed counts as gone. Whenever the result
// is false, `out` is null.
bool Alive(EntityHandle h, EngineEntity*& out) {
  out = EntityIdTable::Get(h);
  if (out && out->IsRemoved()) out = nullptr;
  return out != nullptr;
}
// A missing key and an empty text both give 0, the value the records use for "none".
u32 InternOrZero(const ScriptTable& t, const char* key) {
  const char* text = nullptr;
  return t.GetString(key, text) && text && *text ? NameTable::Intern(StringView(text)) : 0u;
}
// The variable is looked up on each call, so a changed quality takes effect at the next update.
// Without the variable lights are allowed; a value of 0 or less turns them off.
bool LightsAllowed() {
  const CVar* quality = CVar::Find(StringView("Client.LightsQuality"));
  return !quality || quality->Int() >= 1;
}
BaseEntity* AsBase(EngineEntity* e) { return e && e->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(e) : nullptr; }

// The table elements of a definition list, in order, while the list has room; `read` takes one and
// says whether it became a record.
template <class List, class Read>
void ReadList(const ScriptTable& def, const char* key, List& list, Read read) {
  ScriptTable entries;
  if (!def.GetTable(key, entries) || !entries.IsValid()) return;
  const i32 n = entries.Length();
  // The limit counts kept records, not entries read. `read` writes into the first free slot, which
  // is counted only when it returns true, so a rejected entry's slot goes to the next one: with
  // three entries and the second rejected, the first and third land in records[0] and records[1].
  for (i32 i = 0; i < n && list.count < PartsEffectsLogicComponent::kMaxRecords; ++i) {
    ScriptTable entry;
    if (entries.GetTableAt(i, entry) && read(entry, list.records[list.count])) ++list.count;
  }
}

// Entries without an effect are skipped.
template <class List>
void ReadEffects(const ScriptTable& def, const char* key, List& list) {
  ReadList(def, key, list, [](const ScriptTable& entry, PartsEffectsLogicComponent::EffectRecord& r) {
    const u32 effect = InternOrZero(entry, "effect");
    if (!effect) return false;
    r.effect = effect;
    r.perkEffect = InternOrZero(entry, "perk_effect");
    r.entry = entry;
    r.handle = kNoEntityHandle;
    return true;
  });
}

// Every entry is kept; one without "point_light" is never made.
template <class List>
void ReadLights(const ScriptTable& def, const char* key, List& list) {
  ReadList(def, key, list, [](const ScriptTable& entry, PartsEffectsLogicComponent::LightRecord& r) {
    r.lightDef = InternOrZero(entry, "point_light");
    r.entry = entry;
    r.handle = kNoEntityHandle;
    f32 kill = 0.0f;
    entry.GetFloat("kill_time", kill);
    // A negative, infinite or NaN time becomes 0, which UpdateLights takes as "remove at once".
    // Its division by killTime is therefore reached only with a positive, finite value.
    r.killTime = std::isfinite(kill) && kill > 0.0f ? kill : 0.0f;
    r.fadeEnd = 0.0;
    return true;
  });
}

// An effect that runs at once; its emission keeps going until it is stopped.
void StartEffect(EffectEntity& fx) {
  fx.Play();
  fx.SetEmitting(false, 0.0f);
}
// The lights-on value of a model with bones (a static model has no lamps to light).
void WriteLightsOn(EngineEntity& e, bool on) {
  MeshContainer* items = e.m_renderModel && e.m_renderModel->BoneCount() > 0 ? MeshesOf(e) : nullptr;
  if (!items) return;
  const f32 value = on ? 1.0f : 0.0f;
  // The slot takes a raw 32-bit word, so the float's bits are copied, not converted: lit is sent
  // as 0x3F800000, not as the integer 1.
  u32 word = 0;
  std::memcpy(&word, &value, sizeof(word));
  items->SetItemCustomData(e.m_sceneItem, PartsEffectsLogicComponent::kLightsOnSlot, &word);
}
void SetParams(EffectEntity& fx, const f32 params[4]) {
  for (u32 k = 0; k < 4; ++k) fx.SetUserParam(k, params[k]);
}
// A light or effect of the authority's part was made: the battle's tally counts it.
void CountMade(const EngineEntity& owner) {
  if (!owner.IsReplica()) CarPartsTally::CountAct(CarPartsTally::Kind::PartLights);
}
}  // namespace partseffects


// The storage is tested first, so a world that does not hold this kind of component gives null.
PartsEffectsLogicComponent* PartsEffectsLogicComponent::GetOrCreate(EngineEntity& entity) {
  return PartsEffectsLogicComponentType::StorageOf(&entity) ? PartsEffectsLogicComponentType::GetOrAdd(&entity) : nullptr;
}

// This walks the definition itself, not the component's records, so the limit of 8 does not apply
// and an entry that has only a "perk_effect" still adds it.
void PrecacheLightEffects(PreservedAssetSet& set, const ScriptTable& def) {
  ScriptTable entries;
  if (!def.GetTable("light_effects", entries) || !entries.IsValid()) return;
  const i32 n = entries.Length();
  for (i32 i = 0; i < n; ++i) {
    ScriptTable entry;
    if (!entries.GetTableAt(i, entry)) continue;
    for (const char* key : {"effect", "perk_effect"})
      if (const u32 effect = partseffects::InternOrZero(entry, key)) set.AddEffect(effect);
  }
}

// One matching key is enough, and once it is found `wanted` short-circuits the remaining lookups.
// A list counts as soon as its table is valid, whatever it holds. "need_open_close_animation" is
// not among the keys, so on its own it makes no component.
PartsEffectsLogicComponent* CreatePartsEffectsFromDef(EngineEntity& entity) {
  const ScriptTable* def = partseffects::TableOf(entity);
  if (!def) return nullptr;
  bool wanted = false;
  for (const char* key : {"speed_effects", "light_effects", "point_lights", "perk_lights", "backfire_effects"}) {
    ScriptTable t;
    wanted = wanted || (def->GetTable(key, t) && t.IsValid());
  }
  for (const char* key : {"is_light", "is_stop_light", "is_back_light"}) {
    bool on = false;
    wanted = wanted || (def->GetBool(key, on) && on);
  }
  const char* flare = nullptr;
  wanted = wanted || (def->GetString("flare_def", flare) && flare && *flare);
  f32 threshold = 0.0f;
  wanted = wanted || (def->GetFloat("high_acceleration_sound_threshold", threshold) && threshold > 0.0f);
  if (!wanted) return nullptr;
  PartsEffectsLogicComponent* made = PartsEffectsLogicComponent::GetOrCreate(entity);
  if (made && !entity.IsReplica()) CarPartsTally::MarkCarried(CarPartsTally::Kind::PartLights);
  return made;
}

// Without a definition table every field keeps its default, and later updates run over empty
// lists.
void PartsEffectsLogicComponent::Init() {
  const ScriptTable* def = entity ? partseffects::TableOf(*entity) : nullptr;
  if (!def) return;
  partseffects::ReadLights(*def, "point_lights", pointLights);
  partseffects::ReadLights(*def, "perk_lights", perkLights);
  partseffects::ReadEffects(*def, "light_effects", lightEffects);
  partseffects::ReadEffects(*def, "speed_effects", speedEffects);
  partseffects::ReadEffects(*def, "backfire_effects", backfireEffects);
  // The last kind key that is set wins.
  const char* const kinds[] = {"is_light", "is_stop_light", "is_back_light"};
  // The index plus one is stored as the LightKind, so the key order must match the enum:
  // "is_stop_light" at index 1 gives 2, kStopLight.
  for (u32 k = 0; k < 3; ++k) {
    bool on = false;
    if (def->GetBool(kinds[k], on) && on) lightKind = k + 1;
  }
  f32 threshold = 0.0f;
  def->GetFloat("high_acceleration_sound_threshold", threshold);
  highAccelerationThreshold = std::isfinite(threshold) && threshold > 0.0f ? threshold : 0.0f;
  def->GetBool("need_open_close_animation", needOpenCloseAnimation);
  // AreLightsOn switches on lightKind, so this has to come after the loop that sets it. If the
  // model has not arrived yet nothing is written here, and Update writes the value again each
  // time.
  if (lightKind != kNoLight) partseffects::WriteLightsOn(*entity, AreLightsOn());
  InitFlares(*def);
}

// Reads the look shared by all flares of the part; position and rotation are filled in per bone
// later. A key the flare definition lacks keeps the default set here.
void PartsEffectsLogicComponent::InitFlares(const ScriptTable& def) {
  const char* name = nullptr;
  const EntityDefTable* defs = EntityDefTable::Get();
  if (!def.GetString("flare_def", name) || !name || !*name || !defs) return;
  const EntityDef* flareDef = defs->Find(NameTable::Intern(StringView(name)));
  if (!flareDef || !flareDef->scriptTable || !flareDef->scriptTable->IsValid()) return;
  const ScriptTable& t = *flareDef->scriptTable;
  FlareDesc look;
  look.size = 1.0f;
  look.nebulosity = 0.0f;
  f32 angle = 90.0f;
  look.luminanceEv100 = 1.0f;
  t.GetFloat("size", look.size);
  t.GetFloat("nebulosity", look.nebulosity);
  t.GetFloat("vis_angle", angle);
  t.GetFloat("luminanceEv100", look.luminanceEv100);
  // The definition gives degrees and the descriptor takes radians: the default 90 becomes about
  // 1.5708.
  look.visAngle = angle * 0.017453292f;
  look.color = 0xFFFFFFFFu;
  // A colour name is tried first, then the byte form. Text that is neither is logged and the flare
  // stays white.
  if (const char* text = nullptr; t.GetString("color", text) && text) {
    NamedColor named;
    u32 packed = 0;
    if (NamedColor::Parse(StringView(text), named)) look.color = named.color;
    else if (ParseColorBytes(StringView(text), packed)) look.color = packed;
    else CORE_LOG(LOG_ERROR, "'%s': Can't parse color '%s'", name, text);
  }
  look.userFlags = entity->m_layerMask;
  // PlaceFlares reads both the look and the pending flag, so they are set before the call.
  flareLook = look;
  flaresPending = true;
  PlaceFlares();
}

// The flare bones are found once the part has its model in a scene (a model still loading at spawn
// gets them at the first update after it arrived).
void PartsEffectsLogicComponent::PlaceFlares() {
  const RenderModel* model = entity->m_renderModel;
  Scene* scene = entity->GetScene();
  // Returning here leaves flaresPending set, which is what makes UpdateFlares try again once model
  // and scene exist.
  if (!flaresPending || !model || !scene) return;
  // Cleared before the loop because UpdateFlares, called at the end, comes back here while the
  // flag is set; left on, the two would call each other without end.
  flaresPending = false;
  for (u32 bone = 0; bone < model->BoneCount(); ++bone) {
    const char* boneName = NameTable::GetText(model->boneNames[bone]);
    if (!boneName || std::strncmp(boneName, "flare_", 6) != 0) continue;
    // From the fifth matching bone on, each one is logged and skipped; the first four keep their
    // flares.
    if (flareCount == kMaxFlares) {
      const char* modelName = NameTable::GetText(model->name);
      CORE_LOG(LOG_ERROR, "'%s'. too many 'flare_*' bones in model '%s'. max allowed %d", partseffects::DefName(*entity),
               modelName ? modelName : "", static_cast<i32>(kMaxFlares));
      continue;
    }
    const SceneItemHandle item = scene->Flares().TryAllocateOrGrow();
    // A failed allocation uses up no record, and it is not tried again, since the pending flag is
    // already off.
    if (item == kNoSceneItem) continue;
    flares[flareCount++] = FlareRecord{item, static_cast<i32>(bone)};
    FlareDesc desc = flareLook;
    if (FlareAtBone(static_cast<i32>(bone), desc)) scene->Flares().SetFlare(item, desc);
  }
  // Sets the visibility at once, so flares placed while the lights are off start hidden instead of
  // showing until the next update.
  UpdateFlares();
}

bool PartsEffectsLogicComponent::FlareAtBone(i32 bone, FlareDesc& desc) const {
  // The flare container places items in the world, so the bone's world frame is what it gets.
  const Matrix4 frame = entity->BoneWorldMatrix(bone);
  // The position is tested before anything is written, so `desc` is unchanged when the result is
  // false.
  const Vec3 at = frame.Translation();
  if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return false;
  desc.position[0] = at.x;
  desc.position[1] = at.y;
  desc.position[2] = at.z;
  desc.position[3] = 1.0f;
  desc.rotation = Quat::FromMatrix(frame);
  return true;
}

void PartsEffectsLogicComponent::UpdateFlares() {
  if (flaresPending && entity && !entity->IsRemoved()) PlaceFlares();
  if (flareCount == 0 || !entity || entity->IsRemoved()) return;
  Scene* scene = entity->GetScene();
  if (!scene) return;
  FlareContainer& items = scene->Flares();
  // A hidden part hides its flares too, even with its lights on. The answer is taken once and
  // holds for all flares in this pass.
  const bool shown = !(entity->m_sceneFlags & ENTITY_SCENE_HIDDEN) && AreLightsOn();
  for (u32 i = 0; i < flareCount; ++i) {
    FlareRecord& f = flares[i];
    if (!items.IsValidHandle(f.handle)) continue;
    if (!shown) {
      items.SetHidden(f.handle, true);
      continue;
    }
    FlareDesc desc = flareLook;
    // With an unusable bone frame the flare keeps the place and visibility it had.
    if (!FlareAtBone(f.bone, desc)) continue;
    items.SetFlare(f.handle, desc);
    items.SetHidden(f.handle, false);
  }
}

Car* PartsEffectsLogicComponent::GetCar() const {
  // The walk starts at the owner itself, so a component that sits on the car finds it in the first
  // step.
  for (EngineEntity* e = entity; e; e = e->Parent())
    if (Car* car = AsCar(e)) return car;
  return nullptr;
}

bool PartsEffectsLogicComponent::AreLightsOn() const {
  // Tested before the car lookup, so forced lights also burn on a part that belongs to no car.
  if (lightsForcedOn) return true;
  const Car* car = GetCar();
  if (!car) return false;
  switch (lightKind) {
    case kHeadlight: return car->m_headlightsOn;
    case kStopLight: return car->IsBraking();
    // Both the input and the motion must be backward. With the axis at -1 while the car still
    // rolls forward at 5, the lamp stays dark until the speed drops below zero.
    case kReversingLight: return car->m_controlState.axes[0] < 0.0f && car->GetDriveSpeed() < 0.0f;
    // A part without a light kind ends here, so its point lights and light effects run only while
    // lightsForcedOn is set.
    default: return false;
  }
}

// Adds the hidden flag to the distance test. PlayBackfire uses NearAView alone, so being hidden
// does not keep a part from making its backfire effects.
bool PartsEffectsLogicComponent::InView() const {
  return entity && !(entity->m_sceneFlags & ENTITY_SCENE_HIDDEN) && NearAView();
}

bool PartsEffectsLogicComponent::NearAView() const {
  if (!entity || entity->IsRemoved() || !entity->m_renderModel) return false;
  Scene* scene = entity->GetScene();
  if (!scene) return false;
  const f32 range = entity->GetViewDistance();
  // Squares are compared to avoid a square root: a range of 100 accepts squared distances up to
  // 10000.
  return scene->GetMinDistanceSqToActiveViews(entity->GetTransform().position) <= range * range;
}

void PartsEffectsLogicComponent::Update(f32) {
  if (!entity || entity->IsRemoved()) return;
  // The values handed to every running effect: speed factor, engine ratio, idle, perk progress.
  f32 params[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  if (Car* car = GetCar()) {
    f32 drive = std::fabs(car->m_controlState.axes[0]);
    // The second input counts only when the first is exactly zero. Either one being non-zero
    // clears the idle value; without a car it stays 1.
    if (drive == 0.0f) drive = std::fabs(car->m_controlState.axes[4]);
    params[2] = drive > 0.0f ? 0.0f : 1.0f;
    // The part's roar while the car accelerates harder than its threshold.
    if (highAccelerationThreshold > 0.0f) {
      // The sound is started and stopped only when this answer differs from accelerationSoundOn,
      // so holding a hard acceleration does not restart it each frame. An acceleration equal to
      // the threshold is not hard.
      const bool hard = car->m_acceleration.Length() > highAccelerationThreshold;
      if (hard && !accelerationSoundOn) car->PlayPartSound(entity, "high_acceleration_sound", nullptr, true);
      else if (!hard && accelerationSoundOn) car->StopPartSound(entity, "high_acceleration_sound");
      accelerationSoundOn = hard;
    }
  }
  const f32 speed = entity->GetLinearVelocity().Length() * kSpeedShare;
  // 25 m/s gives 0.5. The finite test is needed because clamp passes NaN through. For an
  // escape-wheels part the value is replaced below: 3 stacks of at most 4 give 0.75.
  params[0] = std::isfinite(speed) ? std::clamp(speed, 0.0f, 1.0f) : 0.0f;
  const bool perk = PerkState();
  // Compared with the state of the last update. previousPerkState is therefore written only after
  // the perk lights and speed effects have used the change.
  const bool perkChanged = perk != previousPerkState;
  // An escape-wheels part shows its stacks in place of its speed.
  if (const CarPart* part = AsCarPart(entity); part && part->perk.def && part->perk.def->mechanics == PerkMechanic::ESCAPE_WHEELS)
    params[0] = part->perk.maxStack >= 1 ? static_cast<f32>(part->perk.stack) / static_cast<f32>(part->perk.maxStack) : 0.0f;

  const bool on = AreLightsOn();
  if (!partseffects::LightsAllowed()) {
    // Repeating this while the quality is low costs little, as the handles are already cleared.
    // When the quality rises again, UpdateLights makes the lights anew.
    KillLights(pointLights);
    KillLights(perkLights);
  } else {
    UpdateLights(pointLights, on, false);
    UpdateLights(perkLights, perk, perkChanged);
  }
  // The progress comes from a perk component on this very entity, not from its car, and stays 0
  // without one.
  if (const PerkComponent* machine = PerkComponentType::Get(entity)) {
    const f32 q = machine->bars[0].progress;
    params[3] = std::isfinite(q) ? std::clamp(q, 0.0f, 1.0f) : 0.0f;
  }
  UpdateLightEffects(params);
  UpdateSpeedEffects(perk, perkChanged, params);
  previousPerkState = perk;
  if (lightKind != kNoLight) partseffects::WriteLightsOn(*entity, on);
  UpdateCoverHeadlights();
  // The lamps open as they light and close as they go dark, where the model has the animation.
  if (needOpenCloseAnimation && on != previousLightsOn) {
    // The idle activity serves as the closed state. previousLightsOn starts false, so a part that
    // is lit at its first update opens, while a dark one plays nothing.
    const EActivity activity = on ? kActivityOpen : kActivityIdle;
    if (entity->IsA(AnimatedEntity::s_class))
      if (AnimatedEntity& animated = static_cast<AnimatedEntity&>(*entity); animated.HasSequenceForActivity(activity))
        animated.StartActivity(activity, false);
    // Noted even when the model lacks the sequence, so each switch is tried once and not on every
    // frame.
    previousLightsOn = on;
  }
  UpdateFlares();
}

bool PartsEffectsLogicComponent::PerkState() const {
  const Car* car = GetCar();
  if (!car) return false;
  bool on = false;
  if (const PerkDef* def = car->perk.def) {
    // The timer is an end moment in game time, not a remaining duration.
    if (def->mechanics == PerkMechanic::BLAST_RADIUS_INFINITY_AMMO) on = car->perk.timer > g_FrameTimer.gameTime;
    else if (def->mechanics == PerkMechanic::OVERCALCINATION) on = car->perk.stack == 2;
  }
  return on || EntityHasAura(car, 29);
}

// Removes the lights at once, without the fade that killTime would give. The records stay, so
// UpdateLights can make the lights again.
void PartsEffectsLogicComponent::KillLights(List<LightRecord>& list) {
  for (LightRecord& r : list) {
    if (EngineEntity* light = nullptr; partseffects::Alive(r.handle, light)) light->Remove();
    r.handle = kNoEntityHandle;
    r.fadeEnd = 0.0;
  }
}

void PartsEffectsLogicComponent::UpdateLights(List<LightRecord>& list, bool on, bool restart) {
  // A restart ends a live light even though `on` is true. One without a kill time is removed now
  // and, its handle no longer alive, made again by the next call; one with a kill time starts to
  // fade and is brought back to full by that call.
  const bool keep = on && !restart;
  const f64 now = g_FrameTimer.gameTime;
  for (LightRecord& r : list) {
    EngineEntity* e = nullptr;
    if (partseffects::Alive(r.handle, e)) {
      LightEntity* light = e->IsA(LightEntity::s_class) ? static_cast<LightEntity*>(e) : nullptr;
      if (keep) {
        // Lights that come back on during a fade cancel it, so the next switch-off gets its full
        // time.
        r.fadeEnd = 0.0;
        // A part whose power is off keeps its lights dark.
        if (light && !light->m_isTurnedOn && !PartLightsDisabled(*entity)) light->SetTurnedOn(true, false);
        // An interrupted fade may have left the scale anywhere between 0 and 1.
        if (light && light->IsA(PointLight::s_class)) static_cast<PointLight*>(light)->m_intensityScale = 1.0f;
        continue;
      }
      if (r.killTime <= 0.0f) {
        e->Remove();
        continue;
      }
      // The fade works through a point light's intensity scale, so another type with a kill time
      // is logged and removed without fading.
      if (!e->IsA(PointLight::s_class)) {
        const EntityDef* def = e->Def();
        const char* cls = def && def->classRecord ? NameTable::GetText(def->classRecord->nameId) : "";
        CORE_LOG(LOG_ERROR, "Light '%s': kill time is currently not supported for the lights of type '%s'.",
                 NameTable::GetText(r.lightDef), cls ? cls : "");
        e->Remove();
        continue;
      }
      PointLight* point = static_cast<PointLight*>(e);
      // Zero means no fade is running, so the end is fixed by the first dark call only. With a
      // kill time of 2 and lights out at 10, the end is 12: at 11 the scale is (12 - 11) / 2 =
      // 0.5, and at 12 the light is removed.
      if (r.fadeEnd == 0.0) r.fadeEnd = now + r.killTime;
      if (now < r.fadeEnd) {
        point->m_intensityScale = std::clamp(static_cast<f32>((r.fadeEnd - now) / r.killTime), 0.0f, 1.0f);
        point->UpdateSceneLight();
      } else {
        point->Remove();
        r.fadeEnd = 0.0;
      }
      continue;
    }
    if (!on || !r.lightDef) continue;
    // Made while the lights are on; a light that cannot be made is tried again next time.
    BaseEntity* parent = partseffects::AsBase(entity);
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* def = defs ? defs->Find(r.lightDef) : nullptr;
    EntityWorld* world = entity->World();
    // Stays null when the definition, a BaseEntity owner, the world's container or a readable
    // placement is missing. Each of these ends in the error below, repeated at every call while
    // the lights are on.
    EngineEntity* light = nullptr;
    ChildElement placement;
    if (def && parent && world && world->HasContainer() && ReadChildElement(r.entry, placement, partseffects::DefName(*entity)))
      light = world->Container().CreateEntity(def, LightEntity::s_class, Guid(), 0, entity->m_layerMask, nullptr,
                                              Transform(), ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    if (!light) {
      CORE_LOG(LOG_ERROR, "Failed to spawn Light: `%s`.", NameTable::GetText(r.lightDef));
      r.handle = kNoEntityHandle;
      continue;
    }
    // The light was created with a default transform; attaching it puts it at the placement read
    // from its entry.
    ChildSpawner::AttachSpawnedChild(*parent, *light, placement);
    r.handle = light->Handle();
    r.fadeEnd = 0.0;
    partseffects::CountMade(*entity);
  }
}

void PartsEffectsLogicComponent::UpdateLightEffects(const f32 params[4]) {
  const bool show = lightEffects.count > 0 && InView() && AreLightsOn();
  for (EffectRecord& r : lightEffects) {
    EffectEntity* fx = EffectEntity::FromHandle(r.handle);
    if (fx && fx->IsRemoved()) fx = nullptr;
    if (fx) {
      // The effect is stopped but its handle kept, so turning the lights on again replays the same
      // entity. Speed effects are killed and made anew instead.
      if (!show) fx->Stop();
      else if (!fx->IsPlaying()) partseffects::StartEffect(*fx);
    } else if (show) {
      BaseEntity* parent = partseffects::AsBase(entity);
      fx = parent ? ChildSpawner::SpawnEffectEntry(*parent, r.entry) : nullptr;
      if (!fx) {
        CORE_LOG(LOG_ERROR, "Failed to spawn Effect: `%s`.", NameTable::GetText(r.effect));
        // With no handle kept, the next update that shows the effects tries again.
        r.handle = kNoEntityHandle;
        continue;
      }
      r.handle = fx->Handle();
      partseffects::CountMade(*entity);
    }
    // Stopped effects get the values too, so one that is started again already has current ones.
    if (fx) partseffects::SetParams(*fx, params);
  }
}

void PartsEffectsLogicComponent::UpdateSpeedEffects(bool perk, bool perkChanged, const f32 params[4]) {
  // An owner without a car needs only these conditions; with a car, its movement parts must agree
  // as well.
  bool show = speedEffects.count > 0 && !speedEffectsSuppressed && InView();
  if (show)
    if (Car* car = GetCar()) show = car->HasMovementParts() || car->AnyMovementPartFlagged();
  for (EffectRecord& r : speedEffects) {
    EffectEntity* fx = EffectEntity::FromHandle(r.handle);
    if (fx && fx->IsRemoved()) fx = nullptr;
    // A change of the perk state ends the running effect, so that the next one is the other variant.
    if (fx && (!show || perkChanged)) {
      fx->StopAndKill(0.0f);
      // Clearing the handle and `fx` lets the block below make the replacement within the same
      // call, so a perk change leaves no frame without an effect.
      r.handle = kNoEntityHandle;
      fx = nullptr;
    }
    if (!fx && show) {
      // A record without a perk variant falls back to its ordinary effect. It is still ended and
      // made again when the perk state changes.
      fx = MakeEffect(r, perk && r.perkEffect ? r.perkEffect : r.effect);
      r.handle = fx ? fx->Handle() : kNoEntityHandle;
    }
    if (fx) partseffects::SetParams(*fx, params);
  }
}

// Everything that can be checked is checked before the entity is created, so a bad entry leaves
// nothing behind. The caller must store the handle, as the record is not changed here.
EffectEntity* PartsEffectsLogicComponent::MakeEffect(const EffectRecord& r, u32 effect) {
  BaseEntity* parent = partseffects::AsBase(entity);
  ChildElement placement;
  if (!parent || !entity->World() || !effect || !ReadChildElement(r.entry, placement, partseffects::DefName(*entity)))
    return nullptr;
  EffectEntity* fx = EffectEntity::Create(*entity->World(), entity->m_layerMask, entity->GetTransform());
  if (!fx) return nullptr;
  // The effect has to be set before StartEffect, which plays it.
  fx->SetEffect(effect);
  partseffects::StartEffect(*fx);
  ChildSpawner::AttachSpawnedChild(*parent, *fx, placement);
  partseffects::CountMade(*entity);
  return fx;
}

void PartsEffectsLogicComponent::PlayBackfire() {
  for (EffectRecord& r : backfireEffects) {
    EffectEntity* fx = EffectEntity::FromHandle(r.handle);
    if (fx && fx->IsRemoved()) fx = nullptr;
    // The distance matters only for making the effect. Once made, it is kept in the record and
    // played again by later backfires, wherever the views are.
    if (!fx && NearAView()) {
      fx = MakeEffect(r, r.effect);
      r.handle = fx ? fx->Handle() : kNoEntityHandle;
    }
    if (fx) partseffects::StartEffect(*fx);
  }
}

void PlayCarBackfireEffects(Car& car) {
  if (PartsEffectsLogicComponent* own = PartsEffectsLogicComponentType::Get(&car)) own->PlayBackfire();
  // Parts are held by handle, so one that no longer resolves is skipped, as is a part without this
  // component.
  for (EntityHandle h : car.m_parts)
    if (EngineEntity* part = EntityIdTable::Get(h))
      if (PartsEffectsLogicComponent* c = PartsEffectsLogicComponentType::Get(part)) c->PlayBackfire();
}

void PartsEffectsLogicComponent::UpdateCoverHeadlights() {
  CarPartCoverComponent* cover = CarPartCoverComponentType::Get(entity);
  if (!cover) return;
  const Car* car = GetCar();
  // This follows the car's headlight switch and not lightKind, so the cover of a part that is no
  // headlight lights up as well.
  const bool on = lightsForcedOn || (car && car->m_headlightsOn);
  if (EngineEntity* model = cover->GetCoverEntity()) partseffects::WriteLightsOn(*model, on);
  for (EntityHandle h : cover->effects) {
    EffectEntity* fx = EffectEntity::FromHandle(h);
    if (!fx || fx->IsRemoved()) continue;
    // Asking IsPlaying first means an effect is started or stopped only on a change, not restarted
    // each frame.
    if (on && !fx->IsPlaying()) partseffects::StartEffect(*fx);
    else if (!on && fx->IsPlaying()) fx->Stop();
  }
}

// The stop acts at once; the next Update then sees the flag and kills the stopped effects for
// good.
void PartsEffectsLogicComponent::SuppressSpeedEffects() {
  if (speedEffectsSuppressed) return;
  speedEffectsSuppressed = true;
  for (EffectRecord& r : speedEffects)
    if (EffectEntity* fx = EffectEntity::FromHandle(r.handle)) fx->Stop();
}

void PartsEffectsLogicComponent::ResumeSpeedEffects() {
  if (!speedEffectsSuppressed) return;
  speedEffectsSuppressed = false;
  // Finds effects only if no Update ran since they were suppressed. Otherwise their handles are
  // cleared and UpdateSpeedEffects makes new ones.
  for (EffectRecord& r : speedEffects)
    if (EffectEntity* fx = EffectEntity::FromHandle(r.handle)) partseffects::StartEffect(*fx);
}

void PartsEffectsLogicComponent::Shutdown() {
  // The car is found through the owner's parents, so the sound can be stopped only while the part
  // is still attached.
  if (accelerationSoundOn)
    if (Car* car = GetCar()) car->StopPartSound(entity, "high_acceleration_sound");
  accelerationSoundOn = false;
  if (Scene* scene = entity ? entity->GetScene() : nullptr)
    for (u32 i = 0; i < flareCount; ++i) scene->Flares().RemoveItem(flares[i].handle);
  // The handles are dropped even when there was no scene to remove the items from, so no record
  // keeps a stale one.
  for (u32 i = 0; i < flareCount; ++i) flares[i].handle = kNoSceneItem;
  KillLights(pointLights);
  KillLights(perkLights);
  for (List<EffectRecord>* list : {&lightEffects, &speedEffects})
    for (EffectRecord& r : *list) {
      if (EffectEntity* fx = EffectEntity::FromHandle(r.handle); fx && !fx->IsRemoved()) fx->StopAndKill(0.0f);
      r.handle = kNoEntityHandle;
    }
}
