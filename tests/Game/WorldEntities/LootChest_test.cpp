// The loot chest: hidden until the local player may use it, its HUD marker while shown, its removal at
// its time or once nobody may use it, and its record, which gives each client the use record only when
// its player may use the chest.
#include "Game/WorldEntities/LootChest.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Entity/DamageFixture.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/UsableObjects.h"

namespace Game_WorldEntities_LootChest_test {
namespace {

// Read by the hook installed in SetUp; a test picks the local player by assigning it, and -1
// matches no slot bit.
i32 s_localSlot = -1;
i32 LocalSlot() { return s_localSlot; }

class LootChestTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    Rtti::RegisterClass(&LootChestEntity::s_class);
    Gameplay().localPlayerSlot = &LocalSlot;
    // The static outlives a test, so a slot set by an earlier one is cleared here.
    s_localSlot = -1;
    chestDef.classRecord = &LootChestEntity::s_class;
    chestDef.nameId = NameTable::Intern(StringView("chest_def"));
  }
  void TearDown() override {
    // The editor flag is global and the first test leaves it on; without this reset, later chests
    // would spawn shown.
    EngineFlags::SetEditorMode(false);
    DamageFixture::TearDown();
  }
  // The replica flag is set only after creation, so the spawn runs without it and only later calls
  // such as Think and ReadNetState see it.
  LootChestEntity* Chest(bool replica = false, const XmlNode* node = nullptr) {
    auto* c = static_cast<LootChestEntity*>(world.Container().CreateEntity(
        &chestDef, LootChestEntity::s_class, Guid(), 0, 3, node, Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(c, nullptr);
    if (replica) c->m_stateFlags |= ENTITY_REPLICA;
    return c;
  }
  // Bit n of the mask stands for player slot n: 1u << 4 admits slot 4 alone. A second call on the
  // same chest reuses its record and replaces the mask.
  static UsableComponent* Usable(LootChestEntity* c, u32 mask) {
    UsableComponent* u = UsableComponentType::GetOrAdd(c);
    u->enabledMask = mask;
    return u;
  }
  static bool Hidden(const EngineEntity* e) { return (e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }
  static bool HasHud(const EngineEntity* e) { return HudComponentType::Get(e) != nullptr; }

  EntityDef chestDef;
};

TEST_F(LootChestTest, SpawnsHiddenWithItsRadarKindAndTheLootTableOfItsPlacement) {
  XmlDocument doc;
  const char text[] = "<l><e lootTable='chest_gold'/></l>";
  ASSERT_TRUE(doc.LoadBuffer(text, sizeof(text) - 1));
  XmlNode node = doc.DocumentElement().FirstChild();
  LootChestEntity* chest = Chest(false, &node);
  EXPECT_STREQ(chest->m_lootTableName.c_str(), "chest_gold");
  EXPECT_EQ(chest->GetPropertyTable()->base, &kBaseEntityActions);
  ASSERT_NE(RadarVisionComponent::Get(chest), nullptr);
  EXPECT_EQ(RadarVisionComponent::Get(chest)->visionType, LootChestEntity::kRadarKind);
  EXPECT_EQ(chest->RadarOwner(), chest->Handle());
  EXPECT_TRUE(Hidden(chest));
  EXPECT_FALSE(HasHud(chest));
  EXPECT_TRUE(chest->IsThinkEnabled());

  EngineFlags::SetEditorMode(true);
  // Editor mode has to be on before this spawn, since a chest is otherwise hidden from its
  // creation.
  LootChestEntity* placed = Chest();
  EXPECT_FALSE(Hidden(placed)) << "the level editor shows every chest";
  placed->Think();
  EXPECT_FALSE(Hidden(placed));
}

TEST_F(LootChestTest, ShownWithItsMarkerOnlyWhileTheLocalPlayerMayUseIt) {
  LootChestEntity* chest = Chest();
  s_localSlot = 4;
  chest->Think();
  EXPECT_TRUE(Hidden(chest)) << "no use record: nobody may use it";
  UsableComponent* u = Usable(chest, 1u << 4);
  chest->Think();
  EXPECT_FALSE(Hidden(chest));
  EXPECT_TRUE(HasHud(chest));
  // The record stays but now admits only slot 5, so local slot 4 loses both the chest and its
  // marker.
  u->enabledMask = 1u << 5;
  chest->Think();
  EXPECT_TRUE(Hidden(chest));
  EXPECT_FALSE(HasHud(chest));

  // A replica holds a use record only when its player may use the chest, so it shows whenever it has one.
  LootChestEntity* copy = Chest(true);
  // With no local slot and an empty mask, only the presence of the record can make the replica
  // show.
  s_localSlot = -1;
  Usable(copy, 0);
  copy->Think();
  EXPECT_FALSE(Hidden(copy));
}

TEST_F(LootChestTest, TheAuthorityRemovesItAtItsTimeOrWhenNobodyMayUseIt) {
  // The outcomes place the world time at 100 or later but before 130. An empty mask removes the
  // chest at 130.0 but not at 0.0, so the lack of users counts only once a removal time is set.
  const struct {
    f64 removalTime;
    bool hasUse;
    u32 mask;
    bool removed;
    const char* why;
  } cases[] = {
      {0.0, true, 0u, false, "no removal time: never by itself"},
      {130.0, true, 1u, false, "a time ahead and a user left"},
      {100.0, true, 1u, true, "its time has come"},
      {130.0, true, 0u, true, "a time ahead, but nobody may use it"},
      {130.0, false, 0u, false, "without a use record only its time counts"},
  };
  for (const auto& c : cases) {
    LootChestEntity* chest = Chest();
    if (c.hasUse) Usable(chest, c.mask);
    chest->m_removalTime = c.removalTime;
    chest->Think();
    EXPECT_EQ(chest->IsRemoved(), c.removed) << c.why;
  }
  // The time has passed and the mask is empty, so either reason would remove an authority's chest.
  LootChestEntity* copy = Chest(true);
  Usable(copy, 0);
  copy->m_removalTime = 50.0;
  copy->Think();
  EXPECT_FALSE(copy->IsRemoved()) << "a replica waits for the authority";
}

TEST_F(LootChestTest, EachClientGetsTheUseRecordOnlyWhenItsPlayerMayUseTheChest) {
  LootChestEntity* server = Chest();
  // Only slot 5 is admitted, so the writes below for slots 7 and 5 give the refused and the
  // granted record.
  Usable(server, 1u << 5)->title = "Open";
  RadarVisionComponent::Get(server)->visibleUntil = 0.0;

  // Writes the server chest as the client in the given slot would receive it. The bytes are copied
  // out because the streams end with the call.
  auto Write = [&](i32 slot) {
    BitStream bits, copy;
    BitStreamDelta out(nullptr, &copy, &bits, nullptr);
    SnapshotContext context;
    context.clientSlot = slot;
    server->WriteNetState(context, out);
    return std::vector<u8>(bits.data, bits.data + bits.BytesUsed());
  };
  // The radar record (kind 3 in 3 bits, not active), then the sticky flag 0.
  const std::vector<u8> refused = Write(7);
  // 0x60 is 0110 0000: the leading 011 is kind 3, and the zeros after it include the inactive mark
  // and the sticky flag.
  EXPECT_EQ(refused, (std::vector<u8>{0x60, 0x00}));
  const std::vector<u8> granted = Write(5);
  ASSERT_GT(granted.size(), refused.size());

  LootChestEntity* client = Chest(true);
  // Each call reads from the first bit through a new stream and passes on whether the chest
  // accepted the record.
  auto Read = [&](const std::vector<u8>& record) {
    BitStream in(const_cast<u8*>(record.data()), static_cast<u32>(record.size())), readCopy;
    BitStreamDelta delta(nullptr, &readCopy, nullptr, &in);
    return client->ReadNetState(SnapshotContext(), delta);
  };
  ASSERT_TRUE(Read(granted));
  ASSERT_NE(UsableComponentType::Get(client), nullptr);
  client->Think();
  EXPECT_FALSE(Hidden(client));
  ASSERT_TRUE(Read(refused));
  EXPECT_EQ(UsableComponentType::Get(client), nullptr) << "flag 0 takes the use record away";
  client->Think();
  EXPECT_TRUE(Hidden(client));

  // One byte is shorter than even the refused record, so the read runs out of data.
  const std::vector<u8> cut(granted.begin(), granted.begin() + 1);
  // The refused record took the use record away; it is put back so the failed read has something
  // to preserve.
  Usable(client, 1u);
  EXPECT_FALSE(Read(cut)) << "a record cut short";
  EXPECT_NE(UsableComponentType::Get(client), nullptr) << "what was held stays";
}

}  // namespace
}  // namespace Game_WorldEntities_LootChest_test
