/*
 * Builds an on-foot character from its script definition and ties it to the systems around it.
 * Spawn does this in a set order: the base entity and animation, movement limits, health and other
 * components, then skin, jetpack and weapons. Only the authoritative side makes the jetpack and
 * selects the first weapon. Health events come back through static callbacks that turn the
 * listener into a character again and pass on the game time. Hooks and settings are single
 * instances shared by all characters; Load refills the settings from a global script table.
 */
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterBehaviorNodes.h"

#include <algorithm>
#include <cmath>

#include "Game/AI/BehaviorScheduler.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Game/Durnvale/Character/DvCharacterFigures.h"
#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Durnvale/Character/RagdollManager.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/EngineKindRecords.h"
#include "Engine/Entity/EngineComponents.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/CollisionComponents.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/GameEntity/GameEntityServices.h"

DURN_RTTI_CLASS(DvCharacter, BaseEntity);

// Made on the first call and returned by reference, so an assignment through it is seen by every
// later caller.
DvCharacterHooks& CharacterHooks() {
  static DvCharacterHooks hooks;
  return hooks;
}

DvCharacterSettings& CharacterSettings() {
  static DvCharacterSettings settings;
  return settings;
}

// A missing entity, definition, table or key and an empty text all give null, so a caller needs
// just one test.
const char* DefinitionText(const EngineEntity* e, const char* key) {
  const char* text = nullptr;
  const EntityDef* def = e ? e->Def() : nullptr;
  if (!def || !def->scriptTable || !def->scriptTable->IsValid() || !def->scriptTable->GetString(key, text))
    return nullptr;
  return text && *text ? text : nullptr;
}

// The cast is made only after the class test, so null and entities of another class both give
// null.
DvCharacter* AsCharacter(EngineEntity* entity) {
  return entity && entity->IsA(DvCharacter::s_class) ? static_cast<DvCharacter*>(entity) : nullptr;
}

DvCharacter::DvCharacter() {
  SetClass(&s_class);
  // The character keeps its own relationship group and player slot when attached (to a car).
  m_setupFlags = static_cast<u8>(m_setupFlags | ENTITY_SETUP_INDEPENDENT);
  // Requested once here and released once in the destructor; without a texture manager there is no
  // request.
  if (TextureManager* textures = TextureManager::Get())
    m_noiseTexture = textures->Request(NameTable::Intern(StringView("textures/material_fx/matfx_basicnoise")));
}

DvCharacter::~DvCharacter() {
  // The component records went with the world's storages: only the character's own objects remain.
  delete m_animation;
  delete m_animationPose;
  // The texture manager outlives the level's entities.
  if (m_noiseTexture) TextureManager::Get()->Release(m_noiseTexture);
}

namespace {
// A uniform scale is usable only when finite and neither vanishing nor huge.
bool UsableScale(f32 s) { return std::isfinite(s) && std::fabs(s) >= 1e-6f && std::fabs(s) <= 1e6f; }

// The is-a test against a class known only by name: no class of that name, no match.
bool IsClassOrDerived(const ClassDescriptor* cd, const char* name) {
  // The class may be unknown or not yet registered, and either counts as no match, as does a null
  // class record.
  const ClassDescriptor* base = ClassRegistry::FindByName(name);
  return cd && base && base->IsRegistered() && cd->IsA(*base);
}

StringView DefName(const EngineEntity& e) { return e.Def() ? e.Def()->Name() : StringView(); }
}  // namespace

// Steps here depend on earlier ones: the limits copy the parameters, the damage collector reads a
// flag set from the definition, and the first weapon is selected after the weapons are set up.
// Without a valid table the steps that read one are skipped, but health and the other components
// are still made.
void DvCharacter::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  // A copy, because the definition's scale has to be in the transform before the base class spawns
  // with it.
  Transform t = transform;
  const bool validTable = defTable && defTable->IsValid();
  f32 scale = 0.0f;
  if (validTable && defTable->GetFloat("scale", scale)) {
    // Level data: a scale the transform cannot take keeps the placement's own, with the name.
    if (UsableScale(scale)) {
      t.scale = Vec3(scale, scale, scale);
    } else {
      const StringView name = DefName(*this);
      CORE_LOG(LOG_ERROR, "DvCharacter '%.*s': unusable scale %g ignored", static_cast<int>(name.len), name.ptr,
               static_cast<double>(scale));
    }
  }
  BaseEntity::Spawn(t, defTable, xmlNode);
  if (validTable) CreateAnimationComponents(*defTable);
  // The renderer draws the item as an on-foot character.
  SetSceneItemParam(kCharacterSceneItemParam);

  if (validTable) m_params.Read(*defTable);
  // Copied after Read, so the limits start from this definition's numbers. They are separate
  // fields, and changing one later leaves the parameters as they were read.
  m_walkSpeedLimit = m_params.runMaxSpeed;
  m_sprintSpeedLimit = m_params.sprintMaxSpeed;
  m_jumpForceFactor = m_params.jumpForceCoef;
  m_stamina = m_params.maxStamina;

  // Set before the test further down that decides whether the character gets a damage collector.
  if (Def() && Def()->damageable) m_setupFlags = static_cast<u8>(m_setupFlags | kEntityDamageable);
  HealthComponent* health = HealthComponentType::GetOrAdd(this);
  // A maximum of zero or less is taken as not filled in yet; a record that already has one is not
  // overwritten from the definition.
  if (health->resists.maxHealth <= 0.0f) health->InitFromDef();
  // The listener is registered by handle with a static function, which checks the entity's class
  // before it uses it as a character.
  health->damagedListeners.Add(Handle(), &DvCharacter::OnHealthDamaged);
  health->diedListeners.Add(Handle(), &DvCharacter::OnHealthDied);
  health->reportToRules = true;
  if (m_setupFlags & kEntityDamageable) DamageCollectorComponentType::GetOrAdd(this);
  EnemyMemoryType::GetOrAdd(this);
  AuraHolderComponentType::GetOrAdd(this);
  AssistTrackingComponentType::GetOrAdd(this);
  RadarVisionComponent::GetOrAdd(this)->visionType = VISION_BY_ANY_ENEMY;
  AggroTargetComponentType::GetOrAdd(this);
  CustomHudMarkerComponentType::GetOrAdd(this);
  BuildHitCollision(*this);

  // Ragdoll: only a definition of the ragdoll class (or one derived from it) is kept.
  const char* ragdoll = nullptr;
  // A name without a definition is passed over in silence, while a definition of the wrong class
  // is logged. Neither changes m_ragdollDef.
  if (validTable && defTable->GetString("ragdoll", ragdoll) && ragdoll && *ragdoll) {
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(ragdoll))) : nullptr;
    if (def && IsClassOrDerived(def->classRecord, "RagdollEntity")) {
      m_ragdollDef = def;
    } else if (def) {
      const StringView name = DefName(*this);
      CORE_LOG(LOG_ERROR, "[DvCharacter::Spawn]: Wrong ragdoll class for character def: %.*s",
               static_cast<int>(name.len), name.ptr);
    }
  }

  // Effect bones: a named bone the model lacks (or no model) is -1; an absent key keeps bone 0.
  const char* bone = nullptr;
  if (validTable && defTable->GetString("jetpack_effect_bone", bone))
    m_jetpackEffectBone = bone && *bone ? GetBoneIndex(NameTable::Intern(StringView(bone))) : -1;
  if (validTable && defTable->GetString("death_effect_bone", bone))
    m_deathEffectBone = bone && *bone ? GetBoneIndex(NameTable::Intern(StringView(bone))) : -1;
  ApplyDefinitionSkin(validTable ? defTable : nullptr);
  if (validTable) SpawnJetpack(*defTable);
  if (validTable) InitWeapons(*defTable);
  // Comes after InitWeapons, so that slot 0 is chosen from the weapons this definition set up.
  if (IsAuthoritative()) SelectWeapon(0);
  if (IsAuthoritative()) ++CharacterFigures().spawned;
  // The hook runs last, so its receiver gets a character whose components, jetpack and weapons
  // have already been dealt with.
  if (IsAuthoritative() && CharacterHooks().spawned) CharacterHooks().spawned(this);
}

// Takes the entity as an argument because SpawnJetpack uses it for the jetpack too. Without
// services for the entity's world the hit world passed on is null.
void DvCharacter::BuildHitCollision(EngineEntity& entity, i32 material) {
  const GameEntityServices* services = FindGameEntityServices(entity.World());
  HitCollision::CreateFromModel(&entity, services ? services->hitWorld : nullptr, HitCollision::kSelectHitGroup,
                                material);
}

void DvCharacter::CreateAnimationComponents(const ScriptTable& definition) {
  definition.GetBool("has_animation", m_hasAnimation);
  ScriptTable ik;
  // An "IK" table only has to exist for its record to be made, while "has_jiggles" must be both
  // present and true.
  Game::IKComponent* ikRecord = definition.GetTable("IK", ik) ? Game::GetOrAddIK(this) : nullptr;
  bool jiggles = false;
  Game::JigglesComponent* jiggleRecord =
      definition.GetBool("has_jiggles", jiggles) && jiggles ? Game::GetOrAddJiggles(this) : nullptr;
  // The animation itself arrives with the animated model (SetAnimationModel), which links it here.
  if (!m_hasAnimation && !ikRecord && !jiggleRecord) return;
  // One proxy gathers what animates the character. Animation and pose may still be null at this
  // point, while the IK and jiggle records are final and either may be null.
  AnimatedEntityProxyComponent* proxy = CreateEngineComponent<AnimatedEntityProxyComponent>(this);
  if (!proxy) return;
  proxy->owner = this;
  proxy->animation = m_animation;
  proxy->pose = m_animationPose;
  proxy->ik = ikRecord;
  proxy->jiggles = jiggleRecord;
  // A model loaded already brings its animation now; one still loading brings it when it arrives.
  if (m_hasAnimation && m_renderModel && m_renderModel->animation) SetAnimationModel(m_renderModel->animation);
}

// Decides m_skinIndex in three stages: the placed skin (or 0 if that is negative), then 0 once a
// named skin can be looked up, then the index found. A character placed with skin 3 whose
// definition names a skin the model lacks therefore ends with index 0.
void DvCharacter::ApplyDefinitionSkin(const ScriptTable* definition) {
  // Without a skin to look up the item keeps the skin it was placed with (the frame update holds the
  // item to this index).
  m_skinIndex = GetSkinIndex() > 0 ? GetSkinIndex() : 0;
  const char* skin = nullptr;
  if (!definition || !definition->GetString("skin_name", skin) || !skin || !*skin || !m_renderModel) return;
  const bool mesh = HasMeshItem();
  // Only mesh and tree items take a named skin; for anything else the placed index stands.
  if (!mesh && !HasTreeItem()) return;
  m_skinIndex = 0;
  // A skin the model lacks leaves skin 0, without a message: the model decides which skins exist.
  const i32 found = m_renderModel->FindSkin(NameTable::Intern(StringView(skin)));
  if (found < 0) return;
  m_skinIndex = found;
  // A mesh item is switched at once; for a tree item only the index is stored here.
  if (mesh) SetSkinIndex(static_cast<u32>(found));
}

// Creates the jetpack as an entity of its own and listens for its death. A missing name is normal
// and returns quietly, while a name that leads to no entity is logged.
void DvCharacter::SpawnJetpack(const ScriptTable& definition) {
  const char* name = nullptr;
  if (!IsAuthoritative() || !m_world || !definition.GetString("jetpack_entity", name) || !name || !*name) return;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
  // An unknown definition and a failed creation both end as null, so the one check below handles
  // both. The entity is created without physics; its hit collision is built separately.
  EngineEntity* jetpack =
      def ? m_world->Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, m_layerMask, nullptr,
                                              Transform::Identity(), ENTITY_CREATE_NO_PHYSICS, nullptr, false)
          : nullptr;
  if (!jetpack) {
    const StringView own = DefName(*this);
    CORE_LOG(LOG_ERROR, "%.*s. Failed to spawn jetpack '%s'", static_cast<int>(own.len), own.ptr, name);
    return;
  }
  if (HitCollision::ModelHasCollision(jetpack)) {
    // The solid description is parsed only for its material, which the hit collision needs.
    SolidDesc solid;
    if (def->scriptTable) Physics::ParseSolidFromDefTable(solid, *def->scriptTable, name);
    BuildHitCollision(*jetpack, solid.material);
  }
  const char* bone = nullptr;
  if (definition.GetString("jetpack_bone", bone) && bone)
    AttachChildToBone(jetpack, NameTable::Intern(StringView(bone)));
  Vec3 offset;
  if (definition.GetVec3("jetpack_entity_offset", offset)) {
    // Starts from identity, so the definition sets the position alone, and rotation and scale stay
    // neutral.
    Transform local = Transform::Identity();
    local.position = offset;
    jetpack->SetLocalTransform(local);
  }
  HealthComponent* health = HealthComponentType::GetOrAdd(jetpack);
  if (health->resists.maxHealth <= 0.0f) health->InitFromDef();
  // The character is the listener here, not the jetpack, so the callback receives the character to
  // act on.
  health->diedListeners.Add(Handle(), &DvCharacter::OnJetpackDied);
  // Kept as a handle, not a pointer, because the jetpack is a separate entity with a lifetime of
  // its own.
  m_jetpack = jetpack->Handle();
}

void DvCharacter::OnJetpackDied(EngineEntity* listener, EngineEntity*, const DamageInfo&, f32) {
  if (DvCharacter* c = AsCharacter(listener)) c->OnJetpackDestroyed(g_FrameTimer.gameTime);
}

// Losing the jetpack switches it on with a lasting effect and asks for a push-out. The deadline is
// on the game clock the callback passes in: destroyed at 100 s, it falls at 104 s.
void DvCharacter::OnJetpackDestroyed(f64 now) {
  m_jetpackActive = true;
  m_jetpackEffectPersistent = true;
  m_pushOutPending = true;
  m_pushOutDeadline = now + 4.0;
  ApplyGravity();
}

void DvCharacter::Remove() {
  // These two clean-ups come before the removed test, so they run on a repeated call as well; what
  // follows is skipped once the entity counts as removed.
  if (BehaviorScheduler* behaviours = BehaviorScheduler::Get()) behaviours->RemoveEntity(*this);
  if (GameEntityServices* services = FindGameEntityServices(World())) services->visibility.Purge(Handle());
  if (IsRemoved()) return;
  // Marked dead before the base class starts its removal, so code that runs during it already
  // finds the flag set.
  m_stateFlags = static_cast<u8>(m_stateFlags | ENTITY_DEAD);
  BaseEntity::Remove();
}

void DvCharacter::SetHiddenRecursive(bool hidden) {
  SetHidden(hidden);  // the children follow
  if (hidden) return;
  // Shown again: the weapons stay away until the frame's weapon step draws the one in hand.
  for (u32 slot = 0; slot < m_weaponHandles.Size(); ++slot)
    if (DvCharacterWeapon* weapon = WeaponAt(static_cast<i32>(slot))) {
      weapon->SetHidden(true);
      weapon->m_drawn = false;
    }
}

// False means that nothing was changed, either on a replica or without a scheduler. An empty or
// null name clears the present behaviour, counts as success and ignores the parameters.
bool DvCharacter::SetBehavior(const char* name, const ScriptTable* parameters) {
  BehaviorScheduler* behaviours = BehaviorScheduler::Get();
  if (IsReplica() || !behaviours) return false;
  if (!name || !name[0]) {
    behaviours->ClearBehavior(*this);
    return true;
  }
  EnableAiThink(true);  // the character and everything attached under it
  return behaviours->SetBehavior(name, *this, parameters);
}

// Looked up by handle on each call, and null without a scheduler, so callers must test the result.
DvCharacterBehaviorController* DvCharacter::BehaviorController() const {
  BehaviorScheduler* behaviours = BehaviorScheduler::Get();
  return behaviours ? behaviours->CharacterController(Handle()) : nullptr;
}

// Bots hold player slots too, so a valid slot is not enough. The sign is tested first, and IsBot
// is asked only about a slot that is not negative.
bool DvCharacter::IsPlayerControlled() const {
  const i32 slot = GetEntityPlayerIndex(this);
  return slot >= 0 && !PlayerSlots::IsBot(slot);
}

void DvCharacter::OnHealthDamaged(EngineEntity* listener, EngineEntity*, const DamageInfo& request, f32 damage) {
  if (DvCharacter* c = AsCharacter(listener)) c->OnDamaged(request, damage, g_FrameTimer.gameTime);
}

// One bad component discards the whole vector: (1, NaN, 3) becomes (0, 0, 0). The error is logged
// once per character, whatever `what` says, so a value that stays bad every frame does not flood
// the log; later replacements are silent.
Vec3 DvCharacter::Finite(const Vec3& v, const char* what) {
  if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) return v;
  if (!m_nonFiniteLogged) {
    m_nonFiniteLogged = true;
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "DvCharacter '%.*s': non-finite %s (%g, %g, %g) replaced by zero", static_cast<int>(name.len),
             name.ptr, what, static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
  }
  return Vec3(0.0f, 0.0f, 0.0f);
}

namespace {
// The effect a definition's string `key` names, added to the set; nothing for none.
void AddDefEffect(PreservedAssetSet& set, const ScriptTable* table, const char* key) {
  const char* name = nullptr;
  if (table && table->IsValid() && table->GetString(key, name) && name && name[0])
    set.AddEffect(NameTable::Intern(StringView(name)));
}
}  // namespace

// Collects what a character of this definition will need, without making one. It covers the base
// class's assets, blow and health effects, the listed weapons, the jetpack effect and the
// ragdoll's death effect.
void DvCharacter::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The comparison with this function keeps it from calling itself without end, should the lookup
  // for the base class return this handler.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  const ScriptTable* t = def.scriptTable;
  if (!t || !t->IsValid()) return;
  BlowEffects::Precache(set, *t);
  HealthEffectComponent::Precache(set, def);
  const EntityDefTable* defs = EntityDefTable::Get();
  ScriptTable weapons;
  if (defs && t->GetTable("weapons", weapons)) {
    const i32 n = weapons.Length();
    for (i32 i = 0; i < n; ++i) {
      const char* name = nullptr;
      if (!weapons.GetStringAt(i, name)) continue;  // names without a definition are skipped
      // Goes through the handler table, so each weapon definition is collected by the handler for
      // its own class.
      if (const EntityDef* weapon = name && name[0] ? defs->Find(NameTable::Intern(StringView(name))) : nullptr)
        PrecacheHandlerTable::Precache(set, *weapon, nullptr);
    }
  }
  AddDefEffect(set, t, "jetpack_effect");
  const char* ragdoll = nullptr;
  // Only the death effect is taken from the ragdoll's definition, and its class is not checked
  // here as it is in Spawn.
  if (defs && t->GetString("ragdoll", ragdoll) && ragdoll && ragdoll[0])
    if (const EntityDef* r = defs->Find(NameTable::Intern(StringView(ragdoll))))
      AddDefEffect(set, r->scriptTable, "death_effect");
}

// Each class is registered before the line that gives it to the world systems or the precache
// table; keep that order when adding one.
void RegisterDvCharacterClasses() {
  Rtti::RegisterClass(&DvCharacter::s_class);
  Rtti::RegisterClass(&DvCharacterWeapon::s_class);
  DvCharacterWeapon::InstallRemoteCalls();
  PrecacheHandlerTable::Register(DvCharacterWeapon::s_class, &DvCharacterWeapon::PrecacheDef);
  Rtti::RegisterClass(&RagdollEntity::s_class);
  RegisterDvCharacterComponents();
  Rtti::RegisterClass(&DvCharacterUpdateSystem::s_class);
  AddGameWorldSystemClass(&DvCharacterUpdateSystem::s_class, GameWorldSystemPlace::DvCharacterUpdate);
  PrecacheHandlerTable::Register(DvCharacter::s_class, &DvCharacter::Precache);
  // The tree controller is handed to Lua nodes as their "controller": it needs its class id.
  Rtti::RegisterClass(&DvCharacterTreeController::s_class);
  RegisterDvCharacterBehaviorTypes();
}

// Refills the shared settings in place, so references handed out by CharacterSettings stay valid
// and see the new values.
void DvCharacterSettings::Load() {
  DvCharacterSettings& s = CharacterSettings();
  // This switch is not read from the script table, so it is carried across the reset. The other
  // settings go back to their defaults first, and a key dropped from the script does not keep its
  // old value.
  const bool noRagdolls = s.noDeathRagdolls;
  s = DvCharacterSettings();
  s.noDeathRagdolls = noRagdolls;
  ScriptSystem* scripts = ScriptSystem::Get();
  ScriptTable t;
  if (!scripts || !scripts->Globals().GetTable("DvCharacterSettings", t)) {
    CORE_LOG(LOG_ERROR, "Cannot acquire global script table 'DvCharacterSettings'");
  } else {
    auto flag = [&](const char* key, bool& out) { t.GetBool(key, out); };
    // A missing or non-finite number leaves the default untouched. The scale applies only to a
    // value that was read, so defaults must already be in the stored unit.
    auto number = [&](const char* key, f32& out, f32 scale = 1.0f) {
      f32 v = 0.0f;
      if (t.GetFloat(key, v) && std::isfinite(v)) out = v * scale;
    };
    // The push speeds are written in km/h and stored in metres per second: 36 becomes 10.
    constexpr f32 kPerKmh = 1.0f / 3.6f;
    flag("orient_in_cam_dir", s.orientInCamDir);
    flag("stop_on_damage", s.stopOnDamage);
    number("on_damage_speed_coef", s.onDamageSpeedCoef);
    number("pain_animation_chance", s.painAnimationChance);
    number("suicide_countdown_t", s.suicideCountdownT);
    number("suicide_countdown_r", s.suicideCountdownR);
    flag("control_prediction", s.controlPrediction);
    flag("client_correction_enabled", s.correction.enabled);
    flag("client_correction_draw", s.correctionDraw);
    number("client_correction_snap_distance", s.correction.snapDistance);
    number("client_correction_snap_rotation", s.correction.snapRotation);
    number("client_correction_moving_interpolation", s.correction.movingInterpolation);
    number("client_correction_no_controls_interpolation", s.correctionNoControlsInterpolation);
    number("death_ragdoll_duration", s.deathRagdollDuration);
    number("death_dissolve_duration", s.deathDissolveDuration);
    number("fall_state_duration", s.fallStateDuration);
    number("min_push_speed", s.minPushSpeed, kPerKmh);
    number("max_push_speed", s.maxPushSpeed, kPerKmh);
    number("min_push_impulse", s.minPushImpulse);
    number("max_push_impulse", s.maxPushImpulse);
    number("push_impulse_coef", s.pushImpulseCoef);
    number("push_car_mass", s.pushCarMass);
    number("push_character_mass", s.pushCharacterMass);
    number("min_push_speed_collision_sound", s.minPushSpeedCollisionSound);
    number("blow_effect_chance", s.blowEffectChance);
    flag("dismemberment_enable", s.dismembermentEnable);
    number("enter_car_timeout", s.enterCarTimeout);
    t.Release();
  }
  // Runs whether or not the table was found. A countdown of 25 is cut to 10, and the second value
  // is held at 0.1 or more, so it cannot reach zero.
  s.suicideCountdownT = std::clamp(s.suicideCountdownT, 0.0f, 10.0f);
  s.suicideCountdownR = std::clamp(s.suicideCountdownR, 0.1f, 1.0f);
}
