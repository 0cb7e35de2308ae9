// The part component kinds' stores in a world: form, pool name, page and alignment, chunk, and the
// update and network marks of each kind.
#include <string>

#include "CarTestSupport.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/LegsAnimationController.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/Car/PartsRenderingComponent.h"
#include "Game/Car/PerkExplodeComponent.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Game/Car/TrackAnimComponent.h"
#include "Game/Car/CarPartCoverComponent.h"
#include "Game/CarParts/Garage/RankedEventSkins.h"

namespace Game_Car_CarPartStores_test {
namespace carpartstores_test {

using car_test::CarFixture;

// Compares how each part component kind is registered and stored in a live world with a table of
// expected values. A row holds one kind's expectations, and the templated check takes the kind's
// storage and component types from its type class, then reads the static kind record and the
// world's storage against the row. The single test starts the yard, fetches the main world and
// runs the check once per kind.
struct Row {
  const char* name;
  bool pooled;
  u64 block;  // pooled kinds only
  u64 alignment;
  u32 chunk;
  bool update;
  bool net;
};

class CarPartStores : public CarFixture {};

// T is recovered from the return type of the storage's Find; the call stands inside decltype, so
// it never runs.
template <class Type>
void Check(const Row& row, EntityWorld* world) {
  using Storage = typename Type::Storage;
  using T = std::remove_pointer_t<decltype(std::declval<Storage&>().Find(nullptr))>;
  SCOPED_TRACE(row.name);
  const ComponentKind& kind = T::s_kind;
  EXPECT_STREQ(kind.name, row.name);
  EXPECT_EQ(kind.updatedEachFrame, row.update);
  EXPECT_EQ(kind.inSecondList, row.net);
  // The cast is unchecked, so s_typeId and Type::Storage must belong to the same kind. A null
  // result stays null and ends this check at the assertion.
  auto* storage = static_cast<Storage*>(world->Storage(T::s_typeId));
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->GrowthChunk(), row.chunk);
  // A lower bound only: the map may hold more than one growth chunk.
  EXPECT_GE(storage->MapCapacity(), row.chunk);
  // The branch is chosen at compile time, so a storage without a pool need not offer Pool().
  if constexpr (Storage::kPooled) {
    ASSERT_TRUE(row.pooled);
    EXPECT_EQ(std::string(storage->Pool().Name()), std::string("EntityComponent/") + row.name);
    EXPECT_EQ(storage->Pool().BlockSize(), row.block);
    EXPECT_EQ(storage->Pool().Alignment(), row.alignment);
  } else {
    EXPECT_FALSE(row.pooled);
  }
}

// A fatal assertion inside Check returns from that call alone, so later rows still run.
TEST_F(CarPartStores, RowsOfThePartKinds) {
  StartYard();
  EntityWorld* world = GameLogic::MainWorld();
  ASSERT_NE(world, nullptr);
  Check<WeldGraphComponentType>({"WeldGraphComponent", true, 64 * 1024, 8, 2048, false, false}, world);
  Check<RankedEventSkinComponentType>({"RankedEventSkinComponent", true, 16 * 1024, 8, 32, false, false}, world);
  // With pooled false, the two zeros are placeholders that are never compared.
  Check<SubEntitiesComponentType>({"SubEntitiesComponent", false, 0, 0, 64, false, false}, world);
  Check<PerkComponentType>({"PerkComponent", true, 128 * 1024, 8, 64, false, true}, world);
  Check<LegsAnimationControllerComponentType>(
      {"LegsAnimationControllerComponent", true, 64 * 1024, 16, 8, false, false}, world);
  Check<TrackAnimComponentType>({"TrackAnimComponent", false, 0, 0, 16, true, false}, world);
  Check<PartsRenderingComponentType>({"PartsRenderingComponent", true, 16 * 1024, 8, 512, false, false}, world);
  Check<CarPartCoverComponentType>({"CarPartCoverComponent", true, 32 * 1024, 8, 512, false, false}, world);
  Check<PartsEffectsLogicComponentType>(
      {"PartsEffectsLogicComponent", true, 128 * 1024, 16, 128, true, false}, world);
  Check<PerkExplodeComponentType>({"PerkExplodeComponent", false, 0, 0, 64, false, false}, world);
  Check<MultiPartComponentType>({"MultiPartComponent", false, 0, 0, 32, true, true}, world);
}

}  // namespace carpartstores_test
}  // namespace Game_Car_CarPartStores_test
