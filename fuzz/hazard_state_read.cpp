// What a client reads of the level hazards: the jump pad's launch notification, the saw's group byte,
// a practice target's state byte and the practice range's activity progress.
//
// Input: a selector byte (its value modulo 4 picks the reader), then a flags byte (bit 0: read
// against a baseline), a 16-bit baseline length b, b baseline bytes and the record. A failed read
// changes nothing the copy held; a good one leaves values the copy can hold.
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
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/WorldEntities/JumpPad.h"
#include "Game/WorldEntities/PracticeRange.h"
#include "Game/WorldEntities/SawEntity.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Copies {
  JumpPad* pad = nullptr;
  SawEntity* saw = nullptr;
  PracticeRangeTarget* target = nullptr;
  PracticeRange* range = nullptr;
};

Copies& Make() {
  static Copies copies = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &AnimatedEntity::s_class, &JumpPad::s_class, &SawEntity::s_class,
                                &PracticeRange::s_class, &PracticeRangeTarget::s_class})
      Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    Copies c;
    c.pad = static_cast<JumpPad*>(fuzz::MakeEntity(world, JumpPad::s_class, "fuzz_pad", true));
    c.saw = static_cast<SawEntity*>(fuzz::MakeEntity(world, SawEntity::s_class, "fuzz_saw", true));
    c.target =
        static_cast<PracticeRangeTarget*>(fuzz::MakeEntity(world, PracticeRangeTarget::s_class, "fuzz_target", true));
    c.range = static_cast<PracticeRange*>(fuzz::MakeEntity(world, PracticeRange::s_class, "fuzz_range", true));
    return c;
  }();
  return copies;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0] % 4;
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data + 1, size - 1, &input)) return 0;
  Copies& c = Make();
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  const SnapshotContext context;

  switch (selector) {
    case 0: {
      u32 id = 0xDEADu;
      if (ReadJumpPadLaunch(reader.in, id)) {
        BitStream again;
        WriteJumpPadLaunch(again, id);
        BitStream back(again.data, again.BytesUsed());
        u32 same = 0;
        Require(ReadJumpPadLaunch(back, same) && same == id);
      } else {
        Require(id == 0xDEADu);
      }
      BitStream payload(input.record, input.recordLength);
      c.pad->OnEntityNotification(data[1], payload);
      break;
    }
    case 1: {
      const i32 group = c.saw->RelationshipGroup();
      const bool read = c.saw->ReadNetState(context, delta);
      Require(c.saw->RelationshipGroup() >= 0 && c.saw->RelationshipGroup() <= 64);
      if (!read) Require(c.saw->RelationshipGroup() == group);
      break;
    }
    case 2: {
      const i32 held = c.target->m_replicatedState;
      if (c.target->ReadNetState(context, delta)) {
        Require(c.target->m_replicatedState >= 0 && c.target->m_replicatedState <= 255);
        c.target->Think();
        Require(c.target->State() == c.target->m_replicatedState);
      } else {
        Require(delta.failed && c.target->m_replicatedState == held);
      }
      break;
    }
    default:
      if (!c.range->ReadNetState(context, delta)) Require(delta.failed);
      break;
  }
  return 0;
}
