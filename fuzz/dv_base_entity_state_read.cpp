// The client's reading of a game base entity's replicated state into its copy. Input: a flags byte
// (bit 0: read against a baseline), a 16-bit baseline length b, b baseline bytes, then the record.
// A failed read marks the stream failed and keeps the masks and the relationship group; a read that
// succeeds leaves a group within 0..64, a mock speed within 0..5 and adventure texts within their
// 64 bytes.
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/AdventureComponent.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  static DvBaseEntity* copy = [] {
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&DvBaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    HudTypeDefTable* huds = new HudTypeDefTable();
    huds->Add(StringView("default"))->uiName = "default";
    HudTypeDefTable::Install(huds);
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    EngineEntity* e = fuzz::MakeEntity(world, DvBaseEntity::s_class, "fuzz_copy", true);
    return static_cast<DvBaseEntity*>(e);
  }();
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  const u32 hidden = copy->m_hiddenMask, hud = copy->m_hudMask, work = copy->m_workEffectMask;
  const i32 group = copy->RelationshipGroup();
  if (copy->ReadNetState(SnapshotContext(), delta)) {
    Require(copy->RelationshipGroup() >= 0 && copy->RelationshipGroup() <= 64);
    Require(copy->m_animatedMockSpeed >= 0.0f && copy->m_animatedMockSpeed <= 5.0f);
    if (const AdventureComponent* a = AdventureComponentType::Get(copy)) {
      for (const AdventureComponent::Text* t : {&a->storyTitle, &a->questTitle, &a->questShortTitle, &a->desc,
                                                &a->shortDesc, &a->textParam1, &a->textParam2})
        Require(t->Length() <= AdventureComponent::kTextCapacity);
      Require(a->def.Length() <= 64 && a->avatar.Length() <= 64 && a->storyIco.Length() <= 64);
      Require(a->rewardExp >= 0);
    }
  } else {
    Require(delta.failed);
    Require(copy->m_hiddenMask == hidden && copy->m_hudMask == hud && copy->m_workEffectMask == work);
    Require(copy->RelationshipGroup() == group);
  }
  return 0;
}
