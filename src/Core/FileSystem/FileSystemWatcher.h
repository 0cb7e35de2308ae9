// Change reports for watched directories, without a thread of its own.
//
// Two layers:
// - the watch table: one slot per watched directory (an inotify instance with one watch per
//   sub-directory when the whole tree is watched), polled without waiting; each poll hands the changes
//   that arrived to the slot's `FileWatchListener` as one batch;
// - the watcher object: a list of watch handles, a queue of events that its own listener fills (names
//   matching its filter list), and a `FileWatchClient` that receives the queue once the directories
//   have been quiet for the quiet delay.
//
// Names are UTF-8, relative to the watched directory, with '/' as separator. A watch handle is 64 bits:
// the slot's generation in the high half, the slot index in the low half; -1 means every slot.
//
// Thread: everything runs on the thread that owns the watcher (the main thread for the logging
// configuration); nothing is locked. A listener or client that polls, closes, updates or resets what
// is calling it traps, as does a stale internal handle or a broken rename pair in the queue.
#pragma once
#include <string>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Text/FilePath.h"

// Which changes a slot reports (the values of the platform's change-notification flags).
enum FileNotifyFilter : u32 {
  kNotifyFileName = 0x01,    // files created, deleted, renamed
  kNotifyDirName = 0x02,     // directories created, deleted, renamed
  kNotifyAttributes = 0x04,  // attribute changes (reported as modified)
  kNotifySize = 0x08,        // every write (reported as modified)
  kNotifyLastWrite = 0x10,   // a file written and closed (reported as modified)
};
constexpr u32 kDefaultNotifyFilter = kNotifyFileName | kNotifyDirName | kNotifyLastWrite;
constexpr u64 kAllWatches = ~0ull;

// Slot error codes as the table stores them (the platform's numbers).
constexpr u32 kWatchErrorInvalidData = 13;
constexpr u32 kWatchErrorIncomplete = 996;

class FileWatchListener {
 public:
  virtual ~FileWatchListener() = default;
  virtual void BeginBatch(u64 handle) = 0;
  virtual void Added(StringView name) = 0;
  virtual void Removed(StringView name) = 0;
  virtual void Renamed(StringView newName, StringView oldName) = 0;
  virtual void Modified(StringView name) = 0;
  virtual void EndBatch(u64 handle) = 0;
};

class FileWatchClient {
 public:
  virtual ~FileWatchClient() = default;
  // The seven delivery operations, in the order of their index for BeforeEvent.
  virtual void OnFileAdded(StringView root, StringView name) = 0;
  virtual void OnFileRemoved(StringView root, StringView name) = 0;
  virtual void OnFileRenamed(StringView root, StringView newName, StringView oldName) = 0;
  virtual void OnFileModified(StringView root, StringView name) = 0;
  virtual void OnDirectoryAdded(StringView root, StringView name) { (void)root, (void)name; }
  virtual void OnDirectoryRemoved(StringView root, StringView name) { (void)root, (void)name; }
  virtual void OnDirectoryRenamed(StringView root, StringView newName, StringView oldName) {
    (void)root, (void)newName, (void)oldName;
  }
  // Index 0-6 of the delivery operation about to be called.
  virtual void BeforeEvent(u32 index) { (void)index; }
};

// Kinds of the watcher object's queue.
enum FileWatchEventKind : u32 {
  kWatchEventRoot = 1,  // the entry's name becomes the root of the entries that follow
  kWatchEventAdded = 2,
  kWatchEventRemoved = 3,
  kWatchEventRenameOld = 4,  // the next entry must be kWatchEventRenameNew
  kWatchEventRenameNew = 5,
  kWatchEventModified = 6,
  kWatchEventDirAdded = 7,
  kWatchEventDirRemoved = 8,
  kWatchEventDirRenameOld = 9,  // the next entry must be kWatchEventDirRenameNew
  kWatchEventDirRenameNew = 10,
  kWatchEventEndRoot = 11,  // the root becomes the empty text
};

class FileSystemWatcher {
 public:
  struct QueuedEvent {
    u32 nameId;  // name-table id
    u32 kind;
  };
  using Clock = u64 (*)();  // performance-counter ticks

  FileSystemWatcher();
  ~FileSystemWatcher() { Destroy(); }
  FileSystemWatcher(const FileSystemWatcher&) = delete;
  FileSystemWatcher& operator=(const FileSystemWatcher&) = delete;

  // ---- the watch table ----
  // Opens a slot on a directory (with the whole tree below it when `subtree`) and starts watching.
  // The handle, or 0 when the directory cannot be watched (logged).
  static u64 OpenSlot(StringView directory, bool subtree, u32 filter, FileWatchListener* listener);
  static void PollSlot(u32 slot);
  static void CloseSlot(u32 slot);
  // -1 closes every slot; another handle closes its slot only while it is current.
  static void Unwatch(u64 handle);
  // Releases every slot and the pages; the table is empty afterwards.
  static void ShutdownTable();
  // Table state, for tests and reports.
  static u32 SlotCount();
  static u32 SlotError(u32 slot);
  static bool SlotOpen(u32 slot);
  // Replaces the system's non-waiting read of a slot (tests): returns the bytes placed in `buffer`,
  // 0 for a completion that lost changes, or -1 with `*error` set (996: nothing has arrived).
  using ReadHook = i64 (*)(u32 slot, void* buffer, u32 size, u32* error);
  static void SetReadHook(ReadHook hook);

  // ---- the watcher object ----
  // Watches a directory for this object: a slot whose events fill the queue. False when it cannot.
  bool Watch(StringView directory, bool subtree, u32 filter = kDefaultNotifyFilter);
  void SetClient(FileWatchClient* client) { m_client = client; }
  void SetQuietDelay(f64 seconds) { m_quietDelay = seconds; }
  // Pieces separated by ';', trimmed; names matching one of them (wildcards '*' and '?') are queued.
  // No piece: every name.
  void SetFilter(StringView text);
  void SetClock(Clock clock) { m_clock = clock ? clock : &DefaultClock; }

  // Per frame: polls the watches, then delivers the queue when the last event is older than the quiet
  // delay.
  void Update();
  void Reset();
  void Destroy();

  // Appends to the queue and stamps the time (what the object's own listener does).
  void QueueEvent(StringView name, u32 kind);
  u32 QueueCount() const { return static_cast<u32>(m_queue.size()); }
  const std::vector<u64>& Handles() const { return m_handles; }
  const std::vector<StringView>& FilterPieces() const { return m_filterPieces; }

 private:
  class Producer;
  static u64 DefaultClock();
  bool PassesFilter(StringView name) const;

  std::vector<u64> m_handles;
  std::string m_filterText;
  std::vector<StringView> m_filterPieces;  // views into m_filterText
  std::vector<QueuedEvent> m_queue;
  u64 m_lastEventTime = 0;
  u32 m_secondCounter = 0;
  f64 m_quietDelay = 0;
  FileWatchClient* m_client = nullptr;
  bool m_busy = false;
  Clock m_clock;
  Producer* m_producer;
};
