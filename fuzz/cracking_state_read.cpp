// What a client reads of a cracking object: the object's killed flag and one flag per piece. Input: a
// flags byte (bit 0: read against a baseline), a 16-bit baseline length b, b baseline bytes and the
// record. A failed read marks the stream failed and changes no flag; a read record leaves the object
// hidden exactly when it is killed or whole.
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/CrackingEntity.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
// One description of three pieces without debris.
class ThreePieces final : public CrackingAssetService {
 public:
  Asset Acquire(u32 preset) override { return preset ? this : nullptr; }
  void Release(Asset) override {}
  Summary Describe(Asset) const override { return Summary{0, 0, 1.0f, 3.0f, 3}; }
  Piece PieceAt(Asset, u32 i) const override { return Piece{0, 1.0f, Vec3(static_cast<f32>(i), 0.0f, 0.0f)}; }
  u32 DebrisCount(Asset, i32) const override { return 0; }
  Debris DebrisAt(Asset, i32, u32) const override { return Debris{}; }
};

u32 Flags(const CrackingEntity& c) {
  u32 bits = c.IsKilled() ? 1u : 0u;
  for (u32 i = 0; i < c.PieceCount(); ++i)
    if (const EngineEntity* p = c.PieceAt(i); p && (p->m_stateFlags & ENTITY_DEAD)) bits |= 2u << i;
  return bits;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  static CrackingEntity* c = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &CrackingEntity::s_class}) Rtti::RegisterClass(cd);
    static ThreePieces assets;
    CrackingAssetService::Install(&assets);
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    auto* made = static_cast<CrackingEntity*>(fuzz::MakeEntity(world, CrackingEntity::s_class, "fuzz_cracking", true));
    made->SetAttribute("cracking", "fuzz_wall");
    return made;
  }();
  Require(c->PieceCount() == 3);
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  const u32 before = Flags(*c);
  if (!c->ReadNetState(SnapshotContext(), delta)) {
    Require(delta.failed && Flags(*c) == before);
    return 0;
  }
  const bool hidden = (c->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0;
  Require(hidden == (c->IsKilled() || c->IsIntact()));
  return 0;
}
