/*
 * Gives game entities their relationship group, their physics body and their links to higher
 * layers. Those layers install static hooks and services, and with a null one the matching step is
 * skipped or answers a default. For a body, the definition's solid type and physics flags go
 * through ChooseSolid, the entity's bounds through SolidFromBounds, and CreatePrimitiveBody asks
 * the body maker for the result. A model that is still loading postpones this by leaving a request
 * on its load component. Once bodies exist, FollowTransform keeps them at the entity's placement
 * until ReleasePhysics takes them away.
 */
#include "Game/Entity/BaseEntity.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Core/Text/Parse.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/ObjectPlacement.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/EntityContacts.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WorldBodyMaker.h"

DURN_RTTI_CLASS_RECYCLED(BaseEntity, EngineEntity, "BaseEntity");

PhysicsBodyMaker* BaseEntity::s_bodyMaker = nullptr;
BaseEntity::ObstacleBodyHook BaseEntity::s_obstacleBody = nullptr;
BaseEntity::PhysicsCorrection BaseEntity::s_physicsCorrection = nullptr;
EntityContactTracker* BaseEntity::s_contacts = nullptr;
BaseEntity::LevelHooks BaseEntity::s_levelHooks;
BaseEntity::NetStateHooks BaseEntity::s_netHooks;
BaseEntity::BodyCorrectionHooks BaseEntity::s_bodyCorrection;

namespace {
// Gives null both for a null entity and for one of another class, so callers need a single test
// before they read the group.
const BaseEntity* AsBase(const EngineEntity* e) {
  return e && e->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(e) : nullptr;
}
constexpr u8 kNeutral = static_cast<u8>(Game::ERelationshipKind::Neutral);

// The starting entity takes the group even when it is flagged independent, since the flag is
// tested on children only. A child that is independent or not a BaseEntity stops the descent, so
// everything below it keeps its group.
void SetGroupRecursive(EngineEntity* e, i32 group) {
  if (BaseEntity* b = const_cast<BaseEntity*>(AsBase(e))) b->m_relationshipGroup = group;
  for (EngineEntity* c = e->FirstChild(); c; c = c->NextSibling())
    if (AsBase(c) && !(c->m_setupFlags & ENTITY_SETUP_INDEPENDENT)) SetGroupRecursive(c, group);
}
}  // namespace

bool BaseEntity::SetRelationshipGroup(i32 group) {
  // The cast lets one comparison refuse both ends: -1 becomes 4294967295, far above the group
  // count. The test comes before the recursion, so a refused group changes no entity.
  if (static_cast<u32>(group) >= RelationshipTable::kGroupCount) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "Cannot set relationshipGroup to entity %.*s! Group index %d is invalid!",
             static_cast<int>(name.len), name.ptr, group);
    return false;
  }
  SetGroupRecursive(this, group);
  return true;
}

bool BaseEntity::SetAttribute(StringView name, StringView text) {
  if (!(name.len == 12 && std::memcmp(name.ptr, "relationship", 12) == 0))
    return EngineEntity::SetAttribute(name, text);
  if (ScanDouble(text) == 0) {
    StaticString512_t described;
    CORE_LOG(LOG_ERROR, "BaseEntity::SetAttribute: relationship '%.*s' is not a number for %s",
             static_cast<int>(text.len), text.ptr, Describe(described));
    return false;
  }
  // Both clamp limits lie just outside the valid groups, so a number out of range stays invalid:
  // "-7" becomes -1, which SetRelationshipGroup refuses with its own error. Clamping to the valid
  // range would quietly put the entity in the first or last group.
  return SetRelationshipGroup(ParseIntClamped(text, -1, static_cast<i32>(RelationshipTable::kGroupCount)));
}

bool BaseEntity::SpawnReadsAttribute(StringView name) const {
  return name == StringView("Relationship") || EngineEntity::SpawnReadsAttribute(name);
}

void BaseEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  EngineEntity::Spawn(transform, defTable, xmlNode);
  if (s_levelHooks.spawned) s_levelHooks.spawned(*this, xmlNode);
}

void BaseEntity::Save(XmlNode* xmlNode, bool transformOmitted) {
  EngineEntity::Save(xmlNode, transformOmitted);
  // The hook takes the element by reference, so a null node has to be stopped here.
  if (xmlNode && s_levelHooks.saved) s_levelHooks.saved(*this, *xmlNode);
}

const PropertyTable* BaseEntity::GetPropertyTable() const { return &kBaseEntityActions; }

void BaseEntity::OnChildAttached(EngineEntity* child) {
  // The whole subtree of the child follows, because SetRelationshipGroup descends from it.
  if (child->IsA(BaseEntity::s_class) && !(child->m_setupFlags & ENTITY_SETUP_INDEPENDENT))
    static_cast<BaseEntity*>(child)->SetRelationshipGroup(m_relationshipGroup);
}

void BaseEntity::Remove() {
  // A second call returns here, so the listeners are not told twice.
  if (IsRemoved()) return;
  // At level end everything goes together: nobody is left to tell. Otherwise the listeners hear it
  // before the entity's bodies go, so that nothing they hold (a joint's constraint) outlives a body.
  if (m_world && m_world->Container().IsClearing())
    m_destroyCallbacks.Clear();
  else
    m_destroyCallbacks.InvokeOnce(this);
  EngineEntity::Remove();
}

void BaseEntity::Despawn() {
  if (s_levelHooks.despawn) s_levelHooks.despawn(*this);
}

void BaseEntity::OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) {
  if (s_levelHooks.collided) s_levelHooks.collided(*this, contact, side, otherSide);
}

bool BaseEntity::UsesPlayerSoundVariant(u32, u32, u32) const {
  const GameplayHooks& hooks = Gameplay();
  if (!hooks.localPlayerSlot || !hooks.playerEntity) return false;
  const i32 slot = hooks.localPlayerSlot();
  const EngineEntity* player = slot >= 0 ? hooks.playerEntity(slot) : nullptr;
  if (!player) return false;
  // The climb starts at the entity itself, so the player's own entity counts as well as whatever
  // is attached below it at any depth.
  for (const EngineEntity* e = this; e; e = e->Parent())
    if (e == player) return true;
  return false;
}

bool BaseEntity::SendNotification(u32 number, const BitStream* payload) {
  const GameplayHooks& hooks = Gameplay();
  // The conditions run from left to right and the send comes last, so a replica or an entity
  // without a network id never reaches the hook. The result is the hook's own answer.
  return !IsReplica() && NetworkId() != kNoNetworkId && hooks.sendEntityNotification &&
         hooks.sendEntityNotification(this, number, payload);
}

void BaseEntity::OnEntityNotification(u32 number, BitStream&) {
  const StringView name = Def() ? Def()->Name() : StringView("?");
  CORE_LOG(LOG_WARNING, "Unknown entity notification %u for '%.*s'", number, int(name.len), name.ptr);
}

void BaseEntity::EnableAiThink(bool enabled) {
  // Only the one bit changes; the other state flags stay. Unlike the relationship group, the
  // switch goes one level deep, and grandchildren keep their setting.
  auto apply = [enabled](EngineEntity* e) {
    e->m_stateFlags = enabled ? static_cast<u8>(e->m_stateFlags | kEntityStateAiThink)
                              : static_cast<u8>(e->m_stateFlags & ~kEntityStateAiThink);
  };
  apply(this);
  for (EngineEntity* c = FirstChild(); c; c = c->NextSibling()) apply(c);
}

void BaseEntity::ChangeGameLayer(StringView name) {
  CORE_LOG(LOG_WARNING, "BaseEntity::ChangeGameLayer() desired only for debug purposes");
  auto is = [&](const char* text) {
    return name.len == std::strlen(text) && std::memcmp(name.ptr, text, name.len) == 0;
  };
  // Starting from the current mask is what makes an unknown name keep the layer. The names are
  // matched exactly, case included.
  u32 layer = m_layerMask;
  if (is("All"))
    layer = 3;
  else if (is("Dynamic"))
    layer = 1;
  else if (is("Cinematic"))
    layer = 2;
  SetLayerMask(layer);
}

u8 GetEntitiesRelationship(const EngineEntity* a, const EngineEntity* b) {
  const BaseEntity* x = AsBase(a);
  const BaseEntity* y = AsBase(b);
  if (!x || !y) return kNeutral;
  RelationshipTable* table = RelationshipTable::Get();
  CORE_CHECK(table);
  // The group of `a` is passed first, so the order of the arguments is the order in which the
  // table is asked.
  return table->GetRelationship(x->m_relationshipGroup, y->m_relationshipGroup);
}

u8 GetEntityRelationshipToGroup(const EngineEntity* entity, i32 group) {
  const BaseEntity* x = AsBase(entity);
  if (!x) return kNeutral;
  RelationshipTable* table = RelationshipTable::Get();
  CORE_CHECK(table);
  return table->GetRelationship(x->m_relationshipGroup, group);
}

bool IsCarEntity(const EngineEntity* e) {
  const ClassDescriptor* car = ClassRegistry::FindByName("Car");
  return e && car && e->IsA(*car);
}

bool IsHostileTo(const EngineEntity* self, const EngineEntity* other) {
  return GetEntitiesRelationship(self, other) == static_cast<u8>(Game::ERelationshipKind::Enemy);
}
bool IsFriendlyTo(const EngineEntity* self, const EngineEntity* other) {
  return AsBase(self) && AsBase(other) &&
         GetEntitiesRelationship(self, other) == static_cast<u8>(Game::ERelationshipKind::Friend);
}

SolidChoice ChooseSolid(const EntityDef& def, bool modelLoading, bool hasCollisionModel) {
  return ChooseSolid(def.solidType, def.physicsFlags, modelLoading, hasCollisionModel);
}

SolidChoice ChooseSolid(u32 solidType, u32 physicsFlags, bool modelLoading, bool hasCollisionModel) {
  SolidChoice choice;
  const u32 bodyBits = ENTITY_PHYSICS_STATIC | ENTITY_PHYSICS_DYNAMIC | ENTITY_PHYSICS_KINEMATIC;
  u32 kind = solidType;
  // Type 1 and a type not given both depend on the model, so neither can be settled while it
  // loads. Afterwards type 1 stays 1 even without a collision model, which CreateBody then
  // reports, while a type not given quietly becomes 0.
  if (kind == 1 || kind == EntityDef::kSolidNotGiven) {
    if (modelLoading) {
      choice.waitForModel = true;
      return choice;
    }
    kind = kind == 1 || hasCollisionModel ? 1 : 0;
  }
  // Applies to explicit types too: type 3 without a static, dynamic or kinematic bit ends as no
  // solid, and so does a type above 4.
  if (!(physicsFlags & bodyBits) || kind > 4) kind = 0;
  choice.kind = static_cast<SolidKind>(kind);
  return choice;
}

// Bounds from (-1, 0, -2) to (1, 2, 2) give the half extents (1, 1, 2) and the centre (0, 1, 0).
// The box keeps those half extents. The sphere takes the largest, radius 2, which reaches the
// farthest faces but not the corners. The capsule stands along y: radius 2 from the larger of x
// and z, height 2 from the full y extent.
SolidSize SolidFromBounds(SolidKind kind, const Vec3& minimum, const Vec3& maximum) {
  SolidSize s;
  const Vec3 e = (maximum - minimum) * 0.5f;
  s.center = (maximum + minimum) * 0.5f;
  switch (kind) {
    case SolidKind::Box: s.halfExtents = e; break;
    case SolidKind::Sphere: s.radius = std::max(e.x, std::max(e.y, e.z)); break;
    case SolidKind::Capsule:
      s.radius = std::max(e.x, e.z);
      s.height = 2.0f * e.y;
      break;
    default: break;
  }
  return s;
}

void BaseEntity::InitPhysics() {
  if (const EntityDef* def = Def()) CreatePhysicsFromDef(def->physicsFlags, PhysicsBodyMaker::kMakerCollisionGroup);
}

bool BaseEntity::CreatePhysicsFromDef(u32 physicsFlags, i32 group) {
  const EntityDef* def = Def();
  if (!def || !s_bodyMaker) return false;
  const bool loading = HasComponent(EntityModelLoadComponent::s_typeId);
  // Collision models come with the model service; until then no entity has one.
  const SolidChoice choice = ChooseSolid(def->solidType, physicsFlags, loading, false);
  if (choice.waitForModel) {
    // The request bit is what brings InitPhysics back once the load ends. The false returned here
    // means no body yet, and nothing is logged.
    if (EntityModelLoadComponent* load = FindEngineComponent<EntityModelLoadComponent>(this))
      load->state |= kModelLoadPhysicsRequested;
    return false;
  }
  // A failed body is an error only when the definition named a solid type; without one the failure
  // falls through to the test at the end.
  if (!CreateBody(choice, physicsFlags, group) && def->solidType != EntityDef::kSolidNotGiven) {
    const StringView name = GetName(), defName = def->Name();
    CORE_LOG(LOG_ERROR, "%.*s: Failed to initialize physics for entity def '%.*s'", static_cast<int>(name.len),
             name.ptr, static_cast<int>(defName.len), defName.ptr);
    return false;
  }
  // CreateBody also succeeds when no solid is wanted, so the answer comes from the main body
  // itself.
  return m_rigidObject && m_rigidObject->mainBody;
}

bool BaseEntity::CreateBodyFromDefSolid(const EntityDef& def, u32 physicsFlags, i32 group) {
  const SolidChoice choice = ChooseSolid(def.solidType, physicsFlags, false, false);
  // A collision model would belong to the other definition's model, so only solids that can be
  // sized from this entity's bounds go on.
  if (choice.kind == SolidKind::None || choice.kind == SolidKind::CollisionModel) return false;
  SolidDesc desc;
  desc.mass = def.mass;
  return CreateBody(choice, physicsFlags, group, &desc) && m_rigidObject && m_rigidObject->mainBody;
}

bool BaseEntity::CreateBody(const SolidChoice& choice, u32 physicsFlags, i32 group, const SolidDesc* solid) {
  const EntityDef& def = *Def();
  if (choice.kind == SolidKind::None) return true;
  if (choice.kind == SolidKind::CollisionModel) {
    const StringView name = GetName(), defName = def.Name();
    CORE_LOG(LOG_ERROR, "%.*s: No collision model for entity def '%.*s'. model '%s'", static_cast<int>(name.len),
             name.ptr, static_cast<int>(defName.len), defName.ptr, def.model ? NameTable::GetText(def.model) : "");
    return false;
  }
  SolidDesc desc;
  if (solid)
    desc = *solid;
  else
    desc.mass = def.mass;
  // The size comes from this entity's bounds even when `solid` brings the mass of another
  // definition.
  const SolidSize size = SolidFromBounds(choice.kind, m_localBoundsMin, m_localBoundsMax);
  return CreatePrimitiveBody(choice.kind, size, desc, physicsFlags, group) != nullptr;
}

RigidObject* BaseEntity::CreatePrimitiveBody(SolidKind kind, const SolidSize& size, const SolidDesc& desc,
                                             u32 physicsFlags, i32 group) {
  if (!s_bodyMaker) return nullptr;
  RigidObject* body = s_bodyMaker->MakePrimitiveBody(kind, size, desc, physicsFlags, group);
  if (!body) return nullptr;
  RigidObjectComponent* c = GetRigidObject();
  // The entity holds one main body at a time: ReleasePhysics has to run before another is made, or
  // the pointer to the first would be overwritten.
  CORE_CHECK(!c->mainBody);
  c->mainBody = body;
  body->owner = this;
  TeleportEntityBodies(this);
  // Told last, so the hook finds the body already owned and placed at the entity.
  if (s_obstacleBody) s_obstacleBody(*this, *body, (physicsFlags & ENTITY_PHYSICS_STATIC) != 0);
  return body;
}

void BaseEntity::ReleasePhysics() {
  // A release during the model's load still leaves the request, so the physics is made when the
  // load ends.
  if (EntityModelLoadComponent* load = FindEngineComponent<EntityModelLoadComponent>(this))
    load->state |= kModelLoadPhysicsRequested;
  // The contacts end while the bodies still exist; DestroyEntityBodies comes after.
  if (s_contacts) s_contacts->EndContacts(this);
  if (s_bodyMaker) DestroyEntityBodies(this, *s_bodyMaker);
}

void BaseEntity::ApplyPhysicsCorrection(f32 dt) {
  if (s_physicsCorrection) s_physicsCorrection(*this, dt);
}

void BaseEntity::FollowTransform(bool moved) {
  if (!HasComponent(RigidObjectComponent::s_typeId)) return;
  const RigidObjectComponent* c = GetRigidObject();
  const RigidObject* main = c->mainBody;
  // A ragdoll's root is a bone body: it follows its bone, not the entity.
  const bool mainIsBone = main && !c->boneBodies.Empty() && c->boneBodies[0].body == main;
  // The comparison with the body's own pose keeps an entity that has just taken its frame from the
  // body from pushing the same frame back. Bone bodies are handled below whether or not the main
  // body needed a change.
  if (main && !mainIsBone && !main->IsDestroyed() &&
      Physics::PosesDiffer(FromBullet(main->motionState.world), Pose{m_transform.position, m_transform.rotation})) {
    if (moved)
      SyncEntityBodies(this);
    else
      TeleportEntityBodies(this);
  }
  if (moved)
    SyncBoneBodies(this);
  else
    TeleportBoneBodies(this);
}

void BaseEntity::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (s_netHooks.write) s_netHooks.write(*this, context, stream);
}

bool BaseEntity::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  // Without a reader nothing is taken from the stream, which counts as success because false would
  // mean a lost stream.
  return s_netHooks.read ? s_netHooks.read(*this, context, stream) : true;
}

bool BaseEntity::SetReplicationChannel(i32 index, u32 value) {
  if (!m_replication.SetChannelValue(index, value)) return false;
  // Reached only after a real change, so setting the same value again does not notify the hook.
  if (m_networkId != kNoNetworkId && s_netHooks.channelsChanged) s_netHooks.channelsChanged(*this);
  return true;
}

u32 BaseEntity::ReplicationChannel(i32 index) const {
  const u32 i = static_cast<u32>(index);
  // The sign is tested along with the size, and a channel with nothing stored yet reads as 0, the
  // same as its starting mode.
  return index >= 0 && i < m_replication.channels.Size() ? m_replication.channels[i] : 0;
}
