/*
 * Declares two reflected enums through static declaration objects, and starts and stops the
 * module's services. Stopping shuts down only the asset watcher, since the remote-call indexes are
 * rebuilt from scratch by the next start.
 */
#include "Game/Entity/GameModuleStartup.h"

#include "Core/Reflection/TypeRegistry.h"
#include "Game/Entity/AssetLoaderWatcher.h"
#include "Game/Entity/GameRpc.h"

namespace {
#define VALUE(name, value) \
  { name, nullptr, value, 0, {}, nullptr, 0 }
const EnumValueDecl kRelationshipKinds[] = {VALUE("friend", 0), VALUE("neutral", 1), VALUE("enemy", 2)};
const EnumValueDecl kFades[] = {VALUE("FadeDissolveDefault", 0),   VALUE("FadeDissolveBurn", 1),
                                VALUE("FadeDissolveBurnWheel", 2), VALUE("FadeDissolveBurnHeavy", 3),
                                VALUE("FadeDissolveShell", 4),     VALUE("FadeDissolveBurnWeapon", 5),
                                VALUE("FadeDithering", 6),         VALUE("FadeNum", 7)};
#undef VALUE
// The second argument matches the size of the underlying type declared below: 1 for uint8_t here,
// 4 for int32_t in the next key.
constexpr TypeKey kRelationshipKindKey = TypeKey::Make("Game::ERelationshipKind", 1);
constexpr TypeKey kFadeKey = TypeKey::Make("Game::AutoRemoveList::EFade", 4);

TypeInfo* DeclareRelationshipKind(TypeRegistry& registry) {
  return registry.DeclareEnum(kRelationshipKindKey, kRelationshipKinds, 3, registry.FindOrCreate("uint8_t", 1));
}
TypeDeclaration s_relationshipKind(&DeclareRelationshipKind, kRelationshipKindKey);

TypeInfo* DeclareFade(TypeRegistry& registry) {
  // The count 8 is written by hand and includes the closing FadeNum entry, so a new fade changes
  // both.
  return registry.DeclareEnum(kFadeKey, kFades, 8, registry.FindOrCreate("int32_t", 4));
}
TypeDeclaration s_fade(&DeclareFade, kFadeKey);
}  // namespace

// Until the indexes are built, every lookup by hash fails and received calls are reported as
// unknown.
void StartGameModule() {
  GameRpcManager::BuildIndexes();
  AssetLoaderWatcher::Start();
}

void StopGameModule() { AssetLoaderWatcher::Shutdown(); }
