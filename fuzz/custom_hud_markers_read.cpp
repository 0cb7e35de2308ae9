// The custom HUD markers' readers of outside bytes: the first byte picks one, the rest are its input.
//   0  a client's snapshot record (up to four records in a row, without a baseline)
//   1  the server's set-marker request of client slot 1 (message 200 after its id)
//   2  the server's remove-marker request of client slot 1 (message 201 after its id)
//   3  a client's marker-set notice from the server (message 200 after its id)
//
// Whatever the bytes: the lists stay within 128 and 64 markers, a marker's types are those of its
// definition (none for an index this side does not know), and a request places at most one marker.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Side : CustomHudMarkerHooks {
  bool client = true;
  bool IsClient() const override { return client; }
  bool IsNetworkActive() const override { return true; }
  i32 LocalSlot() const override { return 1; }
  i32 TeamLayout() const override { return 0; }
  bool PlayerHasCar(u32) const override { return true; }
  void SendToServer(const BitStream&) override {}
  void SendToClient(u32, const BitStream&) override {}
};

void LoadDefsOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  const char xml[] =
      "<CustomHudMarkers><Marker name='Attention' markerType='attention' targetType='coordinates'/>"
      "<Marker name='AttackCar' markerType='attack' targetType='entity' relationship='neutral|enemy'/></CustomHudMarkers>";
  XmlDocument d;
  const bool ok = d.LoadBuffer(xml, std::strlen(xml));
  CustomHudMarkers::OnDefsFileLoaded(ok, d);
}

void CheckLists(const CustomHudMarkers& s) {
  Require(s.UserCount() <= CustomHudMarkers::kMaxUserMarkers);
  Require(s.SystemCount() <= CustomHudMarkers::kMaxSystemMarkers);
  for (u32 i = 0; i < s.UserCount() + s.SystemCount(); ++i) {
    const CustomHudMarker& m = i < s.UserCount() ? s.User(i) : s.System(i - s.UserCount());
    const CustomHudMarkerDef* def = CustomHudMarkers::GetDefByIndex(m.markerDefIdx);
    Require(m.markerType == (def ? def->markerType : CustomHudMarkerType::none));
    Require(m.targetType == (def ? def->targetType : CustomHudMarkerTargetType::none));
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadDefsOnce();
  static Side side;
  static CustomHudMarkers* store = new CustomHudMarkers(&side);
  if (size < 1) return 0;
  const u8 mode = data[0] & 3;
  BitStream in(data + 1, static_cast<u32>(size - 1));
  side.client = mode == 0 || mode == 3;
  if (mode == 0) {
    BitStream copy;
    BitStreamDelta rd(nullptr, &copy, nullptr, &in);
    for (int i = 0; i < 4 && !rd.failed; ++i) {
      if (!store->Read(SnapshotContext{}, rd)) break;
      CheckLists(*store);
    }
  } else if (mode == 1 || mode == 2) {
    PlayerTable::At(1).state = PlayerTable::PLAYER_ACTIVE;
    PlayerTable::At(1).relationshipGroup = 1;
    store->Reset();
    if (mode == 1)
      store->SV_OnSetUserMarkerMsg(1, in);
    else
      store->SV_OnRemoveUserMarkerMsg(1, in);
    Require(store->UserCount() <= 1);
    CheckLists(*store);
  } else {
    store->CL_OnMarkerSetMsg(in);
  }
  return 0;
}
