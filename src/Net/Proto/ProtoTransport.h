// `ProtoTransport`: the side of a link that moves bytes. The server asks it to write, to start
// reading, to shut a socket's send side down and to destroy it; the transport reports back through the
// server's link events (OnPeerDataRead, OnPeerReadError, OnPeerDisconnected, OnPeerWriteError).
// Callbacks find their link again by name, never by pointer, since a link may be gone when they fire.
//
// `ProtoMemoryPipe` joins two links (of one server or of two) in memory: writes queue on the pipe,
// `Pump` delivers them as reads, and a write past the pipe's capacity would block. Tests and tools use
// it where no socket is wanted. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Utils/Net/NetAddress.h"
#include "Net/Proto/ProtoIds.h"

namespace Vesnor::async {
class AsyncSocket;
}

class ProtoServer;
struct ProtoLink;

// A socket as the transport sees it; what it is belongs to the transport.
class ProtoTransportSocket {
 public:
  virtual ~ProtoTransportSocket() = default;
};

class ProtoTransport {
 public:
  static constexpr i32 kWouldBlock = -11;  // a write that takes nothing now
  static constexpr i32 kEndOfStream = -4095;
  static constexpr i32 kNotConnected = -100;

  virtual ~ProtoTransport() = default;
  // One non-blocking write: bytes taken (1 or more), kWouldBlock, or another negative error.
  virtual i32 TryWrite(ProtoLink& link, const u8* bytes, u32 length) = 0;
  virtual void StartPeerReading(ProtoLink& link) = 0;
  // Stops taking bytes from the link's socket until StartPeerReading; what the peer sends meanwhile
  // waits in the system's buffers (and so, in the end, at the peer).
  virtual void StopPeerReading(ProtoLink& link) { (void)link; }
  // Starts connecting the link (no socket yet) to the address; its completion reports to the server.
  // False when the connect cannot be started; transports without sockets never start one.
  virtual bool ConnectSocket(ProtoLink& link, Net::NetAddress address) {
    (void)link;
    (void)address;
    return false;
  }
  // Accepts incoming links on the address; each becomes a link named "%s:%d" after its remote.
  virtual bool Listen(Net::NetAddress address) {
    (void)address;
    return false;
  }
  virtual void StopListening() {}
  // The accepting side of a WebSocket link whose upgrade was answered elsewhere: the link takes the
  // connection over and first reads the bytes that came after the upgrade request. Null (the socket
  // left to its owner) when the name is in use or the transport has no sockets.
  virtual ProtoLink* AdoptUpgradedSocket(Vesnor::async::AsyncSocket& socket, const u8* pending, u32 count) {
    (void)socket;
    (void)pending;
    (void)count;
    return nullptr;
  }
  // The socket's local and remote IPv4 addresses; false (left as they are) without a socket.
  virtual bool SocketAddresses(const ProtoLink& link, Net::NetAddress& local, Net::NetAddress& remote) const {
    (void)link;
    (void)local;
    (void)remote;
    return false;
  }
  // By the link's socket state: a connected socket starts a graceful shutdown of its send side.
  void ShutdownPeer(ProtoLink& link);
  // Stops reading, releases the socket; the socket state becomes PCS_CLOSED.
  void DestroyPeer(ProtoLink& link);

  ProtoServer* server = nullptr;

 protected:
  // Starts the shutdown; its completion calls ProtoServer::OnPeerShutdownDone.
  virtual void ShutdownSocket(ProtoLink& link) = 0;
  virtual void ReleaseSocket(ProtoLink& link) = 0;
};

class ProtoMemoryPipe;

class ProtoMemoryTransport final : public ProtoTransport {
 public:
  i32 TryWrite(ProtoLink& link, const u8* bytes, u32 length) override;
  void StartPeerReading(ProtoLink& link) override;
  void StopPeerReading(ProtoLink& link) override;

 protected:
  void ShutdownSocket(ProtoLink& link) override;
  void ReleaseSocket(ProtoLink& link) override;
};

class ProtoMemoryPipe {
 public:
  struct End {
    ProtoServer* server = nullptr;
    PeerID name;            // the link's name at the time of the last look-up
    Vector<u8> pending;     // written by this end, not yet delivered to the other
    bool shutDown = false;  // this end shut its send side
    bool eofDelivered = false;
    bool released = false;
    bool reading = false;
    bool paused = false;  // reading stopped for a while: what is written to this end waits
  };

  // Joins link a of server sa and link b of server sb; both links' sockets become connected.
  ProtoMemoryPipe(ProtoServer& sa, ProtoLink& a, ProtoServer& sb, ProtoLink& b, u32 capacity = 1u << 24);
  ~ProtoMemoryPipe();
  ProtoMemoryPipe(const ProtoMemoryPipe&) = delete;
  ProtoMemoryPipe& operator=(const ProtoMemoryPipe&) = delete;

  // Delivers what each end wrote to the other end's server, then end of stream after a shutdown, and
  // completes shutdowns. What the links' servers would hear from a socket service's poll.
  void Pump();
  // Breaks the pipe: both links read an error.
  void Fail(i32 code);

  End end[2];
  u32 capacity;
  u64 bytesMoved = 0;

  // Which end a socket belongs to.
  End* EndOf(ProtoTransportSocket* sock);

 private:
  friend class ProtoMemoryTransport;
  struct Socket final : ProtoTransportSocket {
    ProtoMemoryPipe* pipe;
    int side;
  };
  Socket m_sockets[2];
};
