// A projectile shield's snapshot record over peer bytes, on a client's copy of a sphere shield.
//
// Input: the delta framing (flags, baseline length, baseline, record). A read never runs past its
// stream; whatever the bytes, the scale stays finite within (0, 1000] or unset, the owner is a slot
// 0..31 or none, and the health is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "FuzzSupport.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
ProjectileShield* Make() {
  static ProjectileShield* shield = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &ProjectileShield::s_class}) Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    EntityWorld* entities = new EntityWorld();
    entities->Init(nullptr, nullptr);
    return static_cast<ProjectileShield*>(fuzz::MakeEntity(entities, ProjectileShield::s_class, "fuzz_shield", true));
  }();
  return shield;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  ProjectileShield* shield = Make();
  fuzz::DeltaReader reader(input);
  SnapshotContext context;
  shield->ReadNetState(context, reader.delta);
  Require(reader.in.readOffset <= input.recordLength * 8u);
  const f32 scale = shield->ShapeScale();
  Require(std::isfinite(scale) && scale >= 0.0f && scale <= kShieldMaxScale);
  const i32 player = GetEntityPlayerIndex(shield);
  Require(player >= -1 && player < 32);
  Require(std::isfinite(HealthComponent::GetHealth(shield)));
  return 0;
}
