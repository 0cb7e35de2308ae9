// `ProtoSocketTransport`: links over TCP sockets of the socket service, plain or under a TLS client
// session (secure WebSocket URLs). It finishes outgoing connects, accepts incoming links on a
// listening socket, reads into one shared receive buffer per kind (every read is appended to its
// link's inbound at once), writes without blocking, shuts sockets down gracefully and releases them.
//
// Socket callbacks hold the transport and the link's name, never the link: each finds its link again
// by name when it fires and does nothing when the link is gone. A released socket drops its pending
// callbacks uncalled, so callbacks never outlive the transport's sockets. Main thread only.
#pragma once
#include "Core/Utils/Net/NetAddress.h"
#include "Net/AsyncService.h"
#include "Net/Proto/ProtoTransport.h"

class ProtoSocketTransport final : public ProtoTransport {
 public:
  static constexpr u32 kReceiveBufferBytes = 0x20000;

  ProtoSocketTransport() = default;
  ~ProtoSocketTransport() override;
  ProtoSocketTransport(const ProtoSocketTransport&) = delete;
  ProtoSocketTransport& operator=(const ProtoSocketTransport&) = delete;

  i32 TryWrite(ProtoLink& link, const u8* bytes, u32 length) override;
  void StartPeerReading(ProtoLink& link) override;
  void StopPeerReading(ProtoLink& link) override;
  bool ConnectSocket(ProtoLink& link, Net::NetAddress address) override;
  bool Listen(Net::NetAddress address) override;
  void StopListening() override;
  bool SocketAddresses(const ProtoLink& link, Net::NetAddress& local, Net::NetAddress& remote) const override;
  // The bound address of the listening socket (its port chosen by the system when 0 was asked).
  Net::NetAddress ListenAddress() const;

  // The accepting side of a WebSocket link whose upgrade the HTTP server answered: the link takes
  // the connection over (named "%s:%d-ws-%u", frames from the start) and first reads the bytes that
  // came after the upgrade request. Null, the socket left to its owner, when the name is in use.
  ProtoLink* AdoptUpgradedSocket(Vesnor::async::AsyncSocket& socket, const u8* pending, u32 count) override;

  // Completion of an outgoing connect (status 0 or a socket error).
  void OnConnect(const PeerID& name, i32 status);
  // Reads once from a TLS link until the session has nothing more to give.
  void PumpTlsRead(ProtoLink& link);

 protected:
  void ShutdownSocket(ProtoLink& link) override;
  void ReleaseSocket(ProtoLink& link) override;

 private:
  struct Socket;
  static Socket* SocketOf(ProtoLink& link);
  void OnAccepted(Vesnor::async::AsyncSocket&& accepted);
  // Steps shared by both accept paths: the link, its socket, the connected event, reading.
  ProtoLink& AcceptLink(const PeerID& name, Vesnor::async::AsyncSocket&& socket, bool ws);
  ProtoLink* Find(const PeerID& name) const;
  Vesnor::async::AsyncSocket m_listener;
};
