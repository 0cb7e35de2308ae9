// The target dummy spawner's bounds, spacing, blocked spot and death listener.
#include "Game/WorldEntities/TargetDummy.h"
#include "Game/Entity/WorldEntityTally.h"

#include <cmath>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/WorldEntities/Services/AttractionPhysics.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/FadeInEffect.h"

namespace target_dummy {
// Held on the game clock. Think reads it before a spawn and moves it on only after one succeeds; 0
// holds nobody back.
f64 s_nextSpawn = 0.0;  // shared by every spawner: one spawn per 0.2 s

// Name id 0 means no name, so the 0 that DefKey gives for a missing key ends here as null without
// a lookup.
const EntityDef* FindDef(u32 name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  return defs && name ? defs->Find(name) : nullptr;
}

// A null table, a missing key and an empty string all come out as 0, so callers need only one
// test.
u32 DefKey(const ScriptTable* t) {
  const char* name = nullptr;
  return t && t->GetString("def", name) && name && name[0] ? NameTable::Intern(StringView(name)) : 0u;
}

// The variable is looked up once, on the first call, and that result is kept even when null. No
// variable counts as thinking being on.
bool AiThinks() {
  static const CVar* cvar = CVar::Find(StringView("ai_think"));
  return !cvar || cvar->Int() != 0;
}

// A game that installed no hook counts as active.
bool GameEntitiesActive() { return !Gameplay().gameEntitiesActive || Gameplay().gameEntitiesActive(); }

// Equal sides pass, so a flat box is valid; only a maximum below its minimum, or a NaN, fails.
bool Valid(const Vec3& min, const Vec3& max) { return max.x >= min.x && max.y >= min.y && max.z >= min.z; }

// The definition's `design` with one reference, or null (no key, no services, or it does not load).
CarDesignAsset* AcquireDesign(const ScriptTable* t) {
  CarDesignServices* designs = CarDesignServices::Get();
  const char* name = nullptr;
  if (!designs || !t || !t->GetString("design", name) || !name || !name[0]) return nullptr;
  return designs->Acquire(StringView(name));
}
}  // namespace target_dummy

using namespace target_dummy;

DURN_RTTI_CLASS(TargetDummy, BaseEntity);

TargetDummy::TargetDummy() = default;

TargetDummy::~TargetDummy() = default;

void TargetDummy::ResetSpawnSpacing() { s_nextSpawn = 0.0; }

bool TargetDummy::DefinitionBounds(const EntityDef& def, Vec3& min, Vec3& max) {
  ModelManager* models = ModelManager::Get();
  if (!def.model || !models) return false;
  RenderModel* model = models->GetModel(def.model, true);
  if (!model) return false;
  // The bounds are copied out before the release, because the model may not outlive the reference
  // taken above.
  min = model->boundsMin;
  max = model->boundsMax;
  models->Release(model);
  return Valid(min, max);
}

bool TargetDummy::DummyBounds(CarDesignAsset* design, const ScriptTable* definition, f32 widen, Vec3& min,
                              Vec3& max) {
  CarDesignServices* designs = CarDesignServices::Get();
  if (design && designs) {
    // A design whose box cannot be had fails outright; the `def` model is not tried in its place.
    if (!designs->DesignBounds(design, min, max)) return false;
    min.x -= widen;
    min.z -= widen;
    max.x += widen;
    max.z += widen;
    // The height must be taken before min.y is cleared. With `widen` 0.25, a box of x -1 to 1 and
    // y -0.5 to 1.5 becomes x -1.25 to 1.25 and y 0 to 2.
    max.y -= min.y;
    min.y = 0.0f;
    return Valid(min, max);
  }
  const EntityDef* def = FindDef(DefKey(definition));
  return def && DefinitionBounds(*def, min, max);
}

void TargetDummy::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  // A replica stops after the base setup: it gets no bounds or design and is not set thinking
  // here, so it puts up no dummies of its own.
  if (IsReplica()) return;
  WorldEntityTally::CountPlaced(WorldEntityTally::Kind::TargetDummy);
  m_defName = DefKey(defTable);
  m_design.Reset(AcquireDesign(defTable));
  Vec3 min(1.0f, 1.0f, 1.0f), max(-1.0f, -1.0f, -1.0f);
  // Failure returns before thinking is switched on, so a spawner with neither a usable design nor
  // a usable `def` model stays idle.
  if (!DummyBounds(m_design.Get(), defTable, kSpawnWiden, min, max)) {
    const StringView name = Def() ? Def()->Name() : StringView();
    CORE_LOG(LOG_ERROR, "%.*s: Invalid def or design!", static_cast<int>(name.len), name.ptr ? name.ptr : "");
    return;
  }
  // The bounds are kept twice: the spawn area test reads the first pair, while CreatePreview may
  // overwrite the local pair with the bounds of what it shows.
  m_boundsMin = min;
  m_boundsMax = max;
  m_localBoundsMin = min;
  m_localBoundsMax = max;
  f32 respawn = 0.0f;
  if (defTable) defTable->GetFloat("respawn_time", respawn);
  // A missing, zero or negative time becomes 0, which makes the next dummy due as soon as the last
  // one dies.
  m_respawnTime = respawn > 0.0f ? respawn : 0.0f;
  SetThinkEnabled(true);
  if (EngineFlags::EditorMode() && defTable) CreatePreview(*this, *defTable, 0);
}

// Works on a bare entity that need not be a TargetDummy, so it reads the design from the
// definition instead of using m_design. A design that loads decides the preview alone; `def` is
// used only without one.
void TargetDummy::CreatePreview(EngineEntity& spawner, const ScriptTable& definition, i32) {
  CarDesignHandle design;
  design.Reset(AcquireDesign(&definition));
  if (CarDesignServices* designs = CarDesignServices::Get(); design && designs) {
    Vec3 box[2];
    if (!designs->DesignBounds(design.Get(), box[0], box[1])) return;
    // Read before DummyBounds moves the box to stand on 0. A design whose box starts at y -0.4 is
    // later raised by 0.4, so that its lowest point meets the spawner's origin.
    const f32 bottom = box[0].y;
    if (!DummyBounds(design.Get(), &definition, kSpawnWiden, box[0], box[1])) return;
    spawner.m_localBoundsMin = box[0];
    spawner.m_localBoundsMax = box[1];
    EngineEntity* stand = designs->CreatePlaceholder(design.Get(), spawner);
    if (!stand) return;
    // The stand may already hang on another parent, so it is detached before the spawner takes it.
    if (EngineEntity* old = stand->Parent()) old->DetachChild(stand);
    spawner.AttachChild(stand, 0);
    spawner.SetParentBone(stand, 0);
    Transform local = Transform::Identity();
    local.position = Vec3(0.0f, -bottom, 0.0f);  // its bottom on the spawner's origin
    stand->SetLocalTransform(local);
    return;
  }
  const EntityDef* def = FindDef(DefKey(&definition));
  EntityWorld* world = spawner.World();
  const EntityDefTable* defs = EntityDefTable::Get();
  // The preview is created from the plain "BaseEntity" definition and only borrows the dummy's
  // model, so none of the dummy's own class behaviour runs in a preview.
  const EntityDef* plain = defs ? defs->Find(NameTable::Intern(StringView("BaseEntity"))) : nullptr;
  if (!def || !def->model || !world || !world->HasContainer() || !plain) return;
  EngineEntity* e = world->Container().CreateEntity(plain, BaseEntity::s_class, Guid(), 0, spawner.m_layerMask,
                                                    nullptr, spawner.GetTransform(), 0, nullptr, false);
  if (!e) return;
  CarDesignServices* designs = CarDesignServices::Get();
  const u32 ranked = designs ? designs->RankedEventSkin(spawner) : 0u;
  // A ranked event skin wins over the definition's own; when both are 0 the model gets a default
  // skin request.
  const u32 skin = ranked ? ranked : def->skin;
  e->SetModelNow(def->model, skin ? SkinRequest{1, skin} : SkinRequest{});
  if (EngineEntity* old = e->Parent()) old->DetachChild(e);
  spawner.AttachChild(e, 0);
  spawner.SetParentBone(e, 0);
  // Taken from the preview after its model is set, so the spawner's box matches what is shown.
  spawner.m_localBoundsMin = e->m_localBoundsMin;
  spawner.m_localBoundsMax = e->m_localBoundsMax;
}

// Follows the same choice as CreatePreview: a loaded design needs only its placeholder, otherwise
// the `def` model and the definitions behind it are added.
void TargetDummy::PrecachePreview(PreservedAssetSet& set, const EntityDef& def) {
  CarDesignHandle design;
  design.Reset(AcquireDesign(def.scriptTable));
  if (CarDesignServices* designs = CarDesignServices::Get(); design && designs) {
    designs->PrecachePlaceholder(design.Get(), set);
    return;
  }
  const EntityDef* dummy = FindDef(DefKey(def.scriptTable));
  if (!dummy) return;
  if (dummy->model) set.AddModel(dummy->model);
  PrecacheDefinitionChain(set, *dummy);
}

bool TargetDummy::CreateReplaceablePhysics(EngineEntity& entity, const EntityDef& def) {
  CarDesignHandle design;
  design.Reset(AcquireDesign(def.scriptTable));
  Vec3 min, max;
  AttractionPhysics* physics = AttractionPhysics::Get();
  // The wider margin applies to designs only: a car box of x -1 to 1 is placed as -1.75 to 1.75
  // but spawns with -1.25 to 1.25. Bounds from a `def` model are used as they are.
  if (!physics || !DummyBounds(design.Get(), def.scriptTable, kPlacementWiden, min, max)) return false;
  return physics->SetupBoxPhysics(entity, def, min, max);
}

bool TargetDummy::IsSpawnAreaFree() const {
  PhysicsBodyMaker* maker = BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return true;
  const Transform& t = GetTransform();
  const Vec3 half = (m_boundsMax - m_boundsMin) * 0.5f;
  // A mirrored entity has a negative scale, which would turn the half extents negative; the box
  // size needs only the magnitude.
  const Vec3 scale(std::fabs(t.scale.x), std::fabs(t.scale.y), std::fabs(t.scale.z));
  // The box is centred on the bounds, not on the spawner. Bounds of (-1, 0, -2) to (1, 2, 2) give
  // centre (0, 1, 0) and half extents (1, 1, 2) before the transform.
  OverlapQuery query(t.TransformPoint((m_boundsMax + m_boundsMin) * 0.5f), half * scale, t.rotation);
  return !query.Test(world, kSpawnAreaFilter, nullptr);
}

void TargetDummy::Think() {
  // This comes before everything else, so in the editor the spawner and its preview also stay
  // visible until the game entities run.
  if (!GameEntitiesActive() || !AiThinks()) return;
  // The flag makes this happen once, so later thinks do not hide the spawner again if something
  // else shows it.
  if (EngineFlags::EditorMode() && !m_hiddenInEditor) {
    SetHidden(true);
    m_hiddenInEditor = true;
  }
  // No spawn on the present clock can leave a time beyond now plus the spacing. A leftover 300.2
  // when the clock reads 5 is above 5.2 and is dropped.
  const f64 now = g_FrameTimer.gameTime;
  // A spacing from another level's clock (game time starts again with each level) holds nothing back.
  if (s_nextSpawn > now + kSpawnSpacingSeconds) s_nextSpawn = 0.0;
  // The dummy counts as present while its handle resolves. One that vanishes without dying sets no
  // respawn time, so its successor is due at once.
  if (IsRemoved() || EntityIdTable::Get(m_dummy) || now < m_respawnAt || now < s_nextSpawn) return;
  if (!IsSpawnAreaFree()) {
    // Only this spawner waits: blocked at 10.0, it tests again from 10.5, while the shared spacing
    // stays untouched and others may spawn.
    m_respawnAt = now + kBlockedRetrySeconds;
    return;
  }
  // Cleared before the attempt, so a failed spawn is tried again on the next think and uses up
  // none of the shared spacing.
  m_respawnAt = 0.0;
  if (SpawnDummy()) s_nextSpawn = now + kSpawnSpacingSeconds;
}

// Puts up one dummy, from the design if it loaded and otherwise from `def`, then hooks up its
// death and remembers its handle. False means that nothing was created and no state changed.
bool TargetDummy::SpawnDummy() {
  CarDesignServices* designs = CarDesignServices::Get();
  EngineEntity* e = nullptr;
  if (m_design && designs) {
    // The car stands on the bottom centre of the spawn bounds.
    Vec3 bottom = (m_boundsMin + m_boundsMax) * 0.5f;
    // Design bounds always start at y 0, so the middle height is replaced by the floor: a box of y
    // 0 to 2 gives 0, not 1.
    bottom.y = 0.0f;
    Transform at = GetTransform();
    at.position = GetTransform().TransformPoint(bottom);
    e = designs->SpawnCarDesign(m_design.Get(), *this, m_layerMask, at);
    if (!e) return false;
    designs->StartFadeIn(*e, kFadeInSeconds);
  } else {
    const EntityDef* def = FindDef(m_defName);
    EntityWorld* world = World();
    if (!def || !def->classRecord || !world || !world->HasContainer()) return false;
    e = world->Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, m_layerMask, nullptr, GetTransform(), 0,
                                        nullptr, false);
    if (!e) return false;
    // A skin of 0 means no ranked event skin, and the entity keeps the one it was created with.
    if (designs)
      if (const u32 skin = designs->RankedEventSkin(*this)) designs->SetRankedEventSkin(*e, skin);
    // The fade needs its component on the entity; a dummy without it simply appears.
    if (FadeInEffectComponentType::StorageOf(e))
      FadeInEffect::StartNetworked(*e, kFadeInSeconds, 0, Vec3(), 0, 0.0f);
  }
  // The spawner's handle is the key under which OnDummyDied and Remove take the listener off
  // again. A dummy without health reports no death and is replaced only once its handle stops
  // resolving.
  if (HealthComponent* health = HealthComponentType::StorageOf(e) ? HealthComponentType::Get(e) : nullptr)
    health->diedListeners.Add(Handle(), &OnDummyDied);
  m_dummy = e->Handle();
  // The cast is unchecked, so both ways of creating the dummy must yield a BaseEntity.
  static_cast<BaseEntity*>(e)->SetRelationshipGroup(m_relationshipGroup);
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "TargetDummy '%.*s' puts up a dummy", static_cast<int>(name.len), name.ptr ? name.ptr : "");
  return true;
}

void TargetDummy::OnDummyDied(EngineEntity* listener, EngineEntity* dummy, const DamageInfo&, f32) {
  auto* self = static_cast<TargetDummy*>(listener);
  // Only the current dummy may report here, which holds because the listener is taken off whenever
  // a dummy is given up.
  CORE_CHECK(dummy && dummy->Handle() == self->m_dummy);
  // Forgotten at death rather than at removal, so a dead entity that still exists does not hold up
  // the countdown. A death at 20 with a respawn time of 5 makes the next dummy due at 25.
  self->m_dummy = kNoEntityHandle;
  if (HealthComponent* health = HealthComponentType::Get(dummy)) health->diedListeners.Remove(self->Handle());
  self->m_respawnAt = g_FrameTimer.gameTime + self->m_respawnTime;
  const StringView name = self->GetName();
  CORE_LOG(LOG_INFO, "TargetDummy '%.*s' lost its dummy", static_cast<int>(name.len), name.ptr ? name.ptr : "");
  WorldEntityTally::CountActed(WorldEntityTally::Kind::TargetDummy);
}

void TargetDummy::Remove() {
  if (EngineEntity* dummy = EntityIdTable::Get(m_dummy)) {
    // The listener goes first, so that removing the dummy cannot report a death to a spawner that
    // is itself going away.
    if (HealthComponent* health = HealthComponentType::Get(dummy)) health->diedListeners.Remove(Handle());
    dummy->Remove();
  }
  m_dummy = kNoEntityHandle;
  BaseEntity::Remove();
}

namespace target_dummy {
// The definitions being precached through this class, outermost first: a definition that names one of
// them again (a cycle) stops there instead of looping.
std::vector<u32>& PrecacheStack() {
  static std::vector<u32> stack;
  return stack;
}

bool Precaching(u32 name) {
  for (u32 n : PrecacheStack())
    if (n == name) return true;
  return false;
}
}  // namespace target_dummy

void TargetDummy::PrecacheDefinitionChain(PreservedAssetSet& set, const EntityDef& def) {
  std::vector<u32> seen;
  for (const EntityDef* d = &def; d;) {
    // Guards this walk alone: for A naming B and B naming A, the second A is found in the list and
    // the walk ends.
    for (u32 name : seen)
      if (name == d->nameId) return;
    seen.push_back(d->nameId);
    // A definition that an outer Precache call is already handling is not started again, but the
    // walk still goes on to the one it names.
    if (!Precaching(d->nameId)) PrecacheHandlerTable::Precache(set, *d, nullptr);
    d = FindDef(DefKey(d->scriptTable));
  }
}

void TargetDummy::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  if (Precaching(def.nameId)) return;
  // Each way on from here must reach the pop at the end. A name left behind would make later
  // precaches of this definition do nothing.
  PrecacheStack().push_back(def.nameId);
  // The base class's handler is called only when it is a different function, so this one does not
  // call itself.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  CarDesignHandle design;
  design.Reset(AcquireDesign(def.scriptTable));
  // As when spawning, a loaded design rules out `def`. Otherwise the dummy goes through its own
  // class's handler, which may lead back here when it is a spawner too; the stack then stops a
  // cycle.
  if (CarDesignServices* designs = CarDesignServices::Get(); design && designs)
    designs->PrecacheDesign(design.Get(), set);
  else if (const EntityDef* dummy = FindDef(DefKey(def.scriptTable)); dummy && !Precaching(dummy->nameId))
    PrecacheHandlerTable::Precache(set, *dummy, nullptr);
  PrecacheStack().pop_back();
}
