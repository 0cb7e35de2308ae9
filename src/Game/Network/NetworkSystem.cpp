#include "Game/Network/NetworkSystem.h"

NetworkSystem* GNetworkSystem = nullptr;

namespace NamedCallSend {
bool ServerSends() { return GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer(); }

bool ToClients(const BitStream& message, u32 player, bool reliable) {
  if (!ServerSends()) return false;
  const u32 reliability = reliable ? kNetReliableOrdered : kNetUnreliableSequenced;
  if (player < kNetNoClient) return GNetworkSystem->SendToClient(player, message, 0, reliability);
  return GNetworkSystem->Broadcast(kNetNoClient, message, 0, reliability, false);
}
}  // namespace NamedCallSend
