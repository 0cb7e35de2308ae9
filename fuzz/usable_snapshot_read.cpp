// The client's reading of an entity's usable channel (a presence bit, then the usable record) into a
// replica. Input: a flags byte (bit 0: read against a baseline), a 16-bit baseline length b, b baseline
// bytes, then the channel. A failed read marks the stream failed and leaves the replica's record as it
// was (present or not, same texts and masks); a read that succeeds leaves a latched slot of -1 or 0..31
// and texts of at most 255 bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  static EngineEntity* replica = [] {
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    EngineEntity* e = fuzz::MakeEntity(world, BaseEntity::s_class, "fuzz_usable", true);
    return e;
  }();
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  const UsableComponent* before = UsableComponentType::Get(replica);
  const std::string title = before ? before->title.c_str() : "";
  const u32 mask = before ? before->enabledMask : 0;
  if (ReadUsableSnapshot(*replica, delta, 1000.0, 10.0)) {
    if (const UsableComponent* u = UsableComponentType::Get(replica)) {
      Require(u->exclusiveUser >= -1 && u->exclusiveUser < 32);
      Require(u->title.Length() <= 255 && u->message.Length() <= 255);
    }
  } else {
    Require(delta.failed);
    const UsableComponent* after = UsableComponentType::Get(replica);
    Require(after == before);
    if (after) Require(title == after->title.c_str() && mask == after->enabledMask);
  }
  return 0;
}
