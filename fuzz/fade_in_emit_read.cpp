// The client's read of the server's fade-in record ("EmitFadeInEffect", after the entity).
//
// Input: a byte whose bit 0 names a known entity (else one the client does not know), then the record
// (duration, mode, colour, the parameter's integer part and fraction). The read stays within the
// record; a fade it starts holds a mode of 0..2, a finite duration of 0 or more and a parameter below
// 65536; the world then takes a frame that may end it.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzEntities.h"
#include "FuzzSupport.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameRpc.h"
#include "Game/GameEntity/FadeInEffect.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Target {
  EntityWorld* world = nullptr;
  EngineEntity* entity = nullptr;
};

Target& Get() {
  static Target t = [] {
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    FadeInEffectComponentType::Register();
    Target made;
    made.world = new EntityWorld();
    made.world->Init(nullptr, nullptr);
    made.entity = fuzz::MakeEntity(made.world, BaseEntity::s_class, "fuzz_faded", true);
    return made;
  }();
  return t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Target& t = Get();
  if (size < 1) return 0;
  BitStream record(data + 1, static_cast<u32>(size - 1));
  RpcCall call;
  if (data[0] & 1) call.entities[0] = Game::MakeEntityReference(t.entity);
  call.rest = &record;
  FadeInEffect::HandleEmit(call);
  Require(record.readOffset <= record.bitsUsed);
  if (const FadeInEffectComponent* r = FadeInEffectComponentType::Get(t.entity)) {
    Require(r->mode <= FadeInEffectComponent::kFalling);
    Require(std::isfinite(r->duration) && r->duration >= 0.0f);
    Require(r->parameter >= 0.0f && r->parameter < 65536.0f);
  }
  g_FrameTimer.gameTime += 0.5;
  FadeInEffectSystem::Run(*t.world);
  return 0;
}
