// `CL_SOContainer`: the game client's server-object container. It holds ghosts of objects owned by
// the back end (requested with `SOContainerP::CL_WantGhost`, kept current by `SOContainerP::Replica`)
// and offline stub objects; it logs the client in with `SOContainerP::CL_LogIn`, sends method calls
// as `RPCP::Call` requests, delivers client notifications and tells dirty listeners about changed
// records.
//
// The owner (the client's services object) constructs it, attaches it to the client's proto server
// after connecting (`SetProto`), logs it in, creates the stubs, and calls `UpdateTimers` each frame.
// Everything runs on the client's main thread: handlers from the proto server's Update.
#pragma once
#include <memory>

#include "Core/Containers/HashMap.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/FilePath.h"
#include "Core/Types/Function.h"
#include "GameShared/ServerObject/SOContainer.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "Net/Proto/ProtoTypes.h"

class ProtoServer;

class CL_SOContainer : public SOContainer, public ProtoHandler, public ProtoLinkWatcher {
 public:
  static ClassDescriptor s_class;

  struct StubEntry {
    SOObjId id;
    bool fromFile = false;
    bool needsSave = false;
  };
  using DirtyListener = InplaceFunction<void(ServerObject*)>;
  using SystemNotificationHandler = InplaceFunction<void(i32 type, i64 param)>;
  using DisconnectHandler = InplaceFunction<void()>;

  CL_SOContainer();
  ~CL_SOContainer() override;

  void Init() override;
  void Shutdown() override;
  ServerObject* GetOrCreateSO(const SOObjId& id, Dict&& initParams, u8 ghostingFlags) override;
  using SOContainer::GetOrCreateSO;
  SOCallFuture SendCall(const SOAddress& target, StringView method, Dict&& params, u8 ignoreResult) override;
  void SendClientNotification(const SOAddress& address, StringView name, const Dict& params) override;
  void PreDispose(ServerObject* so) override;
  void OnSODirty(ServerObject* so) override;

  // Attaches the proto server: the framework's sets, this handler for messages to server objects and
  // to CL_SOService, and the watch of peers that serve SOService. CL_SOService must be served here.
  void SetProto(ProtoServer* proto);
  // Sends CL_LogIn with the token to the SOService peer; the answer sets LoggedIn / LoginError.
  void LogIn(const AuthToken& token, i32 macHash = 0);
  bool LoggedIn() const { return m_loggedIn; }
  // The user the accepted log-in was for; 0 while not logged in.
  i64 LoggedInUid() const { return m_loggedIn ? m_loginUid : 0; }
  ErrorCode LoginError() const { return m_loginError; }
  const Dict& LoginMeta() const { return m_loginMeta; }
  const Vector<PeerID>& GhostableServers() const { return m_ghostableServers; }

  void OnPeerConnected(const PeerID& peer);
  void OnPeerDisconnected(const PeerID& peer);
  void OnProtoDisconnect();
  void KillAllExceptStubs(const char* reason);
  void SendWantGhost(ServerObject* so);
  void Unghost(ServerObject* so);
  // An offline object: NORMAL, READY, peer "__stub__", kept through disconnects, never suicides.
  ServerObject* CreateStubSO(const SOObjId& id, bool fromFile);
  const Vector<StubEntry>& Stubs() const { return m_stubs; }
  // Developer runs of the client: stubs marked fromFile read their record from
  // "<game user dir>/so_stub/<class><user_dbgSaveSuffix>.json" and write it back when it changed.
  void LoadStubs();
  void SaveStubs();
  FilePath MakeStubFilePath(StringView className) const;
  // Where the "so_stub" folder lives (the game user directory when empty).
  void SetStubFolderBase(StringView folder) { m_stubFolderBase = FilePath(folder); }

  // Called for changed objects of the class or a class derived from it (null: every class).
  void AddDirtyListener(const ClassDescriptor* filter, DirtyListener listener);
  void SetSystemNotificationHandler(SystemNotificationHandler h) {
    m_systemNotification = static_cast<SystemNotificationHandler&&>(h);
  }
  void SetDisconnectHandler(DisconnectHandler h) { m_disconnect = static_cast<DisconnectHandler&&>(h); }
  // The class of the player's own per-user object: an error replica for it does not remove it.
  void SetOwnUserClass(const ClassDescriptor* cls) { m_ownUserClass = cls; }

  // ProtoHandler: SOContainerP messages routed to this container.
  PeerErrorCode Handle(ProtoLink& link, ProtoMessage& message) override;
  PeerErrorCode ReplicaHandler(SOContainerP::Replica& replica);
  // ProtoLinkWatcher: links of peers that serve SOService.
  void OnLinkReady(ProtoLink& link) override;
  void OnLinkClosing(ProtoLink& link, bool local) override;

 private:
  bool IsStub(const SOObjId& id) const;
  // The load-time log of cl_debugLogSoReplicaLoadingTime: a start renews the entry's time; an end
  // logs the elapsed milliseconds of an entry and removes it.
  void DebugLogOnReplicaStartLoad(ServerObject* so);
  void DebugLogOnReplicaLoadingComplete(ServerObject* so, bool complete);
  bool IsOwnUser(const ServerObject* so) const;

  SystemNotificationHandler m_systemNotification;
  DisconnectHandler m_disconnect;
  Vector<PeerID> m_ghostableServers;  // by the name's hash
  bool m_loggedIn = false;
  i64 m_loginUid = 0;
  ErrorCode m_loginError = ErrorCode::OK;
  Dict m_loginMeta;
  Vector<StubEntry> m_stubs;
  struct Listener {
    const ClassDescriptor* filter;
    DirtyListener call;
  };
  Vector<Listener> m_dirtyListeners;
  const ClassDescriptor* m_ownUserClass = nullptr;
  bool m_stubFilesEnabled = false;
  FilePath m_stubFolderBase;
  bool m_watching = false;
  HashMap<SOObjId, i64, SOObjIdHasher> m_loadStartNs;  // only while cl_debugLogSoReplicaLoadingTime is on
};
