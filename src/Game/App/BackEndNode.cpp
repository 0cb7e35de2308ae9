/*
 * Runs a server-object node and implements the note it stores. RunBackEndNode adds a log listener
 * around RunNode, which reads the options, wires storage, link server, HTTP server and container
 * together, and polls them on one thread until a stop flag is set, then drains and tears down. A
 * SetText call goes through Dispatch, which either applies the text at once or queues it and
 * reserves a block of revisions. The container's later Save stores that reservation, and its
 * completion calls OnStored, which answers the queue.
 */
#include "Game/App/BackEndNode.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/Console/CVar.h"
#include "Core/GameIdentity.h"
#include "Core/Utils/Crypto/Curve25519.h"
#include "GameShared/ServerObject/AuthTokenSigning.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "GameShared/ServerObject/ServerSOContainer.h"
#include "GameShared/ServerObject/ServerSOContainerStorage.h"
#include "Net/AsyncService.h"
#include "Persistence/VesnoPQ/TPQEndpoint.h"
#include "Net/HTTPServer.h"
#include "Net/Proto/ProtoHandshake.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoSocketTransport.h"

using Vesnor::async::AsyncService;

DURN_RTTI_CLASS(NodeNote, ServerObject);

namespace {

// The order must match the Field enum, because the index also serves as the dirty-bit position and
// as the field number in partial updates.
constexpr const char* kFieldNames[NodeNote::F_COUNT] = {"text", "revision"};
constexpr const char* kReservedKey = "reservedRevision";
// How long a stopping node waits for its writes before it gives up on them (they are logged).
constexpr i64 kDrainDeadlineMs = 30000;

std::atomic<bool> s_stopRequested{false};

// A node has no log files of its own: its information lines go to standard error beside the warnings
// and errors the program's listener writes there.
struct InfoToStderr : ILogListener {
  void Write(u32 level, const char*, int, const char* text) override {
    std::fprintf(stderr, "%s: %s\n", LogLevelName(level), text);
  }
};

void OnStopSignal(int) { RequestBackEndNodeStop(); }

// The group's value tokens joined with blanks (the command line splits at every blank).
bool GroupText(StringView option, String& out) {
  const CommandLineTokens& line = CommandLine::Get();
  for (u32 g = 0; g < line.GroupCount(); ++g) {
    const CommandLineGroup group = line.Group(g);
    // Skips an option given without a value; the first matching group wins. "--pq host=db
    // dbname=game" yields "host=db dbname=game".
    if (group.count < 2 || line.GroupToken(group, 0) != option) continue;
    out.Clear();
    for (u32 i = 1; i < group.count; ++i) {
      if (i > 1) out.Append(StringView(" "));
      out.Append(line.GroupToken(group, i));
    }
    return true;
  }
  return false;
}

// The link identity of the node: a seed and its public key.
class NodeRoles final : public ProtoRoleProvider {
 public:
  NodeRoles() = default;
  ~NodeRoles() override { std::memset(m_seed, 0, sizeof m_seed); }
  // The first 32 bytes of the file as the seed; false (logged with the path) when there are fewer.
  bool LoadSeed(const String& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      CORE_LOG(LOG_ERROR, "back-end node: cannot open the identity file '%s'", path.c_str());
      return false;
    }
    const size_t got = std::fread(m_seed, 1, sizeof m_seed, f);
    std::fclose(f);
    // A short file is refused, while bytes after the 32nd are never read.
    if (got != sizeof m_seed) {
      CORE_LOG(LOG_ERROR, "back-end node: the identity file '%s' holds %u bytes, 32 wanted", path.c_str(), u32(got));
      return false;
    }
    Ed25519::PublicKeyFromSeed(m_public, m_seed);
    return true;
  }
  void MakeSeed() {
    ProtoHandshakeMsg::RandomBytes(m_seed, sizeof m_seed);
    Ed25519::PublicKeyFromSeed(m_public, m_seed);
    char hex[65];
    // Each call writes two digits and a terminator that the next call overwrites. The last
    // terminator lands in hex[64], hence 65 characters.
    for (u32 i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", m_public[i]);
    CORE_LOG(LOG_INFO, "back-end node: identity made for this run, public key %s", hex);
  }
  u32 GetRole() override { return SVC_SO_SERVICE; }
  bool RequireExactVersions(u32) override { return true; }
  const u8* GetIdentityPublicKey() override { return m_public; }
  // The seed itself is handed out as the secret key. `m_public` is derived from it, so the two
  // must be changed together.
  const u8* GetIdentitySecretKey() override { return m_seed; }

 private:
  u8 m_seed[32] = {};
  u8 m_public[32] = {};
};

// A monotonic clock, so setting the system time neither shortens nor stretches the drain.
i64 SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ---- NodeNote ----

i32 NodeNote::FieldIndexOf(const void* member) const {
  if (member == &text) return F_TEXT;
  if (member == &revision) return F_REVISION;
  return -1;
}

i32 NodeNote::FieldIndexByName(StringView name) const {
  for (i32 i = 0; i < F_COUNT; ++i)
    if (name == StringView(kFieldNames[i])) return i;
  return -1;
}

void* NodeNote::FieldByName(StringView name) {
  switch (FieldIndexByName(name)) {
    case F_TEXT: return &text;
    case F_REVISION: return &revision;
    default: return nullptr;
  }
}

void NodeNote::SetFieldDirty(i32 index) {
  CORE_CHECK(index >= 0 && index < F_COUNT);
  // One bit for each field: text sets 1, revision sets 2, both together give 3.
  m_dirty |= 1u << index;
}

bool NodeNote::IsFieldDirty(i32 index) const { return index >= 0 && index < F_COUNT && ((m_dirty >> index) & 1) != 0; }

void NodeNote::OnDirtyPass() {
  ServerObject::OnDirtyPass();
  // Only the field bits are cleared. A reservation still in progress keeps HasUnsavedChanges true
  // through `m_reserving`.
  m_dirty = 0;
}

u32 NodeNote::DirtyFieldCount() const { return u32(std::popcount(m_dirty)); }

void NodeNote::WriteFields(Dict& out) const {
  out.SetString(kFieldNames[F_TEXT], text.View());
  out.SetInt64(kFieldNames[F_REVISION], revision);
}

void NodeNote::ReadField(const Dict& in, i32 index) {
  switch (index) {
    case F_TEXT: {
      const StringView t(in.GetString(kFieldNames[F_TEXT], ""));
      // A stored or replicated text longer than a call may set is cut, not refused: nothing else is lost.
      text.Assign(StringView(t.ptr, t.len > kMaxText ? kMaxText : t.len));
      break;
    }
    // A missing revision keeps the current value, whereas a missing text becomes empty.
    case F_REVISION: revision = in.GetInt64(kFieldNames[F_REVISION], revision); break;
    default: break;
  }
}

void NodeNote::WriteToDict(Dict& out) const {
  ServerObject::WriteToDict(out);
  WriteFields(out);
}

bool NodeNote::ReadFromDict(const Dict& in) {
  const bool ok = ServerObject::ReadFromDict(in);
  // The note's own fields are read even if the base part failed; the result reports the base part
  // alone.
  for (i32 i = 0; i < F_COUNT; ++i) ReadField(in, i);
  return ok;
}

void NodeNote::WriteStorage(Dict& out, bool (*filter)(StringView)) const {
  Dict all;
  WriteFields(all);
  // Only storage keeps the reservation: ghosts see the text and its revision.
  all.SetInt64(kReservedKey, m_reserving > m_reserved ? m_reserving : m_reserved);
  for (const DictEntry& e : all)
    if (!filter || filter(e.key.View())) out.SetValue(e.key.Key(), e.value);
}

// The stored form is the whole record: what it lacks takes the defaults.
void NodeNote::ReadStorage(const Dict& in) {
  text.Clear();
  revision = 0;
  for (i32 i = 0; i < F_COUNT; ++i) ReadField(in, i);
  const i64 reserved = in.GetInt64(kReservedKey, 0);
  m_reserved = reserved > 0 ? reserved : 0;
  m_reserving = 0;
  // Every revision up to the stored reservation may have been answered before the node stopped.
  m_issued = revision > m_reserved ? revision : m_reserved;
}

// Queued callers still hold futures, so they are answered with an error before their promises go
// away with the note.
NodeNote::~NodeNote() { FailWaiting(ErrorCode::SO_NOT_FOUND); }

void NodeNote::OnDispose() { FailWaiting(ErrorCode::SO_NOT_FOUND); }

void NodeNote::FailWaiting(ErrorCode code) {
  // The queue is moved out first, so nothing that an answer sets off can touch the list being
  // walked.
  Vector<WaitingSet> waiting = static_cast<Vector<WaitingSet>&&>(m_waiting);
  m_waiting.Clear();
  for (WaitingSet& w : waiting) w.answer.SetCode(code);
}

// Takes the next revision without checking it: callers must first make sure that `m_issued` is
// below `m_reserved`. Both fields are marked dirty so that the text and its revision travel
// together.
i64 NodeNote::Apply(StringView newText) {
  text.Assign(newText);
  revision = ++m_issued;
  MarkDirty(&text);
  MarkDirty(&revision);
  return revision;
}

void NodeNote::Reserve() {
  if (m_reserving > m_reserved) return;  // one reservation at a time; it covers the waiting calls
  // A new note asks for 0 + 1024, which covers revisions 1 to 1024; the change after 1024 has to
  // reserve again.
  m_reserving = m_issued + kRevisionBlock;
  // Due at once: the waiting calls are answered only once it is stored.
  AddDirtiness(1.0f);
  if (Owner()) Owner()->NotifySODirty(this);
}

ResultFuture NodeNote::Save() {
  // The same choice as in WriteStorage, so this is the reservation the row carries. It is captured
  // now because the members may move on while the write runs.
  const i64 written = m_reserving > m_reserved ? m_reserving : m_reserved;
  const SOObjId id = GetId().objId;
  // A note without an owner gets a pointer to null, which makes the continuation skip OnStored.
  std::shared_ptr<SOContainer*> owner = Owner() ? Owner()->AliveRef() : std::make_shared<SOContainer*>(nullptr);
  // The lambda holds no pointer to the note, only its id and the container reference. On a failed
  // write OnStored is not called, so `m_reserving` stays above `m_reserved`, the note still counts
  // as unsaved and the queued calls go on waiting for a later write.
  return ServerObject::Save().Then([id, owner, written](Result<DictValue>& r) {
    // The note may have gone while the write ran: found again by id.
    if (r.code == ErrorCode::OK)
      if (SOContainer* container = *owner)
        if (ServerObject* so = container->GetSO(id, false); so && so->IsA(NodeNote::s_class))
          static_cast<NodeNote*>(so)->OnStored(written);
    return static_cast<Result<DictValue>&&>(r);
  });
}

void NodeNote::OnStored(i64 reservedInWrite) {
  // Never lowered, so a write that completes late with an older reservation cannot take back
  // numbers already granted.
  if (reservedInWrite > m_reserved) m_reserved = reservedInWrite;
  if (m_reserving <= m_reserved) m_reserving = 0;
  u32 answered = 0;
  // Answers from the front, in order of arrival, while the block has room. With 1024 issued, 2048
  // stored and three calls waiting, they get 1025, 1026 and 1027.
  while (answered < m_waiting.Size() && m_issued < m_reserved) {
    WaitingSet& w = m_waiting[answered++];
    w.answer.SetValue(DictValue::FromInt(Apply(w.text.View())));
  }
  for (u32 i = 0; i < answered; ++i) m_waiting.EraseAt(0);
  // Calls left over, because the acknowledged write carried too low a reservation or the block ran
  // out, need another reservation to be answered.
  if (!m_waiting.Empty()) Reserve();
}

// The unnamed last argument is ignored: clients and other receivers get the same fields.
u32 NodeNote::WriteDirtyFields(Dict& out, Vector<u8>& indexes, bool) const {
  Dict all;
  WriteFields(all);
  return WriteDirtyEntries(all, F_COUNT, out, indexes);
}

void NodeNote::ReadPartial(const Dict& in, const u8* indexes, u32 count) {
  // An index outside the Field enum falls through ReadField's default and changes nothing.
  for (u32 i = 0; i < count; ++i) ReadField(in, indexes[i]);
}

ErrorCode NodeNote::CheckCallAccess(const SOCallContext& context) {
  return context.principal.pt == 1 ? ErrorCode::OK : ServerObject::CheckCallAccess(context);
}

bool NodeNote::IsListedMethod(StringView method) const { return method == StringView("SetText"); }

SOCallFuture NodeNote::Dispatch(StringView method, Dict&& params, const SOCallContext& context) {
  if (method != StringView("SetText")) return ServerObject::Dispatch(method, static_cast<Dict&&>(params), context);
  const DictValue* value = params.Find("text");
  if (!value || !value->IsString() || value->AsStringView().len > kMaxText) {
    CORE_LOG(LOG_WARNING, "NodeNote::SetText: %s needs \"text\", a text of at most %u bytes",
             GetId().ToString().c_str(), kMaxText);
    return MakeFailedFuture<DictValue>(ErrorCode::INVALID_PARAMS);
  }
  // A stored revision this close to the end of the numbers has no block left above it.
  if (m_issued > INT64_MAX - 2 * kRevisionBlock) {
    CORE_LOG(LOG_ERROR, "NodeNote::SetText: %s has run out of revisions (%lld)", GetId().ToString().c_str(),
             (long long)m_issued);
    return MakeFailedFuture<DictValue>(ErrorCode::INVALID_PARAMS);
  }
  // A revision is answered only below a stored reservation, after the calls already waiting.
  if (m_waiting.Empty() && m_issued < m_reserved)
    return MakeReadyValueFuture(DictValue::FromInt(Apply(value->AsStringView())));
  // With 64 calls already queued the next is refused at once, so slow or failing storage cannot
  // make the queue grow without end.
  if (m_waiting.Size() >= kMaxWaitingSets) {
    CORE_LOG(LOG_WARNING, "NodeNote::SetText: %s has %u changes waiting for storage, refused",
             GetId().ToString().c_str(), m_waiting.Size());
    return MakeFailedFuture<DictValue>(ErrorCode::SERVER_UNAVAILABLE);
  }
  WaitingSet& w = m_waiting.EmplaceBack();
  // The text is copied because `params` may be gone by the time storage answers.
  w.text.Assign(value->AsStringView());
  // Taken before Reserve, so the returned future does not depend on the queue slot staying where
  // it is.
  SOCallFuture answer = w.answer.GetFuture();
  Reserve();
  return answer;
}

i32 NodeNote::StorageTableId() const { return PersistTableIndex(StringView("game_data")); }

SOObjId NodeNoteId(u64 number) { return SOMakeClassId(StringView("NodeNote"), number); }

void RegisterNodeClasses() {
  Rtti::RegisterClass(&ServerObject::s_class);
  Rtti::RegisterClass(&NodeNote::s_class);
  SOClassNameHash(StringView("NodeNote"));
}

// ---- the role ----

bool IsBackEndRoleRequested() { return CommandLine::HasArg(StringView("-backend")); }

// Does nothing but set the flag; RunNode sees it on the next pass of its loop and does the real
// stopping there.
void RequestBackEndNodeStop() { s_stopRequested.store(true); }

// Only a missing --pq group makes this fail. The password warning does not stop the node, the peer
// name has a default, and the identity file may stay empty.
bool ReadBackEndNodeOptions(BackEndNodeOptions& out) {
  if (!GroupText(StringView("--pq"), out.pqConnInfo)) {
    CORE_LOG(LOG_ERROR, "back-end node: no database: start it with --pq <libpq connection text>");
    return false;
  }
  if (PQConnInfoHasPassword(out.pqConnInfo.c_str()))
    CORE_LOG(LOG_WARNING,
             "back-end node: the --pq text holds the database password, which the process list shows: leave it "
             "out and give it in the password file (PGPASSFILE, else ~/.pgpass) or PGPASSWORD");
  StringView peer;
  out.peerName.Assign(CommandLine::GetArgValue(StringView("--peer"), &peer) ? peer : StringView("node"));
  StringView identity;
  if (CommandLine::GetArgValue(StringView("--identity"), &identity)) out.identityFile.Assign(identity);
  return true;
}

namespace {

i32 RunNode() {
  BackEndNodeOptions options;
  if (!ReadBackEndNodeOptions(options)) return 1;
  // Must come before the token key and the listening port are looked at, since both can be set by
  // console variables.
  ApplyCommandLineCvars();
  NodeRoles roles;
  if (options.identityFile.Empty())
    roles.MakeSeed();
  else if (!roles.LoadSeed(options.identityFile))
    return 1;
  if (!SOAuthTokenKey().IsSet())
    CORE_LOG(LOG_WARNING, "back-end node: no log-in token key (so_authTokenKeyFile): every log-in is refused");

  // Reset before the handlers are installed, so a signal they catch during start-up is kept and
  // ends the serving loop at once.
  s_stopRequested.store(false);
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction oldTerm = {}, oldInt = {};
  sigaction(SIGTERM, &action, &oldTerm);
  sigaction(SIGINT, &action, &oldInt);

  AsyncService::Init();
  RegisterNodeClasses();
  SOInstallIdTextHooks();
  // Stays 1 through every failure below; only a completed drain turns it into 0.
  i32 result = 1;
  {
    // The inner scope destroys these objects before AsyncService::Shutdown runs. The container
    // receives plain pointers to the link server, registry and verifier, so they must outlive it.
    SOPersistStorageSetup storage;
    ProtoSocketTransport transport;
    auto proto = std::make_unique<ProtoServer>();
    HTTPServer http;
    SOSelfOwnerRegistry registry{PeerID(options.peerName.c_str())};
    SOKeyTokenVerifier verifier;
    std::unique_ptr<SV_SOContainer> node;
    bool started = storage.Start(options.pqConnInfo.c_str());
    if (!started) CORE_LOG(LOG_ERROR, "back-end node: the database connection text does not parse");
    if (started) {
      proto->Init(&roles);
      proto->SetTransport(&transport);
      proto->SetMyPeerId(PeerID(options.peerName.c_str()));
      node = std::make_unique<SV_SOContainer>();
      node->Init();
      node->SetProto(proto.get());
      node->SetRegistry(&registry);
      node->SetTokenVerifier(&verifier);
      node->SetStartupComplete(true);
      ProtoServer* accepting = proto.get();
      http.Router().AddRoute(
          HTTPRequestMethod::GET, "/proto",
          [accepting](HTTPResponseHandle&& h) {
            h.AcceptWebSocket([accepting](HTTPServerSession& s) { accepting->UpgradeHTTPSession(s); }, "proto");
          },
          "proto");
      const CVar* portVar = CVar::Find(StringView("http_listenPort"));
      const i32 port = portVar ? portVar->Int() : 9001;
      // The range is checked before narrowing to 16 bits: 70000 would otherwise wrap to 4464. Port
      // 0 is refused as well.
      started = port > 0 && port < 65536 && http.Start(u16(port));
      if (!started) CORE_LOG(LOG_ERROR, "back-end node: cannot listen on port %d", port);
    }
    if (started) {
      CORE_LOG(LOG_INFO, "back-end node '%s' serves ws://<host>:%u/proto", options.peerName.c_str(), http.Port());
      while (!s_stopRequested.load()) {
        AsyncService::Poll(1);
        proto->Update();
        http.Update();
        node->Update();
      }
      CORE_LOG(LOG_INFO, "back-end node '%s' stops: draining its writes", options.peerName.c_str());
      node->BeginShutdown();
      const i64 deadline = SteadyMs() + kDrainDeadlineMs;
      // The same four updates go on during the drain, because pending writes need the loop to keep
      // turning in order to complete.
      while (!node->Drained() && SteadyMs() < deadline) {
        AsyncService::Poll(1);
        proto->Update();
        http.Update();
        node->Update();
      }
      // Asks the container again instead of looking at the clock, so a drain that finishes just at
      // the deadline still counts as success.
      if (node->Drained()) {
        result = 0;
        CORE_LOG(LOG_INFO, "back-end node '%s': every write drained", options.peerName.c_str());
      } else {
        CORE_LOG(LOG_ERROR, "back-end node '%s': writes still pending after %lld ms", options.peerName.c_str(),
                 (long long)kDrainDeadlineMs);
      }
    }
    // The container goes first, while everything it points to still exists. HTTP stops before the
    // link server its route uses, and storage stops last, after the loop passes.
    node.reset();
    http.Stop();
    proto->Shutdown();
    // The link closes need a pass of the loop before the service goes.
    for (int i = 0; i < 10; ++i) AsyncService::Poll(0);
    storage.Stop();
  }
  // The hooks, the token key, the async service and the signal actions are process-wide, so each
  // is undone before returning.
  SetObjIDTextHooks(nullptr, nullptr);
  SOAuthTokenKey().Clear();
  AsyncService::Shutdown();
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  return result;
}

}  // namespace

i32 RunBackEndNode() {
  InfoToStderr info;
  LogDispatcher::AddListener(&info, LOG_INFO);
  const i32 result = RunNode();
  // RunNode has several early returns; keeping the listener in this wrapper removes it on each of
  // them, before `info` leaves the stack.
  LogDispatcher::RemoveListener(&info);
  return result;
}
