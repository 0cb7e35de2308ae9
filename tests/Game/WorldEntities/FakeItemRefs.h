// The item form of the world-entity tests and fuzz targets, standing in for the game data
// definitions' one.
#pragma once
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/WorldEntities/Services/ItemRefServices.h"

// A presence byte, then the 32-bit name id; the text is "item:" and the id, not the name: a peer
// may send any id, and the name table does not check ids.
struct FakeItemRefs final : ItemRefServices {
  void ToString(const DamageItems::ItemRef& item, StaticString512_t& out) override { out.Format("item:%u", item.name); }
  void Write(const DamageItems::ItemRef& item, BitStream& s) override {
    s.WriteU8(item.Empty() ? 0 : 1);
    if (!item.Empty()) s.WriteUInt32(item.name);
  }
  void Read(DamageItems::ItemRef& item, BitStream& s) override {
    item = DamageItems::ItemRef{};
    if (s.ReadU8Value() != 0) item.name = s.ReadUInt32Value();
  }
};
