// An item reference in the replicated delta form: the flag byte and compact id against the item and
// perk tables, the refusals of a peer's bad flags or a cut record, and the item of a car part (set-up
// channel) and of a car (battle channel) reaching a client's copy, staying put when the channel is refused.
#include "Game/CarParts/Hooks/ItemRefDelta.h"

#include <gtest/gtest.h>

#include <vector>

#include "GameShared/FakeGameDefinitions.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartNetState.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_CarParts_Hooks_ItemRefDelta_test {
namespace {

DamageItems::ItemRef Item(const char* name, const char* perk = nullptr, u64 time = 0, bool absolute = false) {
  DamageItems::ItemRef r;
  r.name = name ? NameTable::Intern(StringView(name)) : 0;
  r.qualifier = perk ? NameTable::Intern(StringView(perk)) : 0;
  r.value = time;
  r.flag = absolute;
  return r;
}

struct Wire {
  std::vector<u8> bytes;
  u32 bits = 0;
};

Wire WriteItem(const DamageItems::ItemRef& item) {
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  ItemRefDelta::Write(item, w);
  return Wire{std::vector<u8>(out.data, out.data + out.BytesUsed()), out.bitsUsed};
}

class ItemRefDeltaTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_defs.AddItem("Plate");
    m_defs.AddItem("Gun");
    // Any table serves as a perk entry: only the perks' names and positions matter here, so the table
    // starts empty whatever an earlier start-up loaded into it.
    PerkDefTable::Get().Clear();
    ASSERT_NE(PerkDefTable::Get().Add(&DefTable("Decor"), "Swift"), nullptr);
    ASSERT_NE(PerkDefTable::Get().Add(&DefTable("Decor"), "Gold"), nullptr);
  }
  void TearDown() override {
    PerkDefTable::Get().Clear();
    ItemRefDelta::RemoveItemBlocks();
    CarPartNetBlocks() = CarPartNetBlockHooks();
    CarFixture::TearDown();
  }
  settingstest::FakeGameDefinitions m_defs;
};

TEST_F(ItemRefDeltaTest, FlagsAndCompactIdFollowTheTables) {
  struct Case {
    DamageItems::ItemRef item;
    u8 flags;
    u32 id;  // low half item index + 1, high half perk index + 1
    DamageItems::ItemRef back;
  };
  const Case cases[] = {
      {Item(nullptr), 0, 0, Item(nullptr)},
      {Item("Gun"), 1, 2, Item("Gun")},
      {Item("Gun", "Gold"), 1, 2 | (2u << 16), Item("Gun", "Gold")},
      {Item("Plate", "Swift", 60), 5, 1 | (1u << 16), Item("Plate", "Swift", 60)},
      {Item("Gun", nullptr, 1700000000000ull, true), 13, 2, Item("Gun", nullptr, 1700000000000ull, true)},
      // A perk the table lacks travels as no perk; an item the table lacks travels as none at all.
      {Item("Gun", "Unknown", 5), 5, 2, Item("Gun", nullptr, 5)},
      {Item("Unknown", "Gold", 5), 0, 0, Item(nullptr)},
      // A time of 0 is no time, whatever the absolute flag.
      {Item("Gun", nullptr, 0, true), 1, 2, Item("Gun")},
  };
  for (const Case& c : cases) {
    const char* name = c.item.name ? NameTable::GetText(c.item.name) : "(none)";
    u32 id = 0;
    EXPECT_EQ(ItemRefDelta::CompactId(c.item, &id), c.flags != 0) << name;
    EXPECT_EQ(id, c.id) << name;
    const Wire wire = WriteItem(c.item);
    BitStream expected, copy;
    BitStreamDelta e(nullptr, &copy, &expected, nullptr);
    e.WriteU8Sticky(c.flags);
    if (c.flags & 1) e.WriteUInt32(c.id);
    if (c.flags & 4) e.WriteDelta64(c.item.value);
    ASSERT_EQ(wire.bits, expected.bitsUsed) << name;
    EXPECT_EQ(wire.bytes, std::vector<u8>(expected.data, expected.data + expected.BytesUsed())) << name;
    BitStream in(wire.bytes.data(), static_cast<u32>(wire.bytes.size())), copy2;
    in.bitsUsed = wire.bits;
    BitStreamDelta r(nullptr, &copy2, nullptr, &in);
    DamageItems::ItemRef got = Item("Plate");
    ASSERT_TRUE(ItemRefDelta::Read(got, r)) << name;
    EXPECT_TRUE(got == c.back) << name;
  }
}

TEST_F(ItemRefDeltaTest, APeersBadFlagsOrCutRecordIsRefusedAndIndicesPastTheTablesNameNothing) {
  auto read = [](const BitStream& src, DamageItems::ItemRef& out) {
    BitStream in(src.data, src.BytesUsed()), copy;
    in.bitsUsed = src.bitsUsed;
    BitStreamDelta r(nullptr, &copy, nullptr, &in);
    const bool ok = ItemRefDelta::Read(out, r);
    EXPECT_EQ(ok, !r.failed);
    return ok;
  };
  for (u8 flags : {2, 3, 4, 8, 9, 0xFF}) {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    w.WriteU8Sticky(flags);
    w.WriteUInt32(2);
    w.WriteDelta64(7);
    DamageItems::ItemRef got = Item("Plate");
    EXPECT_FALSE(read(out, got)) << int(flags);
    EXPECT_TRUE(got == Item("Plate")) << int(flags);
  }
  {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    w.WriteU8Sticky(5);
    w.WriteUInt32(2);  // the time is missing
    DamageItems::ItemRef got = Item("Plate");
    EXPECT_FALSE(read(out, got));
    EXPECT_TRUE(got == Item("Plate"));
  }
  struct Case {
    u32 id;
    DamageItems::ItemRef back;
  };
  for (const Case& c : {Case{3, Item(nullptr)}, Case{0xFFFF, Item(nullptr)}, Case{2 | (3u << 16), Item("Gun")},
                        Case{1 | (0xFFFFu << 16), Item("Plate")}, Case{3 | (1u << 16), Item(nullptr)}}) {
    DamageItems::ItemRef none;
    EXPECT_FALSE(ItemRefDelta::FromCompactId(c.id, none)) << c.id;
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    w.WriteU8Sticky(5);
    w.WriteUInt32(c.id);
    w.WriteDelta64(9);
    DamageItems::ItemRef got = Item("Plate", "Gold");
    ASSERT_TRUE(read(out, got)) << c.id;
    EXPECT_EQ(got.name, c.back.name) << c.id;
    EXPECT_EQ(got.qualifier, 0u) << c.id;
    EXPECT_EQ(got.value, c.back.name ? 9u : 0u) << c.id;  // a time only with a name
  }
}

// Through the program's own block: a part's item reaches the client's copy on channel 1; a channel
// refused after the item block leaves the copy's item as it was.
TEST_F(ItemRefDeltaTest, APartsItemReachesTheClientsCopyOnlyWithTheWholeChannel) {
  ItemRefDelta::InstallItemBlocks();
  CarPart* server = AsCarPart(Make("Decor", At(Vec3(0, 3, 0)), nullptr));
  CarPart* client = AsCarPart(Make("Decor", At(Vec3(4, 3, 0)), nullptr));
  ASSERT_TRUE(server && client);
  SetEntityKepItem(server, Item("Gun", "Gold", 60));
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  SnapshotContext context;
  context.channel = 1;
  server->WriteNetState(context, w);
  auto read = [&](u32 bits) {
    BitStream in(out.data, out.BytesUsed()), copy2;
    in.bitsUsed = bits;
    BitStreamDelta r(nullptr, &copy2, nullptr, &in);
    return client->ReadNetState(context, r) && !r.failed;
  };
  const DamageItems::ItemRef held = GetEntityKepItem(client);
  ASSERT_FALSE(held == GetEntityKepItem(server));
  EXPECT_FALSE(read(out.bitsUsed - 1));
  EXPECT_TRUE(GetEntityKepItem(client) == held) << "a refused channel keeps the copy's item";
  ASSERT_TRUE(read(out.bitsUsed));
  EXPECT_TRUE(GetEntityKepItem(client) == Item("Gun", "Gold", 60));
  // Without the item block installed on both ends, channel 1 carries no item.
  ItemRefDelta::RemoveItemBlocks();
  EXPECT_EQ(CarPartNetBlocks().writeItem, nullptr);
  EXPECT_EQ(CarPartNetBlocks().readItem, nullptr);
}

// A car's item travels on its battle channel and reaches the client's copy only with the whole record;
// a new item drops the copy's body (rebuilt from the placement), an unchanged one keeps it.
TEST_F(ItemRefDeltaTest, ACarsItemReachesTheClientsCopyOnlyWithTheWholeRecord) {
  ItemRefDelta::InstallItemBlocks();
  Car* server = MakeCar(Vec3(0, 1, 0));
  Car* client = MakeCar(Vec3(20, 1, 0));
  ASSERT_TRUE(server && client);
  ASSERT_NE(client->m_vehicle, nullptr);
  SetEntityKepItem(server, Item("Plate", "Swift", 1700000000000ull, true));
  auto send = [&](bool cut) {
    BitStream out, copy, readCopy;
    SnapshotContext w;
    w.channel = 0;
    BitStreamDelta wd(nullptr, &copy, &out, nullptr);
    server->WriteNetState(w, wd);
    BitStream in(out.data, out.BytesUsed());
    if (cut) in.bitsUsed = out.bitsUsed - 1;
    BitStreamDelta rd(nullptr, &readCopy, nullptr, &in);
    return client->ReadNetState(w, rd) && !rd.failed;
  };
  EXPECT_FALSE(send(true));
  EXPECT_TRUE(GetEntityKepItem(client).Empty()) << "a refused record keeps the copy's item";
  EXPECT_NE(client->m_vehicle, nullptr);
  ASSERT_TRUE(send(false));
  EXPECT_TRUE(GetEntityKepItem(client) == Item("Plate", "Swift", 1700000000000ull, true));
  EXPECT_TRUE(client->m_stateChanged);
  client->m_stateChanged = false;
  ASSERT_TRUE(send(false));
  EXPECT_TRUE(GetEntityKepItem(client) == Item("Plate", "Swift", 1700000000000ull, true));
  EXPECT_FALSE(client->m_stateChanged) << "the same item again is no change";
  ItemRefDelta::RemoveItemBlocks();
  EXPECT_EQ(CarNetBlocks().writeItem, nullptr);
  EXPECT_EQ(CarNetBlocks().readItem, nullptr);
}

}  // namespace
}  // namespace Game_CarParts_Hooks_ItemRefDelta_test
