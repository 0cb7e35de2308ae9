// A skill module's replication record and its four event notifications over peer bytes, on a client's
// copy of a skill without a car.
//
// Input: a selector byte. Bit 0 clear: the rest is the delta framing (flags, baseline length, baseline,
// record) of the battle channel's record, of a spell-casting module when bit 4 is set, of a deployer (and
// its deploy controller, whose slots never pass nine) when bit 5 is set. Bit 0 set: bits
// 1-3 are the notification number (0-7) and the rest its payload. A read never runs past its stream; a
// refused plain skill record leaves the weapon group as it was; a notification, whatever its payload,
// plays or is logged, never more. Bit 6 (with bit 0 clear): the record is an electric pole's state,
// whose state byte never passes 4.
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "FuzzSupport.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Skills/ElectricPole.h"
#include "Game/Modules/SpellSkill.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Skills {
  CarSkill* plain = nullptr;
  SpellSkill* spell = nullptr;
  DeployerSkill* deployer = nullptr;
};

Skills& Make() {
  static Skills skills = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd :
         {&BaseEntity::s_class, &AnimatedEntity::s_class, &CarPart::s_class, &CarSkill::s_class, &SpellSkill::s_class,
          &DeployerSkill::s_class})
      Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    Skills s;
    s.plain = static_cast<CarSkill*>(fuzz::MakeEntity(world, CarSkill::s_class, "fuzz_skill", true));
    s.spell = static_cast<SpellSkill*>(fuzz::MakeEntity(world, SpellSkill::s_class, "fuzz_spell_skill", true));
    s.deployer = static_cast<DeployerSkill*>(fuzz::MakeEntity(world, DeployerSkill::s_class, "fuzz_deployer", true));
    return s;
  }();
  return skills;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool deployer = (data[0] & 32) != 0;
  CarSkill* skill = deployer ? Make().deployer : (data[0] & 16) ? Make().spell : Make().plain;
  if (data[0] & 1) {
    BitStream payload(data + 1, static_cast<u32>(size - 1));
    skill->OnEntityNotification((data[0] >> 1) & 7u, payload);
    Require(payload.readOffset <= payload.bitsUsed);
    return 0;
  }
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data + 1, size - 1, &input)) return 0;
  fuzz::DeltaReader reader(input);
  SnapshotContext context;
  context.channel = 0;
  context.serverTime = 50.0;
  if (data[0] & 64) {
    static ElectricPoleComponent pole;
    pole.entity = Make().plain;
    pole.ReadNetState(context, reader.delta);
    Require(reader.in.readOffset <= input.recordLength * 8u);
    Require(pole.state <= ElectricPoleComponent::kDisabled && pole.previousState <= ElectricPoleComponent::kDisabled);
    return 0;
  }
  const u32 groupBefore = WeaponGroupComponent::GetGroup(skill);
  const bool ok = skill->ReadNetState(context, reader.delta) && !reader.delta.failed;
  Require(reader.in.readOffset <= input.recordLength * 8u);
  // A derived module's record fails after the skill's own part was taken (values read so far stay).
  if (!ok && !(data[0] & 48)) Require(WeaponGroupComponent::GetGroup(skill) == groupBefore);
  if (deployer) {
    const DeployerLogic& logic = Make().deployer->logic;
    Require(logic.slots.Size() <= DeployerLogic::kMaxSlots);
    Require(logic.slots.Size() == 0 || static_cast<u32>(logic.currentSlot) < logic.slots.Size());
  }
  return 0;
}
