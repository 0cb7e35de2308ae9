// The engine module's start-up registrations: its entity classes and its component kinds.
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityWorld.h"

#define DURN_DEFINE_COMPONENT(Name, perFrame)                                               \
  u32 Name::s_typeId = ComponentKind::kUnregistered;                                        \
  ComponentKind Name::s_kind = {ComponentKind::kUnregistered,                               \
                                0,                                                          \
                                perFrame,                                                   \
                                false,                                                      \
                                [](IAllocator*, EntityWorld*) -> ComponentStorage* {        \
                                  return new RecordComponentStorage<Name>(&Name::s_typeId); \
                                },                                                          \
                                &Name::s_typeId,                                            \
                                #Name};
DURN_ENGINE_COMPONENTS(DURN_DEFINE_COMPONENT)
#undef DURN_DEFINE_COMPONENT

// Every registration below is idempotent, so a second call changes nothing.
void RegisterEngineModule() {
  Rtti::RegisterClass(&EngineEntity::s_class);
  Rtti::RegisterClass(&EntityWorldSystem::s_class);
#define DURN_REGISTER_COMPONENT(Name, perFrame) ComponentKinds::Register(&Name::s_kind);
  DURN_ENGINE_COMPONENTS(DURN_REGISTER_COMPONENT)
#undef DURN_REGISTER_COMPONENT
}
