// The car's replication records over peer bytes, with or without a baseline.
//
// Input: one byte (bit 0: channel 0 or 1; bits 1-3: the skill timing case modulo 5; bit 4: the cabin
// power row; bit 5: the item block, over a table of two items and no perks), then the delta framing (flags, baseline length, baseline, record). A read never runs past
// its stream; an accepted battle record holds a finite placement with a valid scale, and every list of
// an accepted set-up record fits its byte count. Writing an accepted record again and reading that
// back gives the same record form; an accepted item names a loaded item or none.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "FuzzSupport.h"
#include "Core/Containers/NameTable.h"
#include "Game/CarParts/Hooks/ItemRefDelta.h"
#include "FuzzItemTables.h"
#include "Game/Car/CarNetState.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace carnetstate_fuzz {
CarSetupRecord s_setup, s_setupAgain;
CarBattleRecord s_battle, s_battleAgain;

template <typename Write>
void WriteAgain(BitStream& out, Write write) {
  BitStream copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  write(w);
}
}  // namespace carnetstate_fuzz

using namespace carnetstate_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool battle = (data[0] & 1) == 0;
  CarNetShape shape;
  shape.skillCase = static_cast<u8>(((data[0] >> 1) & 7) % 5);
  shape.hasCabinPower = (data[0] & 16) != 0;
  fuzz::MakeItemTables();
  if (data[0] & 32)
    ItemRefDelta::InstallItemBlocks();
  else
    ItemRefDelta::RemoveItemBlocks();
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data + 1, size - 1, &input)) return 0;
  fuzz::DeltaReader reader(input);
  SnapshotContext context;
  if (battle) {
    const bool ok = ReadCarBattleRecord(reader.delta, shape, nullptr, context, s_battle, nullptr);
    Require(reader.in.readOffset <= input.recordLength * 8u);
    if (!ok) return 0;
    Require(fuzz::KnownItem(s_battle.item));
    if ((s_battle.transformFlags & kCarNetHidden) == 0)
      Require(s_battle.transform.position.IsValid() && IsValidScale(s_battle.transform.scale) &&
              s_battle.transform.rotation.IsUnit());
    BitStream again;
    WriteAgain(again, [&](BitStreamDelta& w) { WriteCarBattleRecord(s_battle, shape, nullptr, context, w); });
    BitStream in(again.data, again.BytesUsed()), copy;
    BitStreamDelta r(nullptr, &copy, nullptr, &in);
    Require(ReadCarBattleRecord(r, shape, nullptr, context, s_battleAgain, nullptr));
    Require(s_battleAgain.transformFlags == s_battle.transformFlags && s_battleAgain.aimOffset == s_battle.aimOffset &&
            s_battleAgain.componentMask == s_battle.componentMask);
    if (data[0] & 32) Require(s_battleAgain.item == s_battle.item);
  } else {
    const bool ok = ReadCarSetupRecord(reader.delta, nullptr, s_setup);
    Require(reader.in.readOffset <= input.recordLength * 8u);
    if (!ok) return 0;
    Require(s_setup.parts.Size() <= 255 && s_setup.placedObjects.Size() <= 255 && s_setup.suspendedWheels.Size() <= 255 &&
            s_setup.secondRefs.Size() <= 255);
    Require(std::memchr(s_setup.uiName, 0, sizeof s_setup.uiName) != nullptr);
    BitStream again;
    WriteAgain(again, [&](BitStreamDelta& w) { WriteCarSetupRecord(s_setup, nullptr, w); });
    BitStream in(again.data, again.BytesUsed()), copy;
    BitStreamDelta r(nullptr, &copy, nullptr, &in);
    Require(ReadCarSetupRecord(r, nullptr, s_setupAgain));
    Require(s_setupAgain.parts.Size() == s_setup.parts.Size() && s_setupAgain.leviathanKind == s_setup.leviathanKind &&
            std::strcmp(s_setupAgain.designName, s_setup.designName) == 0);
    for (u32 i = 0; i < s_setup.parts.Size(); ++i) Require(s_setupAgain.parts[i] == s_setup.parts[i]);
  }
  return 0;
}
