/*
 * Runs each fade from a record that stores an absolute end time, so progress is worked out from
 * the time left and not added up per frame. Start fills the record and writes progress 0, Run
 * writes the later values, and removing the record leads through Cleanup to Stop. StartNetworked
 * also sends the fade, and HandleEmit reads the fields back in the order WriteEmit wrote them,
 * then ends in the same Start. The material-effect flag on the scene item is shared with other
 * overrides, so Apply and Stop check who holds it before they write.
 */
#include "Game/GameEntity/FadeInEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/GameEntity/EntityMeshItems.h"
#include "Game/GameEntity/LevelContentDeclarations.h"

// Run returns early while this still holds kUnregistered.
u32 FadeInEffectComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind FadeInEffectComponent::s_kind = FadeInEffectComponentType::Describe("FadeInEffectComponent");

DURN_RTTI_CLASS(FadeInEffectSystem, EntityWorldSystem);

namespace FadeInEffect {
void (*s_ownFade)(EngineEntity& entity, f32 progress) = nullptr;

void OwnFade(EngineEntity& entity, f32 progress) {
  if (s_ownFade)
    s_ownFade(entity, progress);
  else
    entity.SetOpacity(progress);
}
}

namespace {
// The material-effect flag's value this effect owns; an item holding another override is left alone.
constexpr u32 kFadeInOwner = 2;
// WriteItemFloats gets a bare pointer, so slot and array must agree: Apply passes one float for
// this slot and four for the next.
constexpr SceneItemDataSlot kFadeValue{1, 3, 1};
constexpr SceneItemDataSlot kFadeColourAndParameter{2, 0, 4};

}  // namespace

// Part 3 with fraction 0.25 gives 3.25. At part 65535 neighbouring floats lie 1/256 apart, so
// adding 0.999999 rounds to 65536 and the last line brings it back to 65535.99609375.
f32 FadeInEffect::PackParameter(u16 integerPart, f32 fraction) {
  const f32 base = static_cast<f32>(integerPart);
  const f32 packed = std::min(std::max(fraction, 0.0f), kMaxFraction) + base;
  // Large integer parts leave a float too few fraction bits: the sum may round up to the next
  // integer, which would read back as another integer part. It stays just below it.
  return std::min(packed, std::nextafter(base + 1.0f, base));
}

// Stop dereferences the entity, so a record that has none is passed over.
void FadeInEffectComponent::Cleanup() {
  if (entity) FadeInEffect::Stop(*this);
}

void FadeInEffect::Start(EngineEntity& entity, f32 duration, u8 mode, const Vec3& colour, u16 integerPart,
                         f32 fraction) {
  CORE_CHECK(mode <= FadeInEffectComponent::kFalling);
  // A record already there is reused, so every field below has to be set again; a value left out
  // would carry over from the earlier fade.
  FadeInEffectComponent* record = FadeInEffectComponentType::GetOrAdd(&entity);
  record->colour = colour;
  record->duration = std::max(duration, 0.0f);
  record->parameter = PackParameter(integerPart, fraction);
  record->mode = mode;
  // A fade of 2 s started at 100 ends at 102. With duration 0 the end equals the current time, and
  // the next Run finds it finished.
  record->endTime = g_FrameTimer.gameTime + record->duration;
  Apply(*record, 0.0f);
}

void FadeInEffect::Apply(const FadeInEffectComponent& record, f32 progress) {
  EngineEntity& entity = *record.entity;
  if (record.mode == FadeInEffectComponent::kOwnFade) {
    OwnFade(entity, progress);
    return;
  }
  // An entity without meshes is no error: the record keeps running and each later step tries
  // again, so meshes that turn up during the fade are picked up.
  MeshContainer* items = MeshesOf(entity);
  if (!items) return;
  const SceneItemHandle item = entity.m_sceneItem;
  // The flag works as a claim. 0 means free and is taken here, and kFadeInOwner means an earlier
  // step took it. While another value stands the step writes nothing, but a later step can still
  // claim the item once the flag is back at 0.
  const u32 owner = items->ItemFlag(item, kSceneItemMaterialEffectFlag);
  if (owner == 0) {
    items->SetItemFlag(item, kSceneItemMaterialEffectFlag, kFadeInOwner);
  } else if (owner != kFadeInOwner) {
    return;
  }
  // At progress 0.25 a rising fade writes 0.25 and a falling one 0.75.
  const f32 value = record.mode == FadeInEffectComponent::kRising ? progress : 1.0f - progress;
  WriteItemFloats(*items, item, kFadeValue, &value);
  const f32 row[4] = {record.colour.x, record.colour.y, record.colour.z, record.parameter};
  WriteItemFloats(*items, item, kFadeColourAndParameter, row);
}

void FadeInEffect::Stop(const FadeInEffectComponent& record) {
  EngineEntity& entity = *record.entity;
  if (record.mode == FadeInEffectComponent::kOwnFade) {
    // A record can be removed before its time is up, so the own fade is brought to its end value
    // here and the entity is not left half faded.
    OwnFade(entity, 1.0f);
    return;
  }
  MeshContainer* items = MeshesOf(entity);
  // The flag is cleared only while this effect holds it; otherwise another effect's override would
  // be switched off.
  if (items && items->ItemFlag(entity.m_sceneItem, kSceneItemMaterialEffectFlag) == kFadeInOwner)
    items->SetItemFlag(entity.m_sceneItem, kSceneItemMaterialEffectFlag, 0);
}

namespace {
FadeInEffect::Network s_network;
constexpr u8 kNamedCallMessage = 164;
}  // namespace

void FadeInEffect::InstallNetwork(const Network& network) { s_network = network; }

// The field order is a contract with HandleEmit. Changing a field or its width means changing the
// reads and the bit counts there too.
void FadeInEffect::WriteEmit(BitStream& m, u32 networkId, f32 duration, u8 mode, const Vec3& colour,
                             u16 integerPart, f32 fraction) {
  m.WriteU8(kNamedCallMessage);
  m.WriteUInt32(GameRpcManager::RpcHash(StringView(LevelContentCallName(LevelContentCall::EmitFadeInEffect))));
  m.WriteCompactIndex(static_cast<i32>(networkId));
  m.WriteFloat(duration);
  m.WriteVarUInt32(mode);
  m.WriteVec3(colour);
  m.WriteU16(integerPart);
  m.WriteFloat(fraction);
}

void FadeInEffect::StartNetworked(EngineEntity& entity, f32 duration, u8 mode, const Vec3& colour, u16 integerPart,
                                  f32 fraction) {
  const u32 id = entity.NetworkId();
  // Both function pointers are tested before the call, since a default Network holds nulls. If any
  // condition fails, the fade still starts locally.
  if (id != kNoNetworkId && s_network.serverSends && s_network.toClients && s_network.serverSends()) {
    BitStream m;
    WriteEmit(m, id, duration, mode, colour, integerPart, fraction);
    s_network.toClients(m);
  }
  Start(entity, duration, mode, colour, integerPart, fraction);
}

void FadeInEffect::HandleEmit(const RpcCall& call) {
  BitStream* in = call.rest;
  CORE_CHECK(in != nullptr);
  // duration 32, mode at least 9, colour 96, integer part 16, fraction 32
  constexpr u32 kAfterMode = 96 + 16 + 32;
  // The smallest record is 32 + 9 + 144 = 185 bits. The mode has a variable length, so a longer
  // one can use up bits counted for the later fields; that is why the rest is measured again after
  // it.
  if (in->BitsLeftToRead() < 32 + 9 + kAfterMode) {
    CORE_LOG(LOG_ERROR, "EmitFadeInEffect: the record is short (%u bits)", in->BitsLeftToRead());
    return;
  }
  const f32 duration = in->ReadFloat();
  const u32 mode = in->ReadVarUInt32();
  if (in->BitsLeftToRead() < kAfterMode) {
    CORE_LOG(LOG_ERROR, "EmitFadeInEffect: the record is short after its mode");
    return;
  }
  const Vec3 colour = in->ReadVec3();
  const u16 integerPart = in->ReadU16Value();
  const f32 fraction = in->ReadFloat();
  // The test is made on the full 32-bit value, before the cast to u8: 256 would otherwise turn
  // into 0 and pass as a mode. It also keeps Start's check from firing on received data.
  if (mode > FadeInEffectComponent::kFalling) {
    CORE_LOG(LOG_ERROR, "EmitFadeInEffect: mode %u is not a fade mode", mode);
    return;
  }
  // An infinite duration, for example, would put endTime out of reach and the record would never
  // finish.
  if (!std::isfinite(duration) || !std::isfinite(colour.x) || !std::isfinite(colour.y) || !std::isfinite(colour.z) ||
      !std::isfinite(fraction)) {
    CORE_LOG(LOG_ERROR, "EmitFadeInEffect: a value is not finite");
    return;
  }
  EngineEntity* entity = Game::ResolveEntityReference(call.entities[0]);
  // Start uses the result of GetOrAdd without a test, so an entity with no storage for this
  // component has to be turned away here.
  if (!entity || !FadeInEffectComponentType::StorageOf(entity)) return;
  Start(*entity, duration, static_cast<u8>(mode), colour, integerPart, fraction);
}

void FadeInEffect::RegisterHandler() { LevelContentCallCell(LevelContentCall::EmitFadeInEffect).handler = &HandleEmit; }

FadeInEffectSystem::FadeInEffectSystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 1, 0});
}

void FadeInEffectSystem::Update(const WorldSystemContext&) {
  if (m_world) Run(*m_world);
}

void FadeInEffectSystem::Run(EntityWorld& world) {
  if (FadeInEffectComponent::s_typeId == ComponentKind::kUnregistered) return;
  auto* storage = static_cast<FadeInEffectComponentType::Storage*>(world.Storage(FadeInEffectComponent::s_typeId));
  if (!storage) return;
  const f64 now = g_FrameTimer.gameTime;
  // Finished entities are gathered first and removed after the loop, because removing a record
  // while walking the storage would disturb the iteration.
  InlineVector<EntityHandle, 16> finished;
  for (const FadeInEffectComponent& r : storage->Records()) {
    if (r.endTime > now) {
      // With a duration of 2 s and 0.5 s left the progress is 1 - 0.25 = 0.75. The test on
      // duration keeps a zero out of the division.
      if (r.duration > 0.0f)
        FadeInEffect::Apply(r, 1.0f - static_cast<f32>(std::max(r.endTime - now, 0.0) / r.duration));
    } else {
      // No final progress 1 is applied here; the removal below ends the fade through Stop.
      finished.PushBack(r.entity->Handle());
    }
  }
  // Each removal may run an installed fade operation, so handles are kept instead of pointers, and
  // an entity that is gone by then is skipped.
  for (EntityHandle h : finished)
    if (EngineEntity* e = EntityIdTable::Get(h)) storage->Remove(e);
}

// The parts depend on each other: the kind gives the records their storage, the system advances
// and ends them, and the handler cell leads received calls to HandleEmit.
void RegisterFadeInEffect() {
  FadeInEffectComponentType::Register();
  Rtti::RegisterClass(&FadeInEffectSystem::s_class);
  AddGameWorldSystemClass(&FadeInEffectSystem::s_class, GameWorldSystemPlace::FadeInEffect);
  FadeInEffect::RegisterHandler();
}
