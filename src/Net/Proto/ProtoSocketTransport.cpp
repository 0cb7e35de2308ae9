/*
 * Drives proto links over non-blocking TCP sockets, turning the socket service's callbacks into
 * the server's link events. A Socket record hangs off link.peer.sock from connect or accept until
 * ReleaseSocket deletes it, and the other methods reach it through that pointer. Outgoing links
 * pass through ConnectSocket, OnConnect and StartPeerReading; both accept paths meet in
 * AcceptLink. Plain links are read by the service straight into a static buffer, while TLS links
 * are only polled for readiness and PumpTlsRead pulls the decrypted bytes out of the session.
 */
#include "Net/Proto/ProtoSocketTransport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <uv.h>

#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Text/StaticString.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoUrl.h"
#include "Net/TlsConnection.h"

using Vesnor::async::AsyncReadBuffer;
using Vesnor::async::AsyncService;
using Vesnor::async::AsyncSocket;

namespace {
// Shared by every link: each read is appended to its link's inbound before the next one starts.
alignas(64) u8 g_plainReceive[ProtoSocketTransport::kReceiveBufferBytes];
alignas(64) u8 g_tlsReceive[ProtoSocketTransport::kReceiveBufferBytes];

}  // namespace

// Owned through the raw link.peer.sock pointer. A plain link uses `reading` and a TLS link uses
// `polling`; each flag tells whether there is something to stop before the socket goes.
struct ProtoSocketTransport::Socket final : ProtoTransportSocket {
  AsyncSocket sock;
  Net::TlsConnection* tls = nullptr;
  bool reading = false;
  bool polling = false;
};

ProtoSocketTransport::~ProtoSocketTransport() { StopListening(); }

// Also null when the server is unset or no longer alive, so a late callback treats that just like
// a link that is gone.
ProtoLink* ProtoSocketTransport::Find(const PeerID& name) const {
  return (server && server->IsAlive()) ? server->FindLink(name) : nullptr;
}

bool ProtoSocketTransport::ConnectSocket(ProtoLink& link, Net::NetAddress address) {
  CORE_CHECK(link.peer.sock == nullptr && server != nullptr);
  AsyncService* service = AsyncService::Get();
  if (!service) return false;
  Socket* s = new Socket();
  service->AllocateSocket(s->sock, "ProtoTransport::Connect");
  if (s->sock.IsEmpty()) {
    delete s;
    return false;
  }
  // OnConnect checks for PCS_CONNECTING and takes the socket from the link, so both fields are set
  // before the connect starts.
  link.peer.sock = s;
  link.peer.state = PCS_CONNECTING;
  const PeerID name = link.peerId;
  if (!service->SocketConnect(s->sock, address, [this, name](AsyncSocket&, i32 status) { OnConnect(name, status); })) {
    // The link must not keep a pointer to the deleted record. No server event is raised on this
    // path; the false result is the only report.
    link.peer.sock = nullptr;
    link.peer.state = PCS_CLOSED;
    delete s;
    return false;
  }
  return true;
}

void ProtoSocketTransport::OnConnect(const PeerID& name, i32 status) {
  ProtoLink* link = Find(name);
  if (!link) {
    CORE_LOG(LOG_ERROR, "peer.sock->Connect: !link for %s", name.c_str());
    return;
  }
  CORE_CHECK(link->peer.state == PCS_CONNECTING);
  if (status != 0) {
    link->peer.state = PCS_CLOSED;
    // The peer is torn down before the server hears of the error, so the handler sees a link with
    // no socket in state PCS_CLOSED.
    DestroyPeer(*link);
    server->OnPeerConnectError(*link, status);
    return;
  }
  Socket* s = static_cast<Socket*>(link->peer.sock);
  ProtoUrl url;
  if (link->ws && ProtoUrl::Parse(link->ws->url.View(), url) && url.tls) {
    Net::TlsContext* context = Net::TlsConnection::Context();
    const i64 fd = AsyncService::SocketFd(s->sock);
    char host[257];
    // The URL's host is a pointer and a length, so it is copied to get a terminator. A 300-byte
    // host is cut to 256 bytes and host[256] takes the zero.
    const u32 n = url.host.len < 256 ? url.host.len : 256;
    std::memcpy(host, url.host.ptr, n);
    host[n] = 0;
    if (context && fd >= 0) s->tls = Net::TlsConnection::Create(context, fd, host);
    if (!s->tls || s->tls->state == Net::TLS_FAILED) {
      CORE_LOG(LOG_ERROR, "ProtoTransport::Connect: TLS in unsupported on this platform");
      link->peer.state = PCS_CLOSED;
      DestroyPeer(*link);
      server->OnPeerConnectError(*link, -1);
      return;
    }
    link->peer.tls = s->tls;
  }
  // For a TLS link this means only that TCP is connected; the TLS handshake advances later,
  // through writes and PumpTlsRead.
  link->peer.state = PCS_CONNECTED;
  server->OnPeerConnected(*link, true);
  StartPeerReading(*link);
}

bool ProtoSocketTransport::Listen(Net::NetAddress address) {
  AsyncService* service = AsyncService::Get();
  if (!service || !server) return false;
  // A second Listen replaces the first: the old listener is dropped even if the new one then fails
  // to start.
  StopListening();
  service->AllocateSocket(m_listener, "ProtoTransport::Listen");
  if (m_listener.IsEmpty()) return false;
  if (!service->SocketListen(m_listener, address, [this](AsyncSocket&, i32 status, AsyncSocket&& accepted) {
        if (status != 0) {
          CORE_LOG(LOG_ERROR, "ProtoServer::Listen: accept failed, error %d", int(status));
          return;
        }
        OnAccepted(static_cast<AsyncSocket&&>(accepted));
      })) {
    m_listener.Reset();
    return false;
  }
  return true;
}

void ProtoSocketTransport::StopListening() { m_listener.Reset(); }

Net::NetAddress ProtoSocketTransport::ListenAddress() const {
  return m_listener.IsEmpty() ? Net::NetAddress() : AsyncService::RemoteAddress(m_listener);
}

// The remote address is the link's name, so a second connection that formats to the same text is
// refused and the existing link stays untouched.
void ProtoSocketTransport::OnAccepted(AsyncSocket&& accepted) {
  if (!server || !server->IsAlive()) return;  // the socket closes with its last reference
  char text[32];
  FormatIPv4Address(text, AsyncService::RemoteAddress(accepted));
  const PeerID name{StringView(text)};
  if (server->FindLink(name)) {
    CORE_LOG(LOG_ERROR, "ProtoServer::Listen: existingLink is not NULL for %s", text);
    return;
  }
  AcceptLink(name, static_cast<AsyncSocket&&>(accepted), false);
}

ProtoLink& ProtoSocketTransport::AcceptLink(const PeerID& name, AsyncSocket&& socket, bool ws) {
  ProtoLink& link = server->CreateLink(name, false);
  if (ws) {
    // Set before OnPeerConnected so that the server already sees a WebSocket link. The upgrade is
    // over by now, hence WSS_OPEN with no request or reply states.
    link.ws = new ProtoWsSession();
    link.ws->state = WSS_OPEN;
  }
  Socket* s = new Socket();
  s->sock = static_cast<AsyncSocket&&>(socket);
  link.peer.sock = s;
  link.peer.state = PCS_CONNECTED;
  server->OnPeerConnected(link, false);
  // The connected event runs server code that can change the link's state; reading starts only if
  // the link is still in PPS_CONNECTING afterwards.
  if (link.state == PPS_CONNECTING) StartPeerReading(link);
  return link;
}

ProtoLink* ProtoSocketTransport::AdoptUpgradedSocket(AsyncSocket& socket, const u8* pending, u32 count) {
  if (!server || !server->IsAlive() || socket.IsEmpty()) return nullptr;
  char where[32];
  FormatIPv4Address(where, AsyncService::RemoteAddress(socket));
  // Large enough for the longest name: 31 characters of address, 4 of "-ws-" and 10 digits make
  // 45, plus the terminator.
  char text[48];
  std::snprintf(text, sizeof text, "%s-ws-%u", where, ProtoServer::NextLinkNameNumber());
  const PeerID name{StringView(text)};
  if (server->FindLink(name)) {
    CORE_LOG(LOG_ERROR, "ProtoServer::UpgradeHTTPSession: existingLink is not NULL");
    return nullptr;
  }
  // The socket is moved from only here, after the checks, which is why a null result leaves it
  // with the caller.
  ProtoLink& link = AcceptLink(name, static_cast<AsyncSocket&&>(socket), true);
  // These bytes came off the connection before anything still waiting in the socket, so they must
  // reach the server first to keep the stream in order.
  if (count) server->OnPeerDataRead(link, pending, count);
  return &link;
}

// True means that `remote` was filled. `local` stays as the caller set it when the descriptor is
// invalid, getsockname fails or the address is not IPv4.
bool ProtoSocketTransport::SocketAddresses(const ProtoLink& link, Net::NetAddress& local,
                                           Net::NetAddress& remote) const {
  const Socket* s = static_cast<const Socket*>(link.peer.sock);
  if (!s || s->sock.IsEmpty()) return false;
  remote = AsyncService::RemoteAddress(s->sock);
  const i64 fd = AsyncService::SocketFd(s->sock);
  sockaddr_in in{};
  socklen_t size = sizeof in;
  if (fd >= 0 && ::getsockname(int(fd), reinterpret_cast<sockaddr*>(&in), &size) == 0 && in.sin_family == AF_INET) {
    local.host = ntohl(in.sin_addr.s_addr);
    local.port = ntohs(in.sin_port);
  }
  return true;
}

ProtoSocketTransport::Socket* ProtoSocketTransport::SocketOf(ProtoLink& link) {
  return static_cast<Socket*>(link.peer.sock);
}

i32 ProtoSocketTransport::TryWrite(ProtoLink& link, const u8* bytes, u32 length) {
  Socket* s = SocketOf(link);
  if (!s || s->sock.IsEmpty()) return kNotConnected;
  if (s->tls) {
    const i32 n = Net::TlsConnection::Write(s->tls, bytes, length);
    if (n > 0) return n;
    // A TLS write can also wait for incoming handshake bytes, so both wants count as would-block.
    // PumpTlsRead marks the link dirty once it has read what there was, which gets the write tried
    // again.
    if (s->tls->state == Net::TLS_WANT_READ || s->tls->state == Net::TLS_WANT_WRITE) return kWouldBlock;
    return -1;
  }
  const i32 n = AsyncService::SocketTryWrite(s->sock, bytes, length);
  // UV_EAGAIN follows the platform's errno value, so it is mapped to the transport's own constant
  // rather than passed on.
  if (n == UV_EAGAIN) return kWouldBlock;
  return n == 0 ? kWouldBlock : n;
}

// Can be called again on a link that is already being read: the earlier poll or read is stopped
// before a new one starts.
void ProtoSocketTransport::StartPeerReading(ProtoLink& link) {
  Socket* s = SocketOf(link);
  if (!s || s->sock.IsEmpty() || AsyncService::SocketFd(s->sock) < 0) {
    CORE_LOG(LOG_ERROR, "ProtoTransport::StartPeerReading( %s ): !sock->IsValid()", link.ToString().c_str());
    return;
  }
  const PeerID name = link.peerId;
  if (s->tls) {
    if (s->polling) AsyncService::StopSocketPolling(s->sock);
    // The service must not read this socket itself, since the bytes on it are encrypted and the
    // session has to consume them in order.
    s->polling = AsyncService::SetSocketPolling(s->sock, [this, name](AsyncSocket&, i32 status, bool, bool) {
      ProtoLink* l = Find(name);
      if (!l) return;
      if (status < 0) {
        server->OnPeerReadError(*l, status);
        return;
      }
      PumpTlsRead(*l);
    });
    // The session may hold bytes read along with the handshake; and the first write starts it.
    server->MarkLinkDirty(link);
    return;
  }
  if (s->reading) AsyncService::SocketReadStop(s->sock);
  s->reading =
      AsyncService::SocketRead(s->sock, AsyncReadBuffer{g_plainReceive, kReceiveBufferBytes},
                               [this, name](AsyncSocket& sock, i32 status, const AsyncReadBuffer& buffer, i32 bytes) {
                                 ProtoLink* l = Find(name);
                                 if (!l) return;
                                 if (status < 0) {
                                   const bool end = status == kEndOfStream;
                                   if (!end) {
                                     AsyncService::SocketReadStop(sock);
                                     // Cleared before the server is told, so that a release from
                                     // inside OnPeerReadError does not stop the read again. At end
                                     // of stream the flag stays set and the stop is left to
                                     // StopPeerReading or ReleaseSocket.
                                     if (Socket* own = SocketOf(*l)) own->reading = false;
                                   }
                                   server->OnPeerReadError(*l, status);
                                   return;
                                 }
                                 if (bytes > 0) server->OnPeerDataRead(*l, buffer.data, u32(bytes));
                               });
}

// Keeps the socket and any TLS session, so StartPeerReading can resume where the stream stopped.
void ProtoSocketTransport::StopPeerReading(ProtoLink& link) {
  Socket* s = SocketOf(link);
  if (!s || s->sock.IsEmpty()) return;
  if (s->polling) {
    AsyncService::StopSocketPolling(s->sock);
    s->polling = false;
  }
  if (s->reading) {
    AsyncService::SocketReadStop(s->sock);
    s->reading = false;
  }
}

void ProtoSocketTransport::PumpTlsRead(ProtoLink& link) {
  Socket* s = SocketOf(link);
  CORE_CHECK(s && s->tls);
  // Loops until the session wants more, because bytes it has already buffered would raise no
  // further readiness event. With a buffer of 131072 bytes, 300000 waiting bytes take at least
  // three rounds.
  for (;;) {
    const i32 n = Net::TlsConnection::Read(s->tls, g_tlsReceive, kReceiveBufferBytes);
    if (n > 0) {
      server->OnPeerDataRead(link, g_tlsReceive, u32(n));
      continue;
    }
    const i32 st = s->tls->state;
    if (st == Net::TLS_WANT_READ || st == Net::TLS_WANT_WRITE) break;
    // Polling ends before the error is reported; a closed connection stays readable and would keep
    // firing the callback.
    if (s->polling) {
      AsyncService::StopSocketPolling(s->sock);
      s->polling = false;
    }
    server->OnPeerReadError(link, st == Net::TLS_CLOSED ? kEndOfStream : -st);
    return;
  }
  // A handshake step may have made room for writes that waited.
  server->MarkLinkDirty(link);
}

void ProtoSocketTransport::ShutdownSocket(ProtoLink& link) {
  Socket* s = SocketOf(link);
  if (!s || s->sock.IsEmpty()) return;
  // This callback holds the server's alive token instead of the transport, so it can tell that the
  // server is gone without touching either.
  ProtoAliveRef alive(server ? server->AliveToken() : nullptr);
  const PeerID name = link.peerId;
  AsyncService::SocketShutdown(s->sock, [alive = static_cast<ProtoAliveRef&&>(alive), name](AsyncSocket&, i32 status) {
    ProtoServer* srv = alive.Server();
    if (!srv) return;
    if (ProtoLink* l = srv->FindLink(name)) srv->OnPeerShutdownDone(*l, status);
  });
}

// Leaves link.peer.sock pointing at the deleted record; the callers, DestroyPeer and ShutdownPeer,
// null it right after.
void ProtoSocketTransport::ReleaseSocket(ProtoLink& link) {
  Socket* s = SocketOf(link);
  if (!s) return;
  if (s->polling && !s->sock.IsEmpty()) AsyncService::StopSocketPolling(s->sock);
  if (s->reading && !s->sock.IsEmpty()) AsyncService::SocketReadStop(s->sock);
  // The session works on the socket's descriptor, so it is destroyed before the socket is closed.
  if (s->tls) Net::TlsConnection::Destroy(Net::TlsConnection::Context(), s->tls);
  link.peer.tls = nullptr;
  delete s;  // the last reference closes the socket; its pending callbacks go uncalled
}
