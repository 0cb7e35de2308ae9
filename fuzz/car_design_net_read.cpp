// The battle form of a car design and of the player-car announcement's item, read from peer bytes.
//
// Input: the bytes after a message's fixed fields. Items name definitions of a small table. A read
// never runs past the bytes; a design that reads holds no more parts or decals than its limits, and it
// can be sent on: it writes back and reads again with the same parts, decals and chassis. (The bytes
// may differ: positions and decal angles pass through their texts.)
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "FuzzSupport.h"
#include "Game/Editor/CarDesignNet.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
u32 PartCount(const Dict& d) {
  const DictArray* a = d.FindArray(SharedStringKey("Part"));
  return a ? a->Size() : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EntityDefTable* table = [] {
    EntityDefTable* t = new EntityDefTable();
    const char* names[] = {"Chassis", "Cabin", "Wheel", "gold", "RedDye"};
    EntityDefEntry entries[5];
    for (u32 i = 0; i < 5; ++i) entries[i].nameId = NameTable::Intern(StringView(names[i]));
    t->AddDefinitions(entries, 5);
    EntityDefTable::Install(t);
    return t;
  }();
  (void)table;

  BitStream in(data, static_cast<u32>(size));
  ItemRef item;
  if (CarDesignNet::ReadItem(item, in)) Require(in.m_allReadOk);
  Require(in.readOffset <= u32(size) * 8u);

  BitStream whole(data, static_cast<u32>(size));
  CarDesign design;
  const bool ok = CarDesignNet::ReadNet(design, whole);
  Require(whole.readOffset <= u32(size) * 8u);
  if (!ok) {
    Require(design.data.Empty());
    return 0;
  }
  const DictArray* chassis = design.data.FindArray(SharedStringKey("Chassis"));
  Require(chassis && chassis->Size() == 1 && (*chassis)[0].AsDict());
  Require(PartCount(design.data) + PartCount(*(*chassis)[0].AsDict()) <= CarDesignNet::kMaxParts);
  const DictArray* decals = design.data.FindArray(SharedStringKey("Decal"));
  Require(!decals || decals->Size() <= CarDesignNet::kMaxDecals);

  BitStream out;
  Require(CarDesignNet::WriteNet(design, out));
  CarDesign again;
  Require(CarDesignNet::ReadNet(again, out));
  Require(out.readOffset == out.bitsUsed);
  const DictArray* chassisAgain = again.data.FindArray(SharedStringKey("Chassis"));
  Require(chassisAgain && chassisAgain->Size() == 1 && (*chassisAgain)[0].AsDict());
  const Dict& c0 = *(*chassis)[0].AsDict();
  const Dict& c1 = *(*chassisAgain)[0].AsDict();
  Require(std::strcmp(c0.GetString(SharedStringKey("def"), ""), c1.GetString(SharedStringKey("def"), "")) == 0);
  Require(PartCount(c0) == PartCount(c1) && PartCount(design.data) == PartCount(again.data));
  const DictArray* decalsAgain = again.data.FindArray(SharedStringKey("Decal"));
  Require((decals ? decals->Size() : 0u) == (decalsAgain ? decalsAgain->Size() : 0u));
  Require(std::strcmp(design.data.GetString(SharedStringKey("carHero"), ""),
                      again.data.GetString(SharedStringKey("carHero"), "")) == 0);
  return 0;
}
