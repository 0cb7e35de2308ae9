/*
 * Holds the socket-state steps common to all transports, and an in-memory transport that needs no
 * network. The memory methods only queue bytes and set flags on the pipe's two ends; Pump later
 * turns these into read, end-of-stream and shutdown events on the servers. Nothing written arrives
 * until Pump is called.
 */
#include "Net/Proto/ProtoTransport.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Net/Proto/ProtoServer.h"

// In states other than these two it does nothing, so a repeated call starts no second shutdown. A
// connecting socket has no stream to finish, so it is released at once and the link is marked
// dirty for the server.
void ProtoTransport::ShutdownPeer(ProtoLink& link) {
  if (link.peer.state == PCS_CONNECTED) {
    link.peer.state = PCS_SHUTTING_DOWN;
    ShutdownSocket(link);
  } else if (link.peer.state == PCS_CONNECTING) {
    CORE_LOG(LOG_WARNING, "ProtoTransport::ShutdownPeer(%s): peer->state == PCS_CONNECTING", link.ToString().c_str());
    ReleaseSocket(link);
    link.peer.sock = nullptr;
    link.peer.state = PCS_CLOSED;
    if (server) server->MarkLinkDirty(link);
  }
}

// Raises no server event and may be repeated: without a socket it only sets the state.
void ProtoTransport::DestroyPeer(ProtoLink& link) {
  if (link.peer.sock) ReleaseSocket(link);
  link.peer.sock = nullptr;
  link.peer.state = PCS_CLOSED;
}

// ---- in memory

ProtoMemoryPipe::ProtoMemoryPipe(ProtoServer& sa, ProtoLink& a, ProtoServer& sb, ProtoLink& b, u32 cap)
    : capacity(cap) {
  ProtoServer* servers[2] = {&sa, &sb};
  ProtoLink* links[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    m_sockets[i].pipe = this;
    m_sockets[i].side = i;
    end[i].server = servers[i];
    end[i].name = links[i]->peerId;
    CORE_CHECK(links[i]->peer.sock == nullptr);
    links[i]->peer.sock = &m_sockets[i];
    links[i]->peer.state = PCS_CONNECTED;
    // Links start out connected, with no OnPeerConnected call; a server without a transport leaves
    // its end not reading.
    if (servers[i]->Transport()) servers[i]->Transport()->StartPeerReading(*links[i]);
  }
}

ProtoMemoryPipe::~ProtoMemoryPipe() {
  // Links still holding the pipe's sockets lose them.
  for (int i = 0; i < 2; ++i) {
    if (end[i].released) continue;
    // The name may by now belong to another link, so the socket is compared before it is taken
    // away.
    if (ProtoLink* l = end[i].server->FindLink(end[i].name))
      if (l->peer.sock == &m_sockets[i]) {
        l->peer.sock = nullptr;
        l->peer.state = PCS_CLOSED;
      }
  }
}

ProtoMemoryPipe::End* ProtoMemoryPipe::EndOf(ProtoTransportSocket* sock) {
  for (int i = 0; i < 2; ++i)
    if (sock == &m_sockets[i]) return &end[i];
  return nullptr;
}

// End 0 is delivered first. An answer that end 1 writes during that delivery goes out in the same
// call, while end 0's answer to it waits for the next Pump.
void ProtoMemoryPipe::Pump() {
  for (int from = 0; from < 2; ++from) {
    End& src = end[from];
    End& dst = end[1 - from];
    if (dst.paused && !dst.released) continue;  // its bytes and end of stream wait for the reading
    // With no target the bytes are dropped, not kept; only a paused end makes them wait.
    ProtoLink* target = (dst.released || !dst.reading) ? nullptr : dst.server->FindLink(dst.name);
    if (!src.pending.Empty()) {
      if (target) {
        bytesMoved += src.pending.Size();
        dst.server->OnPeerDataRead(*target, src.pending.Data(), src.pending.Size());
      }
      src.pending.Clear();
    }
    // Checked after the bytes, so the last data arrives before end of stream. eofDelivered limits
    // this to once per end.
    if (src.shutDown && !dst.eofDelivered) {
      dst.eofDelivered = true;
      if (target) dst.server->OnPeerReadError(*target, ProtoTransport::kEndOfStream);
      // The shutdown completes once its end of stream is out.
      if (!src.released)
        if (ProtoLink* own = src.server->FindLink(src.name)) src.server->OnPeerShutdownDone(*own, 0);
    }
  }
}

// Undelivered bytes are lost in both directions, and a released end hears nothing.
void ProtoMemoryPipe::Fail(i32 code) {
  for (int i = 0; i < 2; ++i) {
    end[i].pending.Clear();
    if (end[i].released) continue;
    if (ProtoLink* l = end[i].server->FindLink(end[i].name)) end[i].server->OnPeerReadError(*l, code);
  }
}

i32 ProtoMemoryTransport::TryWrite(ProtoLink& link, const u8* bytes, u32 length) {
  auto* sock = static_cast<ProtoMemoryPipe::Socket*>(link.peer.sock);
  if (!sock) return ProtoTransport::kNotConnected;
  ProtoMemoryPipe::End& e = sock->pipe->end[sock->side];
  if (e.shutDown) return ProtoTransport::kNotConnected;
  // Compared first because the unsigned subtraction would wrap. With capacity 100 and 70 bytes
  // pending, a write of 50 takes 30 and the next one would block.
  const u32 room = sock->pipe->capacity > e.pending.Size() ? sock->pipe->capacity - e.pending.Size() : 0;
  if (room == 0) return ProtoTransport::kWouldBlock;
  const u32 n = length < room ? length : room;
  const u32 at = e.pending.Size();
  e.pending.Resize(at + n);
  std::memcpy(e.pending.Data() + at, bytes, n);
  return i32(n);
}

void ProtoMemoryTransport::StartPeerReading(ProtoLink& link) {
  auto* sock = static_cast<ProtoMemoryPipe::Socket*>(link.peer.sock);
  if (!sock) return;
  ProtoMemoryPipe::End& e = sock->pipe->end[sock->side];
  // Pump finds the link by this name, so it is refreshed in case the link was renamed.
  e.name = link.peerId;
  e.reading = true;
  e.paused = false;
}

void ProtoMemoryTransport::StopPeerReading(ProtoLink& link) {
  auto* sock = static_cast<ProtoMemoryPipe::Socket*>(link.peer.sock);
  // `reading` stays true: clearing it would make Pump discard the bytes instead of holding them.
  if (sock) sock->pipe->end[sock->side].paused = true;
}

void ProtoMemoryTransport::ShutdownSocket(ProtoLink& link) {
  auto* sock = static_cast<ProtoMemoryPipe::Socket*>(link.peer.sock);
  if (sock) sock->pipe->end[sock->side].shutDown = true;
}

// Frees nothing, since the sockets are members of the pipe. Bytes this end had already queued are
// still delivered to the other.
void ProtoMemoryTransport::ReleaseSocket(ProtoLink& link) {
  auto* sock = static_cast<ProtoMemoryPipe::Socket*>(link.peer.sock);
  if (!sock) return;
  ProtoMemoryPipe::End& e = sock->pipe->end[sock->side];
  e.released = true;
  e.reading = false;
  // A released socket is closed: the other end reads end of stream at the next pump.
  e.shutDown = true;
}
