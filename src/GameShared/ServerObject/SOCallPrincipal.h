// On whose behalf an inbound call runs. A message may carry a principal, but only a peer whose server
// role this server's identity allow-list granted (`ProtoLink::serverRoleGranted`, set by the handshake)
// may speak for someone else; on any other link the principal is the one the link's log-in
// established, whatever the message claims. Main thread, from message handlers.
#pragma once
#include "Core/ErrorCode.h"

struct Principal;
struct ProtoLink;

// True when the link may supply the principal of its calls.
bool SOLinkMaySupplyPrincipal(const ProtoLink& link);

// The principal of a call that arrived on the link carrying `supplied`: `supplied` from a granted
// server link; otherwise `*loggedIn` (the link's per-peer record), or NOT_LOGGED_IN when there is none.
// A client link's own claim is ignored (logged when it names someone).
ErrorCode SOResolveCallPrincipal(const ProtoLink& link, const Principal& supplied, const Principal* loggedIn,
                                 Principal& out);
