// Arbitrary bytes as a replica from the owner, applied by the client container to a ghost that holds
// a full record.
//
// Input: byte 0 bit 0 asks for a first full replica of a known record (so a partial one has a
// baseline); the rest is a `SOContainerP::Replica` body in its bit-stream form, whose source is made
// the ghost's id. Invariants: nothing crashes; a replica that did not read whole is never applied; a
// ghost that survives keeps its address, and a partial replica either applies or leaves the record
// as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "GameShared/ServerObject/ClientSOContainer.h"
#include "GameShared/ServerObject/SOTestObjects.h"

using fuzz::Require;
using sotest::TestParty;

DURN_RTTI_CLASS_NAMED(sotest::TestParty, ServerObject, "Party");

namespace {

CL_SOContainer* g_client = nullptr;

TestParty* Ghost() {
  const SOObjId id = sotest::PartyId(7);
  if (auto* so = static_cast<TestParty*>(g_client->GetSO(id, false))) return so;
  auto* so = static_cast<TestParty*>(g_client->GetOrCreateSO(id, Dict(), SOGF_FULL));
  Require(so != nullptr);
  return so;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  sotest::RegisterTestClasses();
  g_client = new CL_SOContainer();
  g_client->Init();
  Ghost();
  // The container's records come from pools that end with the process: it goes before them.
  std::atexit([] {
    delete g_client;
    g_client = nullptr;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > 0x10000) return 0;
  TestParty* so = Ghost();
  const SOAddress address = so->GetId();
  if (input[0] & 1) {
    SOContainerP::Replica full;
    full.src = address;
    TestParty model;
    model.name.Assign(StringView("Crew"));
    model.WriteReplica(full.content);
    g_client->ReplicaHandler(full);
  }
  BitStream in(size > 1 ? input + 1 : nullptr, u32(size - 1));
  ProtoMsgPtr msg(SOContainerP::Replica::Create());
  auto& replica = static_cast<SOContainerP::Replica&>(*msg);
  replica.Read(in);
  Require(in.readOffset <= in.bitsUsed);
  if (!in.m_allReadOk) return 0;  // the link answers it as a bad message and dispatches nothing
  replica.src = address;
  Dict before;
  if (TestParty* ghost = static_cast<TestParty*>(g_client->GetSO(address.objId, false))) ghost->WriteStorage(before);
  const PeerErrorCode pec = g_client->ReplicaHandler(replica);
  if (TestParty* ghost = static_cast<TestParty*>(g_client->GetSO(address.objId, false))) {
    Require(ghost->GetId() == address);
    if (pec != PEC_OK) {
      Dict after;
      ghost->WriteStorage(after);
      Require(Dict::Equals(before, after));
    }
  }
  return 0;
}
