#include "Game/Network/SnapshotManager.h"

#include "Game/Entity/SnapshotStaticObjects.h"

void SnapshotManager::ResetStaticObjects() {
  if (SnapshotStaticObjects* table = SnapshotStaticObjects::Get())
    for (u32 id = 0; id < SnapshotStaticObjects::kMaxObjects; ++id) table->ClearDirty(id);
}

namespace {
struct UiRpcState {
  bool running = false;
  Vector<UiGameRpc::Request> pending;
};
UiRpcState& Rpc() {
  static UiRpcState s;
  return s;
}
}  // namespace

void UiGameRpc::Start() { Rpc().running = true; }
bool UiGameRpc::Running() { return Rpc().running; }
void UiGameRpc::Queue(const Request& request) {
  Rpc().running = true;
  Rpc().pending.PushBack(request);
}
u32 UiGameRpc::PendingCount() { return Rpc().pending.Size(); }
void UiGameRpc::Reset() { Rpc().pending.Clear(); }
void UiGameRpc::Shutdown() {
  Rpc().pending.Clear();
  Rpc().running = false;
}
