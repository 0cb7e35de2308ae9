/*
 * Chooses the principal a call runs under: the link's granted server role decides between the
 * supplied one and the logged-in record.
 */
#include "GameShared/ServerObject/SOCallPrincipal.h"

#include "Core/Base/Log.h"
#include "Net/Proto/Principal.h"
#include "Net/Proto/ProtoTypes.h"

bool SOLinkMaySupplyPrincipal(const ProtoLink& link) { return link.serverRoleGranted; }

ErrorCode SOResolveCallPrincipal(const ProtoLink& link, const Principal& supplied, const Principal* loggedIn,
                                 Principal& out) {
  if (SOLinkMaySupplyPrincipal(link)) {
    // Copied even when unset, so OK alone does not promise a set principal.
    out = supplied;
    return ErrorCode::OK;
  }
  if (supplied.IsSet())
    CORE_LOG(LOG_WARNING, "SOResolveCallPrincipal: principal %s supplied by %s (role %u) ignored",
             supplied.GetName().c_str(), link.peerId.c_str(), link.peerRole);
  // A record that exists but is not set counts as no log-in. Resetting `out` keeps an earlier
  // principal from surviving the error.
  if (!loggedIn || !loggedIn->IsSet()) {
    out.Reset();
    return ErrorCode::NOT_LOGGED_IN;
  }
  out = *loggedIn;
  return ErrorCode::OK;
}
