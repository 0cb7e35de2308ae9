// Records of the proto server: link and socket states, channels, handlers, message sets, the role
// provider, link watchers and the link record itself. The server that uses them is ProtoServer.h.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Function.h"
#include "Net/Proto/PeerErrorCode.h"
#include "Net/Proto/ProtoHoldingBuffer.h"
#include "Net/Proto/ProtoIds.h"
#include "Net/Proto/ProtoMessage.h"

// States are compared by their order: below PPS_READY means not ready yet.
enum ProtoPeerState : u8 {
  PPS_NONE = 0,
  PPS_CONNECTING = 1,
  PPS_WS_UPGRADING = 2,
  PPS_HANDSHAKE = 3,
  PPS_READY = 4,
  PPS_DISCONNECTING = 5,
  PPS_DEAD = 6,
};

enum ProtoConnState : u8 {
  PCS_NONE = 0,
  PCS_CONNECTING = 1,
  PCS_CONNECTED = 2,
  PCS_SHUTTING_DOWN = 3,
  PCS_CLOSED = 4,
};

enum ProtoMessageFormat : u8 {
  PMF_BINARY = 0,
  PMF_JSON = 1,
};

struct ProtoLink;
class PacketsDumpCollector;

// Creates an empty message of the set for a code; null for a code the set does not have.
using ProtoMessageFactory = ProtoMessage* (*)(u16 code);

class ProtoHandler {
 public:
  virtual ~ProtoHandler() = default;
  virtual PeerErrorCode Handle(ProtoLink& link, ProtoMessage& message) = 0;
};

// Matches an ObjID when mask is non-zero, idType & mask == value and id is -1 or id64.
struct ProtoRouteQuery {
  u16 mask = 0;
  u16 value = 0;
  i64 id = -1;
  bool Matches(const ObjID& o) const {
    return mask != 0 && (o.idType & mask) == value && (id == -1 || u64(id) == o.id64);
  }
};

struct ProtoHandlerEntry {
  ProtoRouteQuery rule;
  ProtoHandler* handler = nullptr;
};

struct ProtoChannel {
  u32 msgSetId = 0;
  u32 version = 0;
  Vector<ProtoHandlerEntry> handlers;
  ProtoMessageFactory factory = nullptr;
  // The first handler whose rule matches the object; null when none.
  ProtoHandler* FindHandler(const ObjID& o) const;
};

class ProtoChannelTable;

// One message set: links itself into the process-wide module list when constructed (static objects).
class ProtoModule {
 public:
  ProtoModule();
  virtual ~ProtoModule();
  virtual void RegisterInto(ProtoChannelTable& channels) = 0;
  virtual void ReleasePools() {}
  virtual const char* GetName() const = 0;
  virtual u32 GetSetId() const = 0;
  virtual u32 GetVersion() const = 0;
  virtual u32 GetMessageCount() const = 0;
  virtual const char* GetMessageName(u16 code) const = 0;
  virtual u16 GetMessageCode(const char* shortName) const = 0;

  static ProtoModule* First();
  ProtoModule* Next() const { return m_next; }

 private:
  ProtoModule* m_next = nullptr;
};

// What the process is: its role and identity key pair.
class ProtoRoleProvider {
 public:
  virtual ~ProtoRoleProvider() = default;
  virtual u32 GetRole() = 0;
  virtual bool IsServer(u32 role) { return role != 0; }
  virtual bool RequireExactVersions(u32 role) = 0;
  virtual const u8* GetIdentityPublicKey() = 0;
  virtual const u8* GetIdentitySecretKey() = 0;
};

class ProtoLinkWatcher {
 public:
  virtual ~ProtoLinkWatcher() = default;
  virtual void OnLinkReady(ProtoLink& link) = 0;
  virtual void OnLinkClosing(ProtoLink& link, bool local) = 0;
};

struct ProtoChannelEntry {
  u32 msgSetId = 0;
  ProtoMessageFactory factory = nullptr;
  bool useJson = false;
};

class ProtoTransportSocket;

// The part of a link that its transport owns.
struct ProtoTransportPeer {
  ProtoTransportSocket* sock = nullptr;
  ProtoConnState state = PCS_NONE;
  void* tls = nullptr;  // TLS session over the socket; null for plain TCP
};

struct ProtoHandshake;

// The WebSocket session of a link. The upgrade exchange fills it; the message framing needs only to
// know that the link runs over WebSocket and which side opened it.
enum ProtoWsState : u32 {
  WSS_NONE = 0,
  WSS_CONNECTING = 1,    // connecting side, request not sent yet
  WSS_REQUEST_SENT = 2,  // reply awaited
  WSS_OPEN = 3,          // frames flow
};

struct ProtoWsSession {
  String url;  // a connecting link's URL, whole
  u32 state = WSS_NONE;
  char expectedAccept[29] = {};  // the Sec-WebSocket-Accept the reply must carry (connecting side)
};

struct ProtoLink {
  PeerID peerId;
  ProtoPeerState state = PPS_NONE;
  ProtoTransportPeer peer;
  ProtoWsSession* ws = nullptr;          // null unless the link runs over WebSocket; owned by the link
  PacketsDumpCollector* dump = nullptr;  // the link's capture while it is dumped; owned by the link
  u32 peerRole = 0;
  // The remote holds a server role that this server's identity allow-list granted in the handshake (or
  // the link is this process's own loopback while it has a server role). Only such links may speak for
  // others, e.g. supply the principal of a call.
  bool serverRoleGranted = false;
  Vector<ProtoChannelEntry> channelMap;
  Vector<ObjID> servedIds;
  u8 sendKey[32] = {};
  u8 recvKey[32] = {};
  u64 msgsSent = 0;
  u64 msgsReceived = 0;
  // What the link added to the "Proto" table's "bytes-in" (bytes read from the transport) and
  // "bytes-out" (wire length of every message queued and of the upgrade request).
  u64 bytesIn = 0;
  u64 bytesOut = 0;
  ProtoHandshake* handshake = nullptr;
  ProtoHoldingBuffer outbound;
  ProtoHoldingBuffer inbound;
  Vector<ProtoLinkWatcher*> watchers;
  bool watchersNotified = false;
  InplaceFunction<void(ErrorCode)> onConnected;
  bool outgoing = false;
  bool encrypted = true;
  bool byeSent = false;
  // The peer closed the link while it was ready: what it sent before the close is still decoded and
  // dispatched, and the link is finished off only after that.
  bool closedByPeer = false;
  bool dirtyQueued = false;  // in a dirty ring (never twice)
  // Reading from the transport waits while the link holds too many unsent bytes (its peer does not
  // take what it is sent, e.g. the answers to its own pings).
  bool readingPaused = false;
  u32 readPauses = 0;  // how often it was paused (the first time is logged)
  ErrorCode disconnectReason = ErrorCode::UNKNOWN;
  ErrorCode transportReason = ErrorCode::NETWORK;
  Dict disconnectDetails;
  PeerErrorCode lastError = PEC_OK;
  i64 lastPingAt = 0;
  i64 lastReceivedAt = 0;
  i64 lastSentAt = 0;
  i64 disconnectDeadline = 0;

  ProtoLink() = default;
  ProtoLink(const ProtoLink&) = delete;
  ProtoLink& operator=(const ProtoLink&) = delete;
  ~ProtoLink();

  // "%s@%p(%s,%sst=%d)": name, address, out/in, flags "no-enc," "ws," "TLS,", state.
  StaticString<255> ToString() const;
};
