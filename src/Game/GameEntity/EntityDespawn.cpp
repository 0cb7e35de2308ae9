/*
 * Takes an entity out of the level while a visual copy of it fades away in its place.
 * EntityDespawn first sends the call to the clients, where the handler runs the same function on
 * the replica. Each side then decides for itself whether to clone the entity with its children,
 * hands the clone to the fade list and hides the original, but only a non-replica is removed.
 * LeaveFadingCopy makes just the copy and leaves the entity alone.
 */
#include "Game/GameEntity/EntityDespawn.h"

#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameRpc.h"
#include "Game/GameEntity/EntityTransformRecord.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace {
// Running the full despawn on a replica does not echo the message, because SendEntityDespawn
// refuses replicas.
void OnDespawnCall(const RpcCall& call) { EntityDespawn(*static_cast<BaseEntity*>(call.target), call.bit); }

RpcHandlerCell s_despawnCell{&OnDespawnCall, 0};
GameRpcRegistration s_despawnCall("EntityDespawn", RpcSide::ToClient, "NB", "BaseEntity", &s_despawnCell);
}  // namespace

const EntityDef& PlainEntityDef() {
  // Built on the first call and shared by all clones, whose creation takes its address.
  static EntityDef def = [] {
    EntityDef d;
    d.classRecord = &BaseEntity::s_class;
    d.nameId = NameTable::Intern(StringView("BaseEntity"));
    return d;
  }();
  return def;
}

// The result is a plain BaseEntity whatever the source's class, so none of the source's own
// behaviour comes along. Null without a world, a container or a created entity.
BaseEntity* CloneVisual(BaseEntity& entity) {
  EntityWorld* world = entity.World();
  if (!world || !world->HasContainer()) return nullptr;
  EngineEntity* made =
      world->Container().CreateEntity(&PlainEntityDef(), BaseEntity::s_class, Guid(), 0, entity.m_layerMask, nullptr,
                                      Transform::Identity(), 0, nullptr, false);
  if (!made) return nullptr;
  BaseEntity* clone = static_cast<BaseEntity*>(made);
  if (entity.m_renderModel) {
    const u32 skin = entity.GetSkinName();
    clone->SetModelNow(entity.m_renderModel->name, skin ? SkinRequest{2, skin} : SkinRequest{});
    // Bones are copied by index, so both poses need the same count. Bone 0 keeps the clone's own
    // value: with 3 bones, 1 and 2 are copied.
    if (entity.m_pose && clone->m_pose && clone->m_pose->bones.Size() == entity.m_pose->bones.Size()) {
      for (u32 i = 1; i < entity.m_pose->bones.Size(); ++i) clone->m_pose->bones[i] = entity.m_pose->bones[i];
      clone->m_pose->changed = true;
    }
  }
  clone->SetTransform(entity.GetTransform());
  return clone;
}

// Null when nothing in the tree could be cloned. A child that is not a BaseEntity is skipped with
// everything below it.
BaseEntity* CloneVisualTree(BaseEntity& entity) {
  BaseEntity* clone = entity.m_renderModel ? CloneVisual(entity) : nullptr;
  for (EngineEntity* c = entity.FirstChild(); c; c = c->NextSibling()) {
    if (!c->IsA(BaseEntity::s_class)) continue;
    BaseEntity* childClone = CloneVisualTree(*static_cast<BaseEntity*>(c));
    if (!childClone) continue;
    // An entity without a model gets a clone only now, as a holder for the first child that
    // produced one.
    if (!clone) clone = CloneVisual(entity);
    if (!clone) {
      // Without a parent to hang on, the child's clone would stay behind in the level.
      childClone->Remove();
      continue;
    }
    // CloneVisual placed the child by its world transform; under the cloned parent it needs the
    // source's local one and the same bone.
    childClone->SetLocalTransform(c->GetLocalTransform());
    clone->AttachChild(childClone, c->ParentBone());
  }
  return clone;
}

namespace {
// The collision group of a despawned entity's falling copy.
constexpr i32 kFadingCopyGroup = 20;

// A copy of an entity whose main body the simulation moves goes on moving: a default box body from
// the entity's bounds, with its velocities.
void CarryOnMoving(const BaseEntity& entity, BaseEntity& copy) {
  EntityBodyState motion;
  // Without a body maker or a captured state the copy simply stays where it is.
  if (!BaseEntity::BodyMaker() || !CaptureBodyState(entity, motion)) return;
  // The bounds must be set before the body is created, since the box takes its size from them.
  copy.m_localBoundsMin = entity.m_localBoundsMin;
  copy.m_localBoundsMax = entity.m_localBoundsMax;
  if (!copy.CreateSolidBody(SolidKind::Box, ENTITY_PHYSICS_DYNAMIC, kFadingCopyGroup)) return;
  copy.SetLinearVelocity(motion.linearVelocity);
  copy.SetAngularVelocity(motion.angularVelocity);
}

f32 NearestViewSq(const GameEntityServices* services, const EngineEntity& entity) {
  // An unknown distance counts as very far, so it fails the nearness tests.
  return services && services->nearestViewDistanceSq ? services->nearestViewDistanceSq(entity.GetTransform().position)
                                                     : 1e30f;
}
}  // namespace

void LeaveFadingCopy(BaseEntity& entity) {
  GameEntityServices* services = FindGameEntityServices(entity.World());
  if (!services || !entity.m_renderModel) return;
  // Only an entity that is both invisible and far away leaves nothing; a visible one leaves a copy
  // at any distance.
  if (!entity.IsVisible() && NearestViewSq(services, entity) > kDespawnCopyDistanceSq) return;
  if (BaseEntity* copy = CloneVisual(entity)) services->fades.Add(copy, AutoRemoveList::FadeDissolveBurn, -1.0f, -1.0f);
}

bool SendEntityDespawn(BaseEntity& entity, bool burn) {
  GameEntityServices* services = FindGameEntityServices(entity.World());
  // Clients find the entity by its network id, so one without an id cannot be announced.
  if (!services || !services->sendToClients || entity.IsReplica() || entity.NetworkId() == kNoNetworkId) return false;
  BitStream message;
  message.WriteU8(kEntityRemoteCallMessage);
  message.WriteUInt32(s_despawnCall.node.hash);
  message.WriteUInt32(entity.NetworkId());
  message.WriteBool(burn);
  services->sendToClients(services->sendContext, message);
  return true;
}

void EntityDespawn(BaseEntity& entity, bool burn) {
  // Sent first, while the entity still has its network id and world.
  SendEntityDespawn(entity, burn);
  GameEntityServices* services = FindGameEntityServices(entity.World());
  const f32 nearest = NearestViewSq(services, entity);
  // An entity without a scene item has no visibility to go by and counts as drawn.
  const bool drawnOrNoItem = entity.m_sceneItem == kNoSceneItem || entity.IsVisible();
  // Near a view, a copy is made even of a hidden or already removed entity. Farther off, the
  // entity must still be present and count as drawn.
  if (services && (nearest <= kDespawnCopyDistanceSq || (!entity.IsRemoved() && drawnOrNoItem))) {
    if (BaseEntity* clone = CloneVisualTree(entity)) {
      CarryOnMoving(entity, *clone);
      services->fades.Add(clone, burn ? AutoRemoveList::FadeDissolveBurn : AutoRemoveList::FadeDithering, -1.0f, -1.0f);
    }
  }
  // Happens even when no copy was made, so a replica disappears at once although it is not removed
  // here.
  entity.SetHidden(true);
  if (!entity.IsReplica()) entity.Remove();
}
