/*
 * Checks how changes in a watched directory become queued events and then client callbacks. Two
 * tests watch a real temporary folder and move a fake clock by hand, so the quiet delay is tested
 * without sleeping. The slot tests replace the system read with scripted inotify records and call
 * the poll directly, and the last test fills the queue itself. The clock, the scripted reads, the
 * read hook and the slots are shared by the whole process, so the fixtures reset them around each
 * test.
 */
#include "Core/FileSystem/FileSystemWatcher.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Core/FileSystem/TempDir.h"
#include "Core/Time/Timer.h"

namespace Core_FileSystem_FileSystemWatcher_test {
namespace {

// Time stands still unless a test adds ticks, so several Update calls in a row all see the same
// moment.
u64 g_now = 1000;
u64 FakeClock() { return g_now; }
// Counter ticks for a number of seconds.
u64 Ticks(f64 seconds) { return static_cast<u64>(seconds * 1000.0 / TimerMsPerTick); }

// Turns each callback into one line of text, so a test can compare a whole sequence or count a
// single event. A directory reported through its own callback gets the prefix "dir added", which
// keeps it apart from "added".
struct RecordingClient : FileWatchClient {
  std::vector<std::string> events;
  std::vector<u32> indices;
  std::string root;
  void OnFileAdded(StringView r, StringView n) override { Add(r, "added " + S(n)); }
  void OnFileRemoved(StringView r, StringView n) override { Add(r, "removed " + S(n)); }
  void OnFileRenamed(StringView r, StringView n, StringView o) override { Add(r, "renamed " + S(o) + " -> " + S(n)); }
  void OnFileModified(StringView r, StringView n) override { Add(r, "modified " + S(n)); }
  void OnDirectoryAdded(StringView r, StringView n) override { Add(r, "dir added " + S(n)); }
  void BeforeEvent(u32 index) override { indices.push_back(index); }
  // A view without text may hold a null pointer, and std::string must not be built from one, so an
  // empty literal takes its place.
  static std::string S(StringView v) { return std::string(v.ptr ? v.ptr : "", v.len); }
  void Add(StringView r, const std::string& e) {
    // Overwritten by each event, so it holds the root passed with the last one delivered.
    root = S(r);
    events.push_back(e);
  }
  size_t Count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
};

// Mode "wb" truncates, so the same helper creates new files and changes old ones. The ASSERT
// leaves only this helper on failure; the calling test goes on.
void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

struct WatcherTest : testing::Test {
  void SetUp() override { g_now = 1000; }
  void TearDown() override {
    // The hook and the slots are set through static calls and do not belong to one watcher object.
    // Without this the next test would still get scripted reads or find open slots.
    FileSystemWatcher::SetReadHook(nullptr);
    FileSystemWatcher::Unwatch(kAllWatches);
  }
};

TEST_F(WatcherTest, ChangesInATreeAreDeliveredOnceAfterTheQuietDelay) {
  TempDir dir;
  dir.Put("b.txt", "old");
  dir.Put("c.txt", "gone soon");
  dir.Put("d.txt", "to rename");
  dir.Put("sub/keep.txt", "x");

  RecordingClient client;
  FileSystemWatcher watcher;
  watcher.SetClock(&FakeClock);
  watcher.SetClient(&client);
  watcher.SetQuietDelay(0.5);
  // The files above exist before the watch starts, so they cause no "added" events. Clock, client
  // and delay are set first, so they apply from the first Update.
  ASSERT_TRUE(watcher.Watch(SV(dir.path()), true));

  WriteFile(dir / "a.txt", "new");
  WriteFile(dir / "b.txt", "changed");
  ASSERT_EQ(unlink((dir / "c.txt").c_str()), 0);
  ASSERT_EQ(rename((dir / "d.txt").c_str(), (dir / "e.txt").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "new").c_str(), 0755), 0);
  WriteFile(dir / "new/f.txt", "inside a new folder");
  WriteFile(dir / "sub/g.txt", "in an old folder");

  watcher.Update();  // the changes are read and queued; the last one is not yet quiet
  EXPECT_TRUE(client.events.empty());
  EXPECT_GT(watcher.QueueCount(), 0u);
  // 0.4 s is still below the delay of 0.5 s, so the queue must hold back. The next step brings the
  // total to 0.6 s and releases it.
  g_now += Ticks(0.4);
  watcher.Update();
  EXPECT_TRUE(client.events.empty());
  g_now += Ticks(0.2);
  watcher.Update();
  // new/f.txt is written before Update has read the creation of its folder, yet it must be
  // reported, and exactly once. The folder itself arrives here through the file callback, as
  // "added new".
  for (const char* e : {"added a.txt", "modified b.txt", "removed c.txt", "renamed d.txt -> e.txt", "added new",
                        "added new/f.txt", "added sub/g.txt"}) {
    EXPECT_EQ(client.Count(e), 1u) << e;
  }
  // Writing sub/g.txt must not be taken for a change of its untouched neighbour.
  EXPECT_EQ(client.Count("modified sub/keep.txt"), 0u);
  EXPECT_EQ(client.root, dir.path());
  EXPECT_EQ(watcher.QueueCount(), 0u);

  // Nothing more: the queue was emptied.
  const size_t delivered = client.events.size();
  g_now += Ticks(10);
  watcher.Update();
  EXPECT_EQ(client.events.size(), delivered);

  // The new folder is watched from now on; a file written twice is one change.
  WriteFile(dir / "new/h.txt", "later");
  WriteFile(dir / "e.txt", "1");
  // Both writes fall before the next Update, so they are merged while queued and the client hears
  // of one modification.
  WriteFile(dir / "e.txt", "2");
  watcher.Update();
  g_now += Ticks(1);
  watcher.Update();
  EXPECT_EQ(client.Count("added new/h.txt"), 1u);
  EXPECT_EQ(client.Count("modified e.txt"), 1u);
}

TEST_F(WatcherTest, FilterPiecesLimitWhatIsQueued) {
  TempDir dir;
  RecordingClient client;
  FileSystemWatcher watcher;
  watcher.SetClock(&FakeClock);
  watcher.SetClient(&client);
  // Pieces are split at ';', trimmed of spaces and tabs, and dropped when empty. The text gives "
  // *.cfg ", "", " log.txt\t" and "", of which two pieces remain.
  watcher.SetFilter(" *.cfg ;; log.txt\t;");
  ASSERT_EQ(watcher.FilterPieces().size(), 2u);
  EXPECT_TRUE(watcher.FilterPieces()[0] == StringView("*.cfg"));
  EXPECT_TRUE(watcher.FilterPieces()[1] == StringView("log.txt"));
  ASSERT_TRUE(watcher.Watch(SV(dir.path()), false));
  WriteFile(dir / "game.cfg", "a");
  WriteFile(dir / "log.txt", "b");
  WriteFile(dir / "other.dat", "c");
  watcher.Update();  // quiet delay 0: delivered at once
  EXPECT_EQ(client.Count("added game.cfg"), 1u);
  EXPECT_EQ(client.Count("added log.txt"), 1u);
  EXPECT_EQ(client.Count("added other.dat"), 0u);
  watcher.Reset();
  EXPECT_TRUE(watcher.FilterPieces().empty());
  EXPECT_TRUE(watcher.Handles().empty());
  EXPECT_EQ(FileSystemWatcher::SlotOpen(0) && FileSystemWatcher::SlotCount() == 1, false);
}

// ---- reads made up by the tests ----

struct Read {
  // One scripted answer. The result is separate from the bytes, so a test can play a zero-byte
  // completion or a failure without any data.
  std::vector<u8> bytes;
  i64 result;  // -1 error
  u32 error;
};
std::vector<Read> g_reads;
u32 g_readCalls = 0;

// Plays the scripted reads in order, one per call. With none left it fails with the "nothing yet"
// error, which is how a poll normally runs dry. Calls are counted before anything else, so failing
// reads count too.
i64 FakeRead(u32, void* buffer, u32 size, u32* error) {
  ++g_readCalls;
  if (g_reads.empty()) {
    *error = kWatchErrorIncomplete;
    return -1;
  }
  Read r = g_reads.front();
  g_reads.erase(g_reads.begin());
  if (r.result < 0) {
    *error = r.error;
    return -1;
  }
  // The copy is clipped to the caller's buffer but the result is returned as scripted, so a
  // scripted read has to fit the buffer.
  if (!r.bytes.empty()) std::memcpy(buffer, r.bytes.data(), std::min<size_t>(r.bytes.size(), size));
  return r.result;
}

// Builds a record as inotify lays it out: a 16-byte header, then the name with at least one zero,
// padded here to a multiple of 4. For "x.txt" the length is (5 + 1 + 3) & ~3 = 8, so the record
// takes 24 bytes. A null name gives a bare header.
void AppendEvent(std::vector<u8>& out, u32 mask, u32 cookie, const char* name) {
  const u32 len = name ? static_cast<u32>((std::strlen(name) + 1 + 3) & ~3u) : 0;
  inotify_event ev{1, mask, cookie, len};  // wd 1: the watched directory of a new slot
  const size_t at = out.size();
  // The new bytes are zero-filled, which supplies both the terminator and the padding after the
  // name.
  out.resize(at + sizeof(ev) + len, 0);
  std::memcpy(out.data() + at, &ev, sizeof(ev));
  if (name) std::memcpy(out.data() + at + sizeof(ev), name, std::strlen(name));
}

// Batch markers go into the same list as the events, so a test sees what lies inside a batch, and
// also a batch with nothing in it.
struct SlotRecorder : FileWatchListener {
  std::vector<std::string> calls;
  void BeginBatch(u64) override { calls.push_back("begin"); }
  void Added(StringView n) override { calls.push_back("added " + std::string(n.ptr, n.len)); }
  void Removed(StringView n) override { calls.push_back("removed " + std::string(n.ptr, n.len)); }
  void Renamed(StringView n, StringView o) override {
    calls.push_back("renamed " + std::string(o.ptr, o.len) + " -> " + std::string(n.ptr, n.len));
  }
  void Modified(StringView n) override { calls.push_back("modified " + std::string(n.ptr, n.len)); }
  void EndBatch(u64) override { calls.push_back("end"); }
};

struct FakeSlotTest : WatcherTest {
  void SetUp() override {
    WatcherTest::SetUp();
    // A test may leave reads unused, as AtMostTwoReadsPerPoll does, and they would be played into
    // the next one.
    g_reads.clear();
    g_readCalls = 0;
    FileSystemWatcher::SetReadHook(&FakeRead);
    handle = FileSystemWatcher::OpenSlot(SV(dir.path()), false, kDefaultNotifyFilter, &recorder);
    ASSERT_NE(handle, 0u);
    // The low 32 bits of a handle are the slot index; the static slot functions take that index,
    // while Unwatch takes the full handle.
    slot = static_cast<u32>(handle);
  }
  TempDir dir;
  // The slot keeps reporting to this object by address. TearDown closes the slots before the
  // members are destroyed.
  SlotRecorder recorder;
  u64 handle = 0;
  u32 slot = 0;
};

TEST_F(FakeSlotTest, ARenamePairGivesOneRenamed) {
  Read r{{}, 0, 0};
  AppendEvent(r.bytes, IN_CREATE, 0, "x.txt");
  AppendEvent(r.bytes, IN_MOVED_FROM, 7, "old.txt");
  // The equal cookie 7 joins this record with the one before it into a single rename.
  AppendEvent(r.bytes, IN_MOVED_TO, 7, "new.txt");
  AppendEvent(r.bytes, IN_MOVED_FROM, 8, "leaving.txt");  // no partner: it left the folder
  AppendEvent(r.bytes, IN_CLOSE_WRITE, 0, "x.txt");
  // The records take 24 + 24 + 24 + 28 + 24 = 124 bytes, and the result must cover all of them for
  // the last one to be parsed.
  r.result = static_cast<i64>(r.bytes.size());
  g_reads.push_back(r);
  FileSystemWatcher::PollSlot(slot);
  const std::vector<std::string> expected = {
      "begin", "added x.txt", "renamed old.txt -> new.txt", "removed leaving.txt", "modified x.txt", "end"};
  EXPECT_EQ(recorder.calls, expected);
  EXPECT_EQ(FileSystemWatcher::SlotError(slot), 0u);
}

TEST_F(FakeSlotTest, AShortCompletionSetsInvalidDataAndStopsPolling) {
  // Seven bytes cannot hold a 16-byte header. The batch is still opened and closed, but nothing is
  // reported in it.
  g_reads.push_back({std::vector<u8>(7, 0), 7, 0});
  FileSystemWatcher::PollSlot(slot);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(FileSystemWatcher::SlotError(slot), kWatchErrorInvalidData);
  const u32 calls = g_readCalls;
  FileSystemWatcher::PollSlot(slot);
  // The stored error keeps the second poll from reaching the read function at all.
  EXPECT_EQ(g_readCalls, calls);
}

TEST_F(FakeSlotTest, AZeroByteCompletionWarnsAndKeepsWatching) {
  LogCapture log;
  // A result of 0 carries no records and is no failure either: no batch begins, and the slot stays
  // usable after the warning.
  g_reads.push_back({{}, 0, 0});
  FileSystemWatcher::PollSlot(slot);
  EXPECT_TRUE(recorder.calls.empty());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], (std::pair<u32, std::string>{LOG_WARNING, "FileSystemWatcher: Not enough memory."}));
  EXPECT_EQ(FileSystemWatcher::SlotError(slot), 0u);
  // Other failures are kept and end polling; "nothing yet" is not a failure.
  FileSystemWatcher::PollSlot(slot);
  EXPECT_EQ(FileSystemWatcher::SlotError(slot), 0u);
  g_reads.push_back({{}, -1, 5});
  FileSystemWatcher::PollSlot(slot);
  EXPECT_EQ(FileSystemWatcher::SlotError(slot), 5u);
}

TEST_F(FakeSlotTest, AtMostTwoReadsPerPoll) {
  for (int i = 0; i < 3; ++i) {
    Read r{{}, 0, 0};
    AppendEvent(r.bytes, IN_CREATE, 0, ("f" + std::to_string(i)).c_str());
    r.result = static_cast<i64>(r.bytes.size());
    g_reads.push_back(r);
  }
  FileSystemWatcher::PollSlot(slot);
  // Both reads land in one batch. The third stays in the script for the next poll.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"begin", "added f0", "added f1", "end"}));
  EXPECT_EQ(g_reads.size(), 1u);
}

TEST_F(FakeSlotTest, StaleHandlesAreIgnored) {
  FileSystemWatcher::Unwatch(handle);
  EXPECT_FALSE(FileSystemWatcher::SlotOpen(slot));
  // The slot is reused with a new generation; the old handle neither polls nor closes it.
  const u64 again = FileSystemWatcher::OpenSlot(SV(dir.path()), false, kDefaultNotifyFilter, &recorder);
  ASSERT_EQ(static_cast<u32>(again), slot);
  ASSERT_NE(again, handle);
  // The index in the old handle matches the reopened slot, so only the remaining bits stop this
  // call from closing a watch that belongs to someone else.
  FileSystemWatcher::Unwatch(handle);
  EXPECT_TRUE(FileSystemWatcher::SlotOpen(slot));
  FileSystemWatcher::Unwatch(again);
  EXPECT_FALSE(FileSystemWatcher::SlotOpen(slot));
}

// Entries are queued by hand here, so their order and kinds are exact and no directory is
// involved.
TEST_F(WatcherTest, QueueDeliveryOrderAndMisuse) {
  RecordingClient client;
  FileSystemWatcher watcher;
  watcher.SetClock(&FakeClock);
  watcher.SetClient(&client);
  watcher.Update();  // empty queue, delay 0: nothing is called
  EXPECT_TRUE(client.indices.empty());
  watcher.QueueEvent("root/dir", kWatchEventRoot);
  watcher.QueueEvent("a", kWatchEventAdded);
  watcher.QueueEvent("old", kWatchEventRenameOld);
  watcher.QueueEvent("new", kWatchEventRenameNew);
  watcher.QueueEvent("d", kWatchEventDirAdded);
  watcher.QueueEvent("", kWatchEventEndRoot);
  watcher.QueueEvent("m", kWatchEventModified);
  watcher.Update();
  EXPECT_EQ(client.events, (std::vector<std::string>{"added a", "renamed old -> new", "dir added d", "modified m"}));
  // These are not queue positions, since 3 follows 4. Each kind has its own number: added 0,
  // renamed 2, directory added 4, modified 3. Root entries and the two halves of a rename cause no
  // calls of their own.
  EXPECT_EQ(client.indices, (std::vector<u32>{0, 2, 4, 3}));
  EXPECT_EQ(client.root, "");  // after the end-of-root entry

  // The old name of a rename must be followed directly by its new name; any other entry in between
  // ends the process.
  watcher.QueueEvent("old", kWatchEventRenameOld);
  watcher.QueueEvent("x", kWatchEventAdded);
  EXPECT_DEATH(watcher.Update(), "");
  // The death check ran Update in a child process, so this process still holds the two bad
  // entries.
  watcher.Reset();

  // Calling Update from inside a callback is forbidden and must end the process as well.
  struct Reentrant : RecordingClient {
    FileSystemWatcher* w = nullptr;
    void OnFileAdded(StringView, StringView) override { w->Update(); }
  } reentrant;
  reentrant.w = &watcher;
  watcher.SetClient(&reentrant);
  watcher.QueueEvent("a", kWatchEventAdded);
  EXPECT_DEATH(watcher.Update(), "");
}

}  // namespace
}  // namespace Core_FileSystem_FileSystemWatcher_test
