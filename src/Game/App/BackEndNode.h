// The back-end node role of the program (`-backend`, program kind 2): instead of the game application
// the process runs one server-object node until it is asked to stop (SIGTERM or SIGINT), then drains
// its writes and ends.
//
// The node: a PostgreSQL endpoint (`--pq <libpq connection text>`, the rest of the group joined with
// blanks, so both the keyword and the URI form work; without a password in it libpq takes PGPASSWORD
// or its password file, and a password given there is warned about: the process list shows it), the
// server-object storage over it, a proto
// server of role SOService named `--peer <name>` (default "node") whose HTTP server listens on
// `http_listenPort` and upgrades GET "/proto" to a ws:// link, and the server container. Console
// variables come from `--cvar <name> <value>` groups (for example `so_authTokenKeyFile`, without
// which every log-in is refused). The link identity is the Ed25519 seed in the file of `--identity
// <file>` (its first 32 bytes), so that clients can be told the node's key; without one a seed is made
// for the run and the public key is logged.
//
// Until the registry service exists the node owns whatever is asked of it (the one-node registry);
// until the per-user classes exist its one persistable class is `NodeNote`.
//
// Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/String.h"
#include "GameShared/ServerObject/ServerObject.h"

// A note the node keeps in its storage (table "game_data", one row per note number): a text and the
// revision its last change made. Note n is user n's own (a user ghosts only its own objects). Logged-in users may call
// "SetText" {"text"} (at most kMaxText bytes), which answers the new revision.
//
// A change is written after its answer, so a crash may lose it; its revision must still never be
// answered again for another text. The row therefore also keeps "reservedRevision": revisions up to
// it may have been handed out. A note hands out revisions only below a reservation that storage has
// acknowledged, and on load it continues above the stored reservation. Reaching the end of a block
// makes the next change wait for one write of the next block (kRevisionBlock revisions ahead); the
// calls that arrive meanwhile wait with it, in order, up to kMaxWaitingSets. A crash costs at most the
// rest of a block as a gap in the numbers.
class NodeNote : public ServerObject {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kMaxText = 1024;
  static constexpr i64 kRevisionBlock = 1024;
  static constexpr u32 kMaxWaitingSets = 64;
  enum Field : i32 { F_TEXT = 0, F_REVISION = 1, F_COUNT = 2 };

  String text;
  i64 revision = 0;

  NodeNote() = default;
  ~NodeNote() override;
  // The highest revision storage has acknowledged as reserved.
  i64 ReservedRevision() const { return m_reserved; }

  i32 FieldIndexOf(const void* member) const override;
  i32 FieldIndexByName(StringView name) const override;
  void* FieldByName(StringView name) override;
  void SetFieldDirty(i32 index) override;
  bool IsFieldDirty(i32 index) const override;
  void OnDirtyPass() override;
  void MarkAllDirty() override { m_dirty = (1u << F_COUNT) - 1; }
  u32 DirtyFieldCount() const override;
  bool HasUnsavedChanges() const override { return m_dirty != 0 || m_reserving > m_reserved; }
  void WriteToDict(Dict& out) const override;
  bool ReadFromDict(const Dict& in) override;
  void WriteStorage(Dict& out, bool (*filter)(StringView) = nullptr) const override;
  void ReadStorage(const Dict& in) override;
  u32 WriteDirtyFields(Dict& out, Vector<u8>& indexes, bool forClient) const override;
  void ReadPartial(const Dict& in, const u8* indexes, u32 count) override;
  ErrorCode CheckCallAccess(const SOCallContext& context) override;
  bool IsListedMethod(StringView method) const override;
  SOCallFuture Dispatch(StringView method, Dict&& params, const SOCallContext& context) override;
  i32 StorageTableId() const override;
  ResultFuture Save() override;
  void OnDispose() override;

 private:
  struct WaitingSet {
    String text;
    PromiseWriter<DictValue> answer;
  };
  void WriteFields(Dict& out) const;
  void ReadField(const Dict& in, i32 index);
  i64 Apply(StringView newText);
  void Reserve();
  void OnStored(i64 reservedInWrite);
  void FailWaiting(ErrorCode code);
  u32 m_dirty = 0;
  i64 m_issued = 0;     // the highest revision that may have been answered, here or before a restart
  i64 m_reserved = 0;   // acknowledged by storage
  i64 m_reserving = 0;  // asked for, not yet acknowledged (0: none)
  Vector<WaitingSet> m_waiting;
};

// The id of note number n.
SOObjId NodeNoteId(u64 number);
// Registers the server-object classes a node of this program serves (idempotent).
void RegisterNodeClasses();

// What the command line asks of the node.
struct BackEndNodeOptions {
  String pqConnInfo;
  String peerName;
  String identityFile;
};
// Reads the node's options; false, with what is missing logged, when the node cannot start.
bool ReadBackEndNodeOptions(BackEndNodeOptions& out);

// Whether the command line asks for the back-end role.
bool IsBackEndRoleRequested();
// Runs the node to its end: 0 after a stop with every write drained, 1 when it could not start or the
// drain ran past its deadline.
i32 RunBackEndNode();
// Asks a running node to stop (what SIGTERM and SIGINT do); safe from a signal handler.
void RequestBackEndNodeStop();
