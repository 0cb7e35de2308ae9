/*
 * Watches directories for changes through inotify and delivers the changes later, in batches, to a
 * client. A table of slots shared by every watcher holds one inotify instance per watched
 * directory; polling a slot turns raw records into listener calls, and the watcher's producer
 * filters these and queues them between root markers. Update polls first, then drains the queue
 * once no event has been queued for the quiet delay. Slots are addressed by handles with a
 * generation, so a handle of a closed slot is recognised. Nothing here locks the table or the
 * queue, so calls must not overlap between threads.
 */
#include "Core/FileSystem/FileSystemWatcher.h"

#include <dirent.h>
#include <errno.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/TextUtil.h"
#include "Core/Time/Timer.h"

namespace {

// ---- shared path text ----

struct SharedText {
  std::atomic<u32> refs;
  u32 length;
  char text[1];
};

// Stands for "no path": a slot is closed exactly when its path has length 0. ReleaseText leaves
// this object alone, as it does not come from the heap.
SharedText g_emptyText{{1u << 30}, 0, {0}};

SharedText* MakeText(StringView s) {
  // The one-character array inside SharedText already provides the byte for the terminating zero,
  // so only the text length is added.
  void* p = GlobalHeap::Alloc(sizeof(SharedText) + s.len);
  SharedText* t = new (p) SharedText{{1}, s.len, {0}};
  std::memcpy(t->text, s.ptr, s.len);
  t->text[s.len] = 0;
  return t;
}

void ReleaseText(SharedText* t) {
  if (!t || t == &g_emptyText) return;
  if (t->refs.fetch_sub(1) == 1) GlobalHeap::Free(t);
}

// ---- the watch table ----

constexpr u32 kSlotsPerPage = 11;
constexpr u32 kBufferUnits = 16384;  // 64 KB of change records per read
constexpr int kInvalidHandle = -1;

struct SubWatch {
  int wd;
  FilePath relative;  // "" for the watched directory itself
};

// One watched directory. Slots sit in pages that stay where they are when the table grows, so a
// reference to a slot holds until ShutdownTable.
struct FileWatchSlot {
  int directoryHandle = kInvalidHandle;  // the inotify instance
  u32* buffer = nullptr;
  u32 bufferUnits = 0;
  u32 filter = 0;
  bool subtree = false;
  // Once non-zero, PollSlot skips the slot until it is closed and opened again.
  u32 lastError = 0;
  std::vector<SubWatch>* watches = nullptr;  // one per directory of the tree
  SharedText* path = &g_emptyText;
  FileWatchListener* listener = nullptr;
  // Given anew at each opening; a handle is valid only while its upper half equals this.
  u32 generation = 0;
  // Set while a batch is being reported. PollSlot and CloseSlot check it, so a listener must not
  // poll or close the slot from inside Added, Removed, Renamed or Modified.
  bool busy = false;
  i32 nextFree = -1;
};

struct WatchTable {
  u32 slotCount = 0;
  FileWatchSlot** pages = nullptr;
  u32 pageCount = 0;
  i32 freeHead = -1;
  u32 generationCounter = 0;
};

WatchTable g_table;
FileSystemWatcher::ReadHook g_readHook = nullptr;

// With 11 slots to a page, index 25 is page 2, entry 3. The caller must keep the index below
// slotCount.
FileWatchSlot& SlotAt(u32 index) { return g_table.pages[index / kSlotsPerPage][index % kSlotsPerPage]; }

// Index 3 with generation 5 gives 0x0000000500000003. Generations start at 1, which keeps the
// first handles apart from 0, OpenSlot's failure value.
u64 MakeHandle(u32 index, u32 generation) { return (static_cast<u64>(generation) << 32) | index; }

bool HandleIsCurrent(u64 handle) {
  const u32 index = static_cast<u32>(handle);
  if (index >= g_table.slotCount) return false;
  FileWatchSlot& slot = SlotAt(index);
  // The generation alone is not enough: a closed slot keeps its old one until it is reused, so the
  // path must be set too.
  return slot.generation == static_cast<u32>(handle >> 32) && slot.path->length != 0;
}

// Takes the most recently closed slot first and extends the table only when the free list is
// empty. The slot returned still counts as closed until OpenSlot gives it a path.
u32 AllocateSlot() {
  if (g_table.freeHead >= 0) {
    const u32 index = static_cast<u32>(g_table.freeHead);
    g_table.freeHead = SlotAt(index).nextFree;
    SlotAt(index).nextFree = -1;
    return index;
  }
  const u32 index = g_table.slotCount;
  if (index / kSlotsPerPage >= g_table.pageCount) {
    const u32 pages = g_table.pageCount + 1;
    auto** grown = static_cast<FileWatchSlot**>(GlobalHeap::Alloc(sizeof(FileWatchSlot*) * pages));
    // Only the array of page pointers is copied; the pages themselves do not move.
    if (g_table.pages) std::memcpy(grown, g_table.pages, sizeof(FileWatchSlot*) * g_table.pageCount);
    GlobalHeap::Free(g_table.pages);
    void* page = GlobalHeap::Alloc(sizeof(FileWatchSlot) * kSlotsPerPage);
    grown[g_table.pageCount] = static_cast<FileWatchSlot*>(page);
    for (u32 i = 0; i < kSlotsPerPage; ++i) new (&grown[g_table.pageCount][i]) FileWatchSlot();
    g_table.pages = grown;
    g_table.pageCount = pages;
  }
  g_table.slotCount = index + 1;
  return index;
}

// Translates the kNotify bits into inotify events. IN_ONLYDIR makes adding the watch fail when the
// path is not a directory.
u32 InotifyMask(u32 filter) {
  u32 mask = IN_DELETE_SELF | IN_MOVE_SELF;
  if (filter & (kNotifyFileName | kNotifyDirName)) mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  if (filter & kNotifyAttributes) mask |= IN_ATTRIB;
  if (filter & kNotifySize) mask |= IN_MODIFY;
  if (filter & kNotifyLastWrite) mask |= IN_CLOSE_WRITE;
  return mask | IN_ONLYDIR;
}

FilePath JoinRelative(StringView dir, StringView name) {
  FilePath p(dir);
  if (!p.Empty() && !name.empty()) p.Append('/');
  p.Append(name);
  return p;
}

// Expects the slot's handle, path, filter and watch list to be set. False when the system refuses
// the watch, for example because the directory has already gone.
bool AddSubWatch(FileWatchSlot& slot, StringView relative) {
  FilePath full = JoinRelative(StringView(slot.path->text, slot.path->length), relative);
  const int wd = inotify_add_watch(slot.directoryHandle, full.c_str(), InotifyMask(slot.filter));
  if (wd < 0) return false;
  for (SubWatch& w : *slot.watches) {
    // inotify returns the same descriptor for a directory it already watches, so the entry takes
    // the new path instead of being added twice.
    if (w.wd == wd) {
      w.relative = relative;
      return true;
    }
  }
  slot.watches->push_back({wd, FilePath(relative)});
  return true;
}

// Watches every directory below `relative` (which is watched already). With `report`, every entry found
// is reported as added: it may have appeared before its directory was watched.
void WatchTree(FileWatchSlot& slot, StringView relative, bool report, u32 depth) {
  // Bounds the recursion; directories nested deeper are neither watched nor reported.
  if (depth > 64) return;
  FilePath full = JoinRelative(StringView(slot.path->text, slot.path->length), relative);
  DIR* dir = opendir(full.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const FilePath child = JoinRelative(relative, StringView(e->d_name));
    bool isDir = e->d_type == DT_DIR;
    // Some file systems do not fill in the entry type. lstat is used so that a symbolic link to a
    // directory is not followed, just as with DT_DIR.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      const FilePath childFull = JoinRelative(StringView(slot.path->text, slot.path->length), child);
      isDir = lstat(childFull.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (report && slot.listener) slot.listener->Added(child);
    // The watch is set before the directory is listed, so an entry created in between is not
    // missed. It may be seen twice, by the scan and as an event; the producer's queue drops the
    // repeat.
    if (isDir && AddSubWatch(slot, child)) WatchTree(slot, child, report, depth + 1);
  }
  closedir(dir);
}

// Null for a descriptor no longer in the list. The pointer holds only until the list changes.
const SubWatch* FindWatch(const FileWatchSlot& slot, int wd) {
  for (const SubWatch& w : *slot.watches) {
    if (w.wd == wd) return &w;
  }
  return nullptr;
}

// A directory of the tree renamed: the watches below it follow.
void RenameWatches(FileWatchSlot& slot, StringView oldRel, StringView newRel) {
  for (SubWatch& w : *slot.watches) {
    const StringView r = w.relative.View();
    if (r == oldRel || (r.len > oldRel.len && r.Sub(0, oldRel.len) == oldRel && r[oldRel.len] == '/')) {
      FilePath moved(newRel);
      moved.Append(r.Sub(oldRel.len));
      w.relative = moved;
    }
  }
}

// A directory left the tree: its watches and those below it go.
void DropWatches(FileWatchSlot& slot, StringView rel) {
  auto& list = *slot.watches;
  for (size_t i = 0; i < list.size();) {
    const StringView r = list[i].relative.View();
    if (!rel.empty() && (r == rel || (r.len > rel.len && r.Sub(0, rel.len) == rel && r[rel.len] == '/'))) {
      inotify_rm_watch(slot.directoryHandle, list[i].wd);
      // The last entry fills the gap and `i` stays put, so that entry is tested next.
      list[i] = list.back();
      list.pop_back();
    } else {
      ++i;
    }
  }
}

// The instance is non-blocking: with nothing to read this returns -1 with kWatchErrorIncomplete,
// which PollSlot takes as the normal end of reading. Other failures pass errno on.
i64 SystemRead(u32 index, void* buffer, u32 size, u32* error) {
  FileWatchSlot& slot = SlotAt(index);
  const ssize_t n = read(slot.directoryHandle, buffer, size);
  if (n >= 0) return n;
  *error = (errno == EAGAIN || errno == EWOULDBLOCK) ? kWatchErrorIncomplete : static_cast<u32>(errno);
  return -1;
}

// The first half of a move, waiting for the IN_MOVED_TO with the same cookie. PollSlot owns it
// across its passes, so a pair split between two reads is still joined.
struct PendingMove {
  bool active = false;
  u32 cookie = 0;
  bool isDir = false;
  FilePath name;
};

// Walks one completed read; false when the records are malformed.
bool WalkRecords(FileWatchSlot& slot, const u8* data, u32 size, PendingMove& pending) {
  FileWatchListener* listener = slot.listener;
  // The awaited second half did not come, so the entry is reported as removed and a directory's
  // watches are dropped.
  auto flushPending = [&]() {
    if (!pending.active) return;
    pending.active = false;
    if (pending.isDir && slot.subtree) DropWatches(slot, pending.name);
    if (listener) listener->Removed(pending.name);
  };
  u32 offset = 0;
  while (offset + sizeof(inotify_event) <= size) {
    inotify_event ev;
    std::memcpy(&ev, data + offset, sizeof(ev));
    const u32 recordSize = static_cast<u32>(sizeof(inotify_event)) + ev.len;
    // Compared with the bytes left instead of adding to the offset, so a huge length cannot wrap
    // around and pass.
    if (recordSize > size - offset) return false;
    const char* rawName = reinterpret_cast<const char*>(data + offset + sizeof(inotify_event));
    // The length in the record includes zero padding: "a.txt" may arrive with ev.len 16, making a
    // 32-byte record with a 5-character name.
    const u32 nameLength = ev.len ? static_cast<u32>(strnlen(rawName, ev.len)) : 0;
    // Advanced before any `continue` below, so that a skipped record does not stall the loop.
    offset += recordSize;

    // The kernel's queue was full and events were lost. Watching goes on, and the lost changes are
    // not reported.
    if (ev.mask & IN_Q_OVERFLOW) {
      CORE_LOG(LOG_WARNING, "FileSystemWatcher: Not enough memory.");
      continue;
    }
    const SubWatch* watch = FindWatch(slot, ev.wd);
    // The kernel has ended this watch, because its directory was deleted or the watch was removed.
    // The entry must go, or a later lookup could find a dead descriptor.
    if (ev.mask & IN_IGNORED) {
      auto& list = *slot.watches;
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].wd == ev.wd) {
          list[i] = list.back();
          list.pop_back();
          break;
        }
      }
      continue;
    }
    if (!watch || nameLength == 0) continue;  // events of the directories themselves
    FilePath name = JoinRelative(watch->relative, StringView(rawName, nameLength));
    name.ReplaceAll("\\", "/");
    const bool isDir = (ev.mask & IN_ISDIR) != 0;
    // This also skips the upkeep of watches below, so directories that appear later are followed
    // only when the filter has kNotifyDirName.
    if (isDir && !(slot.filter & kNotifyDirName)) continue;
    if (!isDir && !(slot.filter & (kNotifyFileName | kNotifyAttributes | kNotifySize | kNotifyLastWrite))) continue;

    if (ev.mask & IN_MOVED_TO) {
      // Both halves lie within the tree: one rename is reported, and for a directory the watches
      // below it take the new path.
      if (pending.active && pending.cookie == ev.cookie) {
        pending.active = false;
        if (isDir && slot.subtree) RenameWatches(slot, pending.name, name);
        if (listener) listener->Renamed(name, pending.name);
        continue;
      }
      // The entry came from outside the tree, so it counts as added. A directory moved in brings
      // contents that cause no events of their own, which is why the scan reports them.
      flushPending();
      if (listener) listener->Added(name);
      if (isDir && slot.subtree && AddSubWatch(slot, name)) WatchTree(slot, name, true, 0);
      continue;
    }
    // A record that gets this far ends the wait. A move of "a" out of the tree followed by the
    // creation of "b" yields Removed "a", then Added "b".
    flushPending();
    if (ev.mask & IN_MOVED_FROM) {
      pending.active = true;
      pending.cookie = ev.cookie;
      pending.isDir = isDir;
      pending.name = name;
    } else if (ev.mask & IN_CREATE) {
      if (listener) listener->Added(name);
      // Files may be created in a new directory before its watch exists; the scan reports those.
      if (isDir && slot.subtree && AddSubWatch(slot, name)) WatchTree(slot, name, true, 0);
    } else if (ev.mask & IN_DELETE) {
      // No watches are dropped here; those of a deleted directory go with their IN_IGNORED
      // records.
      if (listener) listener->Removed(name);
    } else if (ev.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
      if (listener) listener->Modified(name);
    }
  }
  return true;
}

}  // namespace

// ---- table operations ----

u64 FileSystemWatcher::OpenSlot(StringView directory, bool subtree, u32 filter, FileWatchListener* listener) {
  if (directory.empty()) return 0;
  FilePath dir(directory);
  dir.ToForwardSlashes();
  while (dir.Length() > 1 && dir[dir.Length() - 1] == '/') dir.Truncate(dir.Length() - 1);
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    CORE_LOG(LOG_ERROR, "FileSystemWatcher: cannot watch '%s' (error %d)", dir.c_str(), errno);
    return 0;
  }
  const int wd = inotify_add_watch(fd, dir.c_str(), InotifyMask(filter));
  if (wd < 0) {
    CORE_LOG(LOG_ERROR, "FileSystemWatcher: cannot watch '%s' (error %d)", dir.c_str(), errno);
    close(fd);
    return 0;
  }
  const u32 index = AllocateSlot();
  FileWatchSlot& slot = SlotAt(index);
  slot.directoryHandle = fd;
  slot.bufferUnits = kBufferUnits;
  slot.buffer = static_cast<u32*>(GlobalHeap::Alloc(sizeof(u32) * kBufferUnits));
  slot.filter = filter;
  slot.subtree = subtree;
  slot.lastError = 0;
  slot.watches = new (GlobalHeap::Alloc(sizeof(std::vector<SubWatch>))) std::vector<SubWatch>();
  slot.watches->push_back({wd, FilePath()});
  slot.path = MakeText(dir.View());
  slot.generation = ++g_table.generationCounter;
  slot.busy = false;
  // WatchTree reads the slot's path, filter and watch list, so they are filled in above.
  if (subtree) {
    // Existing directories are watched now; their contents are not news.
    FileWatchListener* keep = slot.listener;
    slot.listener = nullptr;
    WatchTree(slot, StringView(), false, 0);
    slot.listener = keep;
  }
  slot.listener = listener;
  return MakeHandle(index, slot.generation);
}

// Does nothing for a closed or failed slot. Otherwise reads at most twice and reports all it finds
// as one batch; BeginBatch is called only once there is data, so a quiet poll tells the listener
// nothing.
void FileSystemWatcher::PollSlot(u32 index) {
  CORE_CHECK(index < g_table.slotCount);
  FileWatchSlot& slot = SlotAt(index);
  CORE_CHECK(!slot.busy);
  if (slot.path->length == 0 || slot.lastError != 0) return;
  const u64 handle = MakeHandle(index, slot.generation);
  bool batch = false;
  PendingMove pending;
  for (u32 pass = 0; pass < 2; ++pass) {
    u32 error = 0;
    const i64 n = g_readHook ? g_readHook(index, slot.buffer, slot.bufferUnits * 4, &error)
                             : SystemRead(index, slot.buffer, slot.bufferUnits * 4, &error);
    if (n < 0) {
      // Having nothing to read is no error; any other failure is stored and stops later polls of
      // this slot.
      if (error != kWatchErrorIncomplete) slot.lastError = error ? error : kWatchErrorInvalidData;
      break;
    }
    if (n == 0) {
      CORE_LOG(LOG_WARNING, "FileSystemWatcher: Not enough memory.");
      continue;  // watching goes on; the next pass reads again
    }
    if (!batch) {
      batch = true;
      slot.busy = true;
      if (slot.listener) slot.listener->BeginBatch(handle);
    }
    // 16 bytes is the fixed part of an inotify record, so anything shorter cannot hold one. After
    // malformed data the batch is still closed below.
    if (n < 16 || !WalkRecords(slot, reinterpret_cast<const u8*>(slot.buffer), static_cast<u32>(n), pending)) {
      slot.lastError = kWatchErrorInvalidData;
      break;
    }
  }
  if (pending.active) {
    // The other half of a move never came: the entry left the tree.
    if (pending.isDir && slot.subtree) DropWatches(slot, pending.name);
    if (!batch) {
      batch = true;
      slot.busy = true;
      if (slot.listener) slot.listener->BeginBatch(handle);
    }
    if (slot.listener) slot.listener->Removed(pending.name);
  }
  if (batch) {
    // Cleared before the call, so the slot no longer counts as busy during EndBatch.
    slot.busy = false;
    if (slot.listener) slot.listener->EndBatch(handle);
  }
}

// Closing a closed slot does nothing, which lets Unwatch run over the whole table. The slot must
// not be busy.
void FileSystemWatcher::CloseSlot(u32 index) {
  CORE_CHECK(index < g_table.slotCount);
  FileWatchSlot& slot = SlotAt(index);
  CORE_CHECK(!slot.busy);
  if (slot.path->length == 0) return;
  CORE_CHECK(slot.directoryHandle != kInvalidHandle && slot.watches != nullptr);
  close(slot.directoryHandle);  // drops every watch of the instance
  slot.directoryHandle = kInvalidHandle;
  GlobalHeap::Free(slot.buffer);
  slot.buffer = nullptr;
  slot.bufferUnits = 0;
  // The vector was built in heap memory with placement new, so its destructor is called by hand
  // before the memory is freed.
  slot.watches->~vector();
  GlobalHeap::Free(slot.watches);
  slot.watches = nullptr;
  ReleaseText(slot.path);
  // Marks the slot closed; from here on HandleIsCurrent rejects its handle.
  slot.path = &g_emptyText;
  slot.listener = nullptr;
  slot.lastError = 0;
  slot.nextFree = g_table.freeHead;
  g_table.freeHead = static_cast<i32>(index);
}

// A stale handle is ignored. kAllWatches closes every slot in the table, including those opened by
// other watchers.
void FileSystemWatcher::Unwatch(u64 handle) {
  if (handle == kAllWatches) {
    for (u32 i = 0; i < g_table.slotCount; ++i) CloseSlot(i);
    return;
  }
  if (HandleIsCurrent(handle)) CloseSlot(static_cast<u32>(handle));
}

void FileSystemWatcher::ShutdownTable() {
  for (u32 i = 0; i < g_table.slotCount; ++i) {
    FileWatchSlot& slot = SlotAt(i);
    if (slot.path->length != 0) {
      // Lets CloseSlot's check pass even when shutdown comes in the middle of a batch.
      slot.busy = false;
      CloseSlot(i);
    }
  }
  for (u32 p = 0; p < g_table.pageCount; ++p) GlobalHeap::Free(g_table.pages[p]);
  GlobalHeap::Free(g_table.pages);
  const u32 generation = g_table.generationCounter;
  g_table = WatchTable{};
  g_table.generationCounter = generation;  // handles of the old table stay stale
}

u32 FileSystemWatcher::SlotCount() { return g_table.slotCount; }
u32 FileSystemWatcher::SlotError(u32 slot) { return slot < g_table.slotCount ? SlotAt(slot).lastError : 0; }
bool FileSystemWatcher::SlotOpen(u32 slot) { return slot < g_table.slotCount && SlotAt(slot).path->length != 0; }
// The hook replaces the system read for all slots; null restores it.
void FileSystemWatcher::SetReadHook(ReadHook hook) { g_readHook = hook; }

// ---- the watcher object ----

// Turns the slot events of this object's watches into queue entries.
class FileSystemWatcher::Producer final : public FileWatchListener {
 public:
  explicit Producer(FileSystemWatcher* owner) : m_owner(owner) {}
  // Keeps the root path for the batch but queues nothing yet, so a batch whose events are all
  // filtered out leaves no markers.
  void BeginBatch(u64 handle) override {
    m_rootQueued = false;
    m_root = FilePath();
    const u32 index = static_cast<u32>(handle);
    if (index < g_table.slotCount) m_root = StringView(SlotAt(index).path->text, SlotAt(index).path->length);
  }
  void Added(StringView name) override { Queue(name, kWatchEventAdded); }
  void Removed(StringView name) override { Queue(name, kWatchEventRemoved); }
  void Renamed(StringView newName, StringView oldName) override {
    // A rename passes when either name does, and both names are then queued side by side, as
    // Update requires.
    if (!m_owner->PassesFilter(newName) && !m_owner->PassesFilter(oldName)) return;
    QueueRoot();
    m_owner->QueueEvent(oldName, kWatchEventRenameOld);
    m_owner->QueueEvent(newName, kWatchEventRenameNew);
  }
  void Modified(StringView name) override { Queue(name, kWatchEventModified); }
  void EndBatch(u64) override {
    if (m_rootQueued) m_owner->QueueEvent(StringView(), kWatchEventEndRoot);
    m_rootQueued = false;
  }

 private:
  void QueueRoot() {
    if (m_rootQueued) return;
    m_rootQueued = true;
    m_owner->QueueEvent(m_root, kWatchEventRoot);
  }
  void Queue(StringView name, u32 kind) {
    if (!m_owner->PassesFilter(name)) return;
    QueueRoot();
    // A repeat of the latest queued event of a name is dropped: the same change seen by the system
    // and by the scan of a new directory, or a file written twice before the delivery, is delivered once.
    const u32 id = NameTable::Intern(name);
    const auto& q = m_owner->m_queue;
    // Searches backwards for the latest event of this name under the same root. After "Added a" a
    // second "Added a" is dropped; after "Added a, Removed a" it is queued, since the latest kind
    // differs. A root marker of another directory ends the search, because the names before it
    // belong elsewhere.
    for (size_t i = q.size(); i-- > 0;) {
      if (q[i].kind == kWatchEventRoot) {
        if (!(StringView(NameTable::GetText(q[i].nameId), NameTable::GetLength(q[i].nameId)) == m_root.View())) break;
        continue;
      }
      if (q[i].kind == kWatchEventEndRoot || q[i].nameId != id) continue;
      if (q[i].kind == kind) return;
      break;
    }
    m_owner->QueueEvent(name, kind);
  }

  FileSystemWatcher* m_owner;
  FilePath m_root;
  bool m_rootQueued = false;
};

u64 FileSystemWatcher::DefaultClock() { return Timer::ReadCounter(); }

FileSystemWatcher::FileSystemWatcher() : m_clock(&DefaultClock), m_producer(new Producer(this)) {}

// The handle is remembered so that Update polls the slot and Reset or Destroy closes it.
bool FileSystemWatcher::Watch(StringView directory, bool subtree, u32 filter) {
  const u64 handle = OpenSlot(directory, subtree, filter, m_producer);
  if (handle == 0) return false;
  m_handles.push_back(handle);
  return true;
}

// Splits the text at ';' and trims blanks: " *.txt ; ;*.png" gives "*.txt" and "*.png". With no
// pieces left, every name passes. The pieces point into m_filterText, so the two must change
// together.
void FileSystemWatcher::SetFilter(StringView text) {
  m_filterText.assign(text.ptr ? text.ptr : "", text.len);
  m_filterPieces.clear();
  const char* s = m_filterText.data();
  const u32 n = static_cast<u32>(m_filterText.size());
  auto isBlank = [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; };
  u32 start = 0;
  // Runs one step past the end so that the last piece, which has no ';' after it, is taken too.
  for (u32 i = 0; i <= n; ++i) {
    if (i < n && s[i] != ';') continue;
    u32 a = start, b = i;
    while (a < b && isBlank(s[a])) ++a;
    while (b > a && isBlank(s[b - 1])) --b;
    if (b > a) m_filterPieces.push_back(StringView(s + a, b - a));
    start = i + 1;
  }
}

bool FileSystemWatcher::PassesFilter(StringView name) const {
  if (m_filterPieces.empty()) return true;
  const StringView fileName = PathFileName(name);
  for (StringView piece : m_filterPieces) {
    // A piece may match the whole relative path or just the file name, so "a.txt" also accepts
    // "sub/a.txt".
    if (WildcardMatchView(name, piece) || WildcardMatchView(fileName, piece)) return true;
  }
  return false;
}

void FileSystemWatcher::QueueEvent(StringView name, u32 kind) {
  m_queue.push_back({NameTable::Intern(name), kind});
  // Each queued entry, markers included, restarts the quiet time.
  m_lastEventTime = m_clock();
}

// Polls this object's watches, then delivers the queue in order once the quiet delay has passed.
// Client callbacks must not call Update or Reset, since the queue is being walked.
void FileSystemWatcher::Update() {
  CORE_CHECK(!m_busy);
  for (size_t h = 0; h < m_handles.size(); ++h) {
    const u64 handle = m_handles[h];
    if (handle == kAllWatches) {
      for (u32 i = 0; i < g_table.slotCount; ++i) PollSlot(i);
    } else if (HandleIsCurrent(handle)) {
      PollSlot(static_cast<u32>(handle));
    }
  }
  if (m_queue.empty()) return;
  const u64 elapsed = m_clock() - m_lastEventTime;  // read as unsigned
  // Ticks to seconds: at 0.001 ms per tick, 500000 ticks are 0.5 s. With a delay of 0 the events
  // go out in the same call that read them.
  const f64 quiet = static_cast<f64>(elapsed) * (TimerMsPerTick / 1000.0);
  if (quiet < m_quietDelay) return;

  m_busy = true;
  StringView root;
  auto text = [](u32 id) { return StringView(NameTable::GetText(id), NameTable::GetLength(id)); };
  for (size_t i = 0; i < m_queue.size(); ++i) {
    const QueuedEvent& e = m_queue[i];
    switch (e.kind) {
      case kWatchEventRoot: root = text(e.nameId); break;
      case kWatchEventEndRoot: root = StringView(); break;
      case kWatchEventRenameOld:
      // The kind for a new name is the kind for the old name plus one, and the two entries must be
      // neighbours.
      case kWatchEventDirRenameOld: CORE_CHECK(i + 1 < m_queue.size() && m_queue[i + 1].kind == e.kind + 1); break;
      case kWatchEventRenameNew:
      case kWatchEventDirRenameNew: {
        CORE_CHECK(i > 0 && m_queue[i - 1].kind == e.kind - 1);
        // Operation numbers for BeforeEvent: 0 added, 1 removed, 2 renamed and 3 modified for
        // files; 4 added, 5 removed and 6 renamed for directories.
        const u32 op = e.kind == kWatchEventRenameNew ? 2 : 6;
        if (m_client) {
          m_client->BeforeEvent(op);
          if (op == 2)
            m_client->OnFileRenamed(root, text(e.nameId), text(m_queue[i - 1].nameId));
          else
            m_client->OnDirectoryRenamed(root, text(e.nameId), text(m_queue[i - 1].nameId));
        }
        break;
      }
      default: {
        // Without a client the events are still consumed and cleared below, so they do not wait
        // for a client set later.
        if (!m_client) break;
        const StringView name = text(e.nameId);
        switch (e.kind) {
          case kWatchEventAdded:
            m_client->BeforeEvent(0);
            m_client->OnFileAdded(root, name);
            break;
          case kWatchEventRemoved:
            m_client->BeforeEvent(1);
            m_client->OnFileRemoved(root, name);
            break;
          case kWatchEventModified:
            m_client->BeforeEvent(3);
            m_client->OnFileModified(root, name);
            break;
          case kWatchEventDirAdded:
            m_client->BeforeEvent(4);
            m_client->OnDirectoryAdded(root, name);
            break;
          case kWatchEventDirRemoved:
            m_client->BeforeEvent(5);
            m_client->OnDirectoryRemoved(root, name);
            break;
          default: break;
        }
      }
    }
  }
  m_queue.clear();
  m_secondCounter = 0;
  m_busy = false;
}

// Returns the object to an idle state without client, filter or watches. The producer is kept, so
// Watch can be called again.
void FileSystemWatcher::Reset() {
  CORE_CHECK(!m_busy);
  m_client = nullptr;
  SetFilter(StringView());
  m_queue.clear();
  m_secondCounter = 0;
  m_quietDelay = 0;
  for (u64 handle : m_handles) Unwatch(handle);
  m_handles.clear();
}

void FileSystemWatcher::Destroy() {
  for (u64 handle : m_handles) Unwatch(handle);
  m_handles.clear();
  m_queue.clear();
  m_queue.shrink_to_fit();
  m_filterPieces.clear();
  m_filterText.clear();
  // The slots hold a plain pointer to the producer as their listener, so they are closed above
  // before it is deleted.
  delete m_producer;
  m_producer = nullptr;
}
