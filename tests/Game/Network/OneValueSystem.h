// A world system with one Auto channel holding one value: what a server changes and a client must
// see, for the snapshot tests and benchmarks over the transport.
#pragma once
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"

class OneValueSystem : public EntityWorldSystem {
 public:
  OneValueSystem() { m_replication.channelCount = 1; }
  void Update(const WorldSystemContext&) override {}
  void WriteNetState(BitStreamDelta& out) override { out.WriteUInt32(value); }
  bool ReadNetState(BitStreamDelta& in, f64, f64) override {
    value = in.ReadUInt32();
    return !in.failed;
  }
  u32 value = 0;
};
