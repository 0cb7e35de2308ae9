// Snapshot chunks (message 136, after its id) read by a client, as a hostile or broken server would
// send them: one after another into the same client record, so bases, deltas and the history limit
// are reached. A chunk that is acknowledged was read to its end; a refused one ends the game and is
// not acknowledged; nothing is read past the data.
//
// Input: chunks, each a 16-bit little-endian length and that many bytes. The client knows one
// world-state object (id 0) and one world system (id 256); it has no entity world, so a record that
// would create an entity is refused.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/SnapshotStaticObjects.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/SnapshotManager.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Value : SnapshotStaticObject {
  void Write(BitStreamDelta& out) override { out.WriteUInt32(value); }
  bool Read(const SnapshotContext&, BitStreamDelta& in) override {
    value = in.ReadUInt32();
    return !in.failed;
  }
  u32 value = 0;
};
class Counts : public EntityWorldSystem {
 public:
  Counts() { m_replication.channelCount = 2; }
  void Update(const WorldSystemContext&) override {}
  bool ReadNetState(BitStreamDelta& in, f64, f64) override {
    a = in.ReadVarUInt32();
    b = in.ReadU16();
    return !in.failed;
  }
  u32 a = 0, b = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakeNetworkSystem* net = new FakeNetworkSystem(false);
  static SnapshotStaticObjects* table = new SnapshotStaticObjects();
  static Value* value = new Value();
  static Counts* counts = new Counts();
  static SnapshotManager* client = [] {
    SnapshotStaticObjects::Install(table);
    table->Register(value);
    SnapshotManager* m = new SnapshotManager();
    m->SetNetwork(net);
    m->RegisterWorldSystem(256, *counts);
    return m;
  }();
  if (size > 262144) return 0;
  client->CL_StartClient(1);
  net->active = true;
  net->closes.clear();
  net->sent.clear();
  size_t at = 0;
  while (at + 2 <= size && net->active) {
    const size_t n = size_t(data[at]) | (size_t(data[at + 1]) << 8);
    at += 2;
    if (n > size - at) break;
    BitStream in(data + at, u32(n));
    at += n;
    const size_t acks = net->sent.size();
    client->CL_ReadSnapshot(in);
    Require(in.readOffset <= in.bitsUsed);
    const bool acknowledged = net->sent.size() == acks + 1;
    const bool refused = !net->closes.empty();
    Require(acknowledged != refused);
    if (acknowledged) Require(in.BitsLeftToRead() < 8 && in.m_allReadOk);
    for (u32 i = 0; i < 2; ++i)
      if (const SnapshotManager::RepChannel* ch = client->FindChannel(0, 256, i))
        Require(ch->StateCount() <= SnapshotManager::kMaxStates);
  }
  return 0;
}
