/*
 * Supplies storage factories for two engine component kinds and typed access to their records.
 * InstallEngineKindRecords puts the factories into the kinds; the Find and GetOrAdd functions
 * check that this has happened before they look up or create a record.
 */
#include "Game/Entity/EngineKindRecords.h"

namespace {
ComponentStorage* MakeIKStorage(IAllocator*, EntityWorld*) {
  return new RecordComponentStorage<Game::IKComponent>(&IKComponentKind::s_typeId);
}
ComponentStorage* MakeJigglesStorage(IAllocator*, EntityWorld*) {
  return new RecordComponentStorage<Game::JigglesComponent>(&JigglesComponentKind::s_typeId);
}
}  // namespace

void InstallEngineKindRecords() {
  InstallComponentFactory(IKComponentKind::s_kind, &MakeIKStorage);
  InstallComponentFactory(JigglesComponentKind::s_kind, &MakeJigglesStorage);
}

// Compares the factory pointers themselves, so a kind holding some other factory counts as not
// installed. This matters because the accessors treat the stored records as the game's own types.
bool EngineKindRecordsInstalled() {
  return IKComponentKind::s_kind.factory == &MakeIKStorage &&
         JigglesComponentKind::s_kind.factory == &MakeJigglesStorage;
}

namespace Game {
IKComponent* FindIK(const EngineEntity* entity) {
  CORE_CHECK(EngineKindRecordsInstalled());
  return FindEngineComponent<IKComponent, IKComponentKind>(entity);
}
JigglesComponent* FindJiggles(const EngineEntity* entity) {
  CORE_CHECK(EngineKindRecordsInstalled());
  return FindEngineComponent<JigglesComponent, JigglesComponentKind>(entity);
}
IKComponent* GetOrAddIK(EngineEntity* entity) {
  CORE_CHECK(EngineKindRecordsInstalled());
  return CreateEngineComponent<IKComponent, IKComponentKind>(entity);
}
JigglesComponent* GetOrAddJiggles(EngineEntity* entity) {
  CORE_CHECK(EngineKindRecordsInstalled());
  return CreateEngineComponent<JigglesComponent, JigglesComponentKind>(entity);
}
}  // namespace Game
