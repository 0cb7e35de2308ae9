/*
 * Pairs entity worlds with their services in a small fixed table and points the `BaseEntity` and
 * blow effect hooks at the game layer. The spawn and fade hooks start from an entity's world and
 * look its services up anew on each call, so attaching and detaching take effect at once. A world
 * therefore needs its services attached before its entities spawn, or they get no children. The
 * hooks themselves are shared by all worlds.
 */
#include "Game/GameEntity/GameEntityServices.h"

#include "Core/Base/Assert.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/EntityActions.h"
#include "Game/GameEntity/CollisionReaction.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/EntityTransformRecord.h"
#include "Game/GameEntity/GameEntitySpawn.h"
#include "Game/GameEntity/SceneEntitiesLoader.h"

namespace {
// An entry with a null `world` is free. A world has at most one entry, because attaching again
// overwrites the one it has.
struct Attached {
  const EntityWorld* world = nullptr;
  GameEntityServices* services = nullptr;
};
Attached s_attached[kMaxGameEntityWorlds];

// `FadeOutPiece` hands its mode number to the list unchanged, so both sets of constants must stay
// equal.
static_assert(BlowEffects::kFadeDissolveDefault == AutoRemoveList::FadeDissolveDefault &&
              BlowEffects::kFadeDissolveBurnHeavy == AutoRemoveList::FadeDissolveBurnHeavy &&
              BlowEffects::kFadeDithering == AutoRemoveList::FadeDithering);
void FadeOutPiece(EngineEntity& piece, u32 mode, f32 seconds) {
  if (GameEntityServices* services = FindGameEntityServices(piece.World()))
    services->fades.Add(&piece, mode, seconds, -1.0f);
}

void OnSpawned(BaseEntity& entity, const XmlNode* element) {
  GameEntityServices* services = FindGameEntityServices(entity.World());
  // Without services the keys are still applied; only the children are left out.
  ApplyGameEntitySpawnKeys(entity, element, services ? &services->children : nullptr);
}

void OnSaved(const BaseEntity& entity, XmlNode& element) { SaveRelationshipAttribute(entity, element); }

void WritePlacement(BaseEntity& entity, const SnapshotContext&, BitStreamDelta& stream) {
  WriteEntityTransform(stream, entity);
}
bool ReadPlacement(BaseEntity& entity, const SnapshotContext& context, BitStreamDelta& stream) {
  return ReadEntityTransform(stream, entity, context);
}
}  // namespace

void AttachGameEntityServices(const EntityWorld* world, GameEntityServices* services) {
  CORE_CHECK(world != nullptr);
  Attached* free = nullptr;
  // The scan goes past a free entry, since detaching leaves holes: with entry 0 free and the world
  // in entry 1, stopping at 0 would list the world twice.
  for (Attached& a : s_attached) {
    if (a.world == world) {
      a.services = services;
      if (!services) a.world = nullptr;
      return;
    }
    if (!a.world && !free) free = &a;
  }
  if (!services) return;
  CORE_CHECK(free != nullptr);
  free->world = world;
  free->services = services;
}

GameEntityServices* FindGameEntityServices(const EntityWorld* world) {
  if (!world) return nullptr;
  for (const Attached& a : s_attached)
    if (a.world == world) return a.services;
  return nullptr;
}

void InstallGameEntityHooks() {
  BaseEntity::s_levelHooks.spawned = &OnSpawned;
  BaseEntity::s_levelHooks.saved = &OnSaved;
  BaseEntity::s_levelHooks.despawn = [](BaseEntity& entity) { EntityDespawn(entity, false); };
  BaseEntity::s_levelHooks.collided = &ReactToCollision;
  BaseEntity::s_netHooks.write = &WritePlacement;
  BaseEntity::s_netHooks.read = &ReadPlacement;
  BaseEntity::s_levelHooks.fadingCopy = &LeaveFadingCopy;
  PrecacheHandlerTable::Register(BaseEntity::s_class, &PrecacheGameEntity);
  // Blow effects play through the effects below and fade their pieces out on the world's list.
  BlowEffectServices blow = BlowEffects::Services();
  // Only these three members change; the rest go back as `Services()` returned them.
  blow.fadeOut = &FadeOutPiece;
  blow.hasActivity = &ModelHasActivity;
  blow.startActivity = &StartPieceActivity;
  BlowEffects::SetServices(blow);
  BlowEffects::SetPlayer(&BlowEffects::Play);
}
