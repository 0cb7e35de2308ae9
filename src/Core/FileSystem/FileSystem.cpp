/*
 * Joins mounted folders and archives into one tree of relative paths, matched without regard to
 * case and searched from the newest mount to the oldest. An archive answers from its index; a
 * folder answers from the disk, with its FolderIndex supplying the real spelling and links
 * resolved and checked against the folder's root. Absolute paths skip the mounts. Writes go to the
 * newest folder that holds the file, else under the primary folder. A reader-writer lock guards
 * the mount list and primary folder, and each folder index has its own mutex, taken after that
 * lock.
 */
#include "Core/FileSystem/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_set>

#include "Core/Base/Log.h"
#include "Core/FileSystem/Archive.h"
#include "Core/FileSystem/NativeFile.h"
#include "Core/FileSystem/VfsPath.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Threading/ThreadRecord.h"

namespace FileSystem {
namespace {

// Case-folded relative path → the name as it is on disk. Built when the folder is mounted; files
// found on disk by their exact name, or created through the file system, are added later.
struct FolderIndex {
  struct Node {
    std::string real;
    bool folder = false;
  };
  // Lookups add and erase nodes while holding only the reader side of the mount lock, so the nodes
  // need a mutex of their own.
  std::mutex lock;
  std::map<std::string, Node> nodes;
};

struct MountRec {
  FilePath path;         // absolute, '/' separators, no trailing '/'
  std::string rootReal;  // the folder with every link resolved: what paths must stay inside
  Archive* archive = nullptr;
  std::unique_ptr<FolderIndex> index;
  ~MountRec() {
    if (archive) archive->DropRef();
  }
};

struct State {
  std::shared_mutex lock;
  std::vector<std::unique_ptr<MountRec>> mounts;  // newest last
  FilePath primary;
  std::atomic<IAccessListener*> listener{nullptr};
};

StringView SV(const std::string& s) { return StringView(s.data(), static_cast<u32>(s.size())); }

// The state is made on first use and not destroyed, so calls made while static objects are torn
// down still find it.
State& S() {
  static State* s = new State();
  return *s;
}

bool RealPath(const char* path, std::string& out) {
  char buf[PATH_MAX];
  if (!realpath(path, buf)) return false;
  out = buf;
  return true;
}

// A prefix match alone is not enough: the byte after the root must be a separator. With root
// "/data/game" (10 bytes), "/data/game2/x" is refused because byte 10 is '2'. The root "/" already
// ends in its separator and needs its own case.
bool IsInside(const std::string& real, const std::string& root) {
  if (real.size() < root.size() || real.compare(0, root.size(), root) != 0) return false;
  return real.size() == root.size() || real[root.size()] == '/' || root == "/";
}

// The folder's path on disk joined with `rel`; false when it does not fit.
bool DiskPath(const MountRec& m, StringView rel, FilePath& out) {
  if (m.path.Length() + 1 + rel.len > kMaxPath) return false;
  out = PathJoin(m.path, rel);
  return true;
}

void IndexFolder(FolderIndex& index, const std::string& root, const std::string& rootReal, const std::string& rel,
                 int depth) {
  if (depth > 64) return;
  std::string dirPath = rel.empty() ? root : root + "/" + rel;
  DIR* dir = opendir(dirPath.c_str());
  if (!dir) return;
  std::vector<std::pair<std::string, bool>> subfolders;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string childRel = rel.empty() ? std::string(e->d_name) : rel + "/" + e->d_name;
    if (childRel.size() > kMaxPath) continue;
    struct stat st;
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool link = S_ISLNK(st.st_mode);
    if (link) {
      // A link counts only when it stays inside the data source; linked folders are not walked.
      std::string real;
      if (!RealPath((dirPath + "/" + e->d_name).c_str(), real) || !IsInside(real, rootReal)) continue;
      if (stat(real.c_str(), &st) != 0) continue;
    }
    bool folder = S_ISDIR(st.st_mode);
    if (!folder && !S_ISREG(st.st_mode)) continue;
    // Two names that differ only in case share one key, and the one read last keeps it. The other
    // can still be opened by its exact spelling, which LookupInFolder tries first.
    index.nodes[VfsPath::Fold(SV(childRel))] = FolderIndex::Node{childRel, folder};
    // A link to a parent folder would otherwise be indexed again at each level until the depth
    // limit.
    if (folder && !link) subfolders.emplace_back(childRel, true);
  }
  closedir(dir);
  // Recursing after closedir keeps only one directory handle open, however deep the tree is.
  for (auto& sub : subfolders) IndexFolder(index, root, rootReal, sub.first, depth + 1);
}

enum class Found { kNo, kFile, kFolder };

// Whether `rel` (already safe) exists under the folder mount, without regard to case. On success
// `diskPath` is the path under the mount's folder and `openPath` the same with links resolved.
Found LookupInFolder(MountRec& m, const FilePath& rel, FilePath* diskPath, std::string* openPath) {
  // Tries one spelling on disk. Links are resolved before the inside test, so a path that leaves
  // the mount through a link is refused. A missing path already fails in RealPath, and the outputs
  // are set only on success.
  auto probe = [&](StringView name) -> Found {
    FilePath candidate;
    if (!DiskPath(m, name, candidate)) return Found::kNo;
    std::string real;
    if (!RealPath(candidate.c_str(), real)) return Found::kNo;
    if (!IsInside(real, m.rootReal)) {
      CORE_LOG(LOG_WARNING, "FileSystem: '%s' leads outside its data source '%s'", candidate.c_str(), m.path.c_str());
      return Found::kNo;
    }
    struct stat st;
    if (stat(real.c_str(), &st) != 0) return Found::kNo;
    if (diskPath) *diskPath = candidate;
    if (openPath) *openPath = std::move(real);
    return S_ISDIR(st.st_mode) ? Found::kFolder : Found::kFile;
  };
  std::string key = VfsPath::Fold(rel);
  std::string indexed;
  {
    // The spelling is copied out so that the disk calls in the probe run without the mutex.
    std::lock_guard<std::mutex> g(m.index->lock);
    auto it = m.index->nodes.find(key);
    if (it != m.index->nodes.end()) indexed = it->second.real;
  }
  // The exact name first: it wins over a case variant and finds files made after the mount.
  Found f = probe(rel);
  if (f != Found::kNo) {
    if (indexed.empty()) {
      std::lock_guard<std::mutex> g(m.index->lock);
      m.index->nodes[key] = FolderIndex::Node{std::string(rel.View().sv()), f == Found::kFolder};
    }
    return f;
  }
  // The exact name has failed here. With no other spelling in the index there is nothing left to
  // try, and an entry with this same spelling is stale, so it is erased.
  if (indexed.empty() || indexed == rel.View().sv()) {
    if (!indexed.empty()) {
      std::lock_guard<std::mutex> g(m.index->lock);
      m.index->nodes.erase(key);
    }
    return Found::kNo;
  }
  // Example: a request for "maps/a.txt" when the disk has "Maps/A.txt" fails above and succeeds
  // here with the spelling from the index.
  f = probe(StringView(indexed));
  if (f == Found::kNo) {
    std::lock_guard<std::mutex> g(m.index->lock);
    m.index->nodes.erase(key);
  }
  return f;
}

// Call with the mount lock held. Mounts may nest, so the file enters the index of each folder
// mount that contains it. The length test comes first so that the comparison and the separator
// byte stay within the path.
void AddToIndexes(State& s, StringView diskPath) {
  for (auto& m : s.mounts) {
    if (!m->index || diskPath.len <= m->path.Length() + 1) continue;
    if (std::memcmp(diskPath.ptr, m->path.c_str(), m->path.Length()) != 0 || diskPath[m->path.Length()] != '/')
      continue;
    StringView rel = diskPath.Sub(m->path.Length() + 1);
    std::lock_guard<std::mutex> g(m->index->lock);
    m->index->nodes[VfsPath::Fold(rel)] = FolderIndex::Node{std::string(rel.sv()), false};
  }
}

// A file about to be written at `candidate` stays inside `rootReal`: an existing file (or link)
// must resolve inside; a missing one must have its nearest existing folder inside.
bool WriteTargetInside(const FilePath& candidate, const std::string& rootReal) {
  std::string real;
  struct stat st;
  // lstat also sees a link whose target is missing. RealPath then fails and the write is refused,
  // so no file is created through a dangling link.
  if (lstat(candidate.c_str(), &st) == 0) return RealPath(candidate.c_str(), real) && IsInside(real, rootReal);
  if (errno != ENOENT) return false;
  FilePath up = candidate;
  // Climbs one folder per pass. For "/data/game/new/sub/a.txt" with "new" missing, it tries
  // "/data/game/new/sub", then "/data/game/new", and "/data/game" decides. Reaching the top
  // without finding a folder refuses the write.
  for (;;) {
    u32 cut = up.Length();
    while (cut > 0 && up[cut - 1] != '/') --cut;
    if (cut <= 1) return false;
    up.Truncate(cut - 1);
    if (lstat(up.c_str(), &st) == 0) return RealPath(up.c_str(), real) && IsInside(real, rootReal);
    if (errno != ENOENT) return false;
  }
}

// `rel` under `root` with every folder that already exists spelled as it is on disk (matched
// without regard to case), so that a new file lands in the folder a lookup would find.
FilePath MatchExistingCase(const FilePath& root, const FilePath& rel) {
  FilePath out;
  u32 i = 0;
  bool matching = true;
  while (i < rel.Length()) {
    u32 s = i;
    while (i < rel.Length() && rel[i] != '/') ++i;
    StringView seg = rel.View().Sub(s, i - s);
    bool last = i >= rel.Length();
    std::string name(seg.sv());
    if (matching) {
      FilePath here = out.Empty() ? root : PathJoin(root, out);
      FilePath exact = PathJoin(here, seg);
      struct stat st;
      if (lstat(exact.c_str(), &st) != 0) {
        matching = false;
        if (DIR* d = opendir(here.c_str())) {
          std::string want = VfsPath::Fold(seg);
          while (struct dirent* e = readdir(d)) {
            if (VfsPath::Fold(StringView(e->d_name)) == want) {
              name = e->d_name;
              matching = !last;
              break;
            }
          }
          closedir(d);
        }
      }
    }
    out.AppendPath(SV(name));
    ++i;
  }
  return out;
}

FilePath CleanMountPath(StringView path) {
  FilePath p = IsAbsolutePath(path) ? FilePath(path) : ResolvePath(path);
  p.ToForwardSlashes();
  while (p.Length() > 1 && p[p.Length() - 1] == '/') p.Truncate(p.Length() - 1);
  return p;
}

void Notify(StringView path, bool write) {
  if (IAccessListener* l = S().listener.load(std::memory_order_acquire)) l->OnFileAccess(path, write);
}

FileHandle OpenInternal(StringView path, u32 mode, u32 share, FilePath* resolved) {
  // The listener hears of each attempt before the path is checked, so failed opens are reported
  // too. It runs before the mount lock is taken.
  Notify(path, mode != 0);
  if (path.len == 0) return FileHandle();
  FilePath p(path);
  p.ToForwardSlashes();
  if (IsAbsolutePath(p)) {
    if (resolved) *resolved = p;
    return OpenNativeFile(p, mode, share);
  }
  FilePath rel;
  if (!VfsPath::MakeSafeRelative(p, rel)) return FileHandle();
  State& s = S();
  // Held until return, so an unmount cannot free a record in use. An archive file has taken its
  // own archive reference by then.
  std::shared_lock<std::shared_mutex> g(s.lock);
  if (mode == 0) {
    std::string key = VfsPath::Fold(rel);
    for (auto it = s.mounts.rbegin(); it != s.mounts.rend(); ++it) {
      MountRec& m = **it;
      if (m.archive) {
        i32 e = m.archive->Find(key);
        if (e < 0) continue;
        if (resolved) *resolved = PathJoin(m.path, m.archive->EntryName(static_cast<u32>(e)));
        return FileHandle(ArchiveFile::Create(m.archive, static_cast<u32>(e)));
      }
      FilePath disk;
      std::string real;
      // A folder of this name in a newer mount does not hide a file in an older one. A file that
      // fails to open below is passed over in the same way.
      if (LookupInFolder(m, rel, &disk, &real) != Found::kFile) continue;
      FileHandle h = OpenNativeFile(StringView(real), 0, share);
      if (h) {
        if (resolved) *resolved = disk;
        return h;
      }
    }
    return FileHandle();
  }
  // Writing: the newest folder mount that already holds the file, else the primary folder.
  for (auto it = s.mounts.rbegin(); it != s.mounts.rend(); ++it) {
    MountRec& m = **it;
    if (m.archive) continue;
    FilePath disk;
    std::string real;
    if (LookupInFolder(m, rel, &disk, &real) != Found::kFile) continue;
    if (resolved) *resolved = disk;
    // Unlike reading, a failed open ends the search here, so the write does not land in an older
    // copy.
    return OpenNativeFile(StringView(real), mode, share);
  }
  if (s.primary.Empty()) return FileHandle();
  FilePath root = s.primary;
  root.Truncate(root.Length() - 1);  // the trailing '/'
  std::string rootReal;
  if (!RealPath(root.c_str(), rootReal)) {
    // The primary folder may not exist yet: it is created with the file.
    FilePath::CreateDirectories(root);
    if (!RealPath(root.c_str(), rootReal)) return FileHandle();
  }
  if (root.Length() + 1 + rel.Length() > kMaxPath) return FileHandle();
  FilePath target = PathJoin(root, MatchExistingCase(root, rel));
  // Must come before the open, which could otherwise touch a file outside the root.
  if (!WriteTargetInside(target, rootReal)) {
    CORE_LOG(LOG_WARNING, "FileSystem: '%s' leads outside its data source '%s'", target.c_str(), root.c_str());
    return FileHandle();
  }
  FileHandle h = OpenNativeFile(target, mode, share);
  if (h) {
    // The indexes date from mount time; without this, a lookup in another case would miss the new
    // file.
    AddToIndexes(s, target);
    if (resolved) *resolved = target;
  }
  return h;
}

bool ExistsInMounts(State& s, const FilePath& rel) {
  std::string key = VfsPath::Fold(rel);
  for (auto it = s.mounts.rbegin(); it != s.mounts.rend(); ++it) {
    MountRec& m = **it;
    if (m.archive ? m.archive->Find(key) >= 0 : LookupInFolder(m, rel, nullptr, nullptr) == Found::kFile) return true;
  }
  return false;
}

// A folder prefix as the enumerations take it: folded, without separators at either end; false
// when it could leave the mounts.
bool FoldedFolder(StringView folder, std::string& out) {
  FilePath f(folder);
  f.ToForwardSlashes();
  u32 start = 0;
  while (start < f.Length() && f[start] == '/') ++start;
  StringView rest = f.View().Sub(start);
  out.clear();
  if (rest.len == 0) return true;
  FilePath safe;
  if (!VfsPath::MakeSafeRelative(rest, safe)) return false;
  out = VfsPath::Fold(safe);
  return true;
}

bool UnderFolder(const std::string& folded, const std::string& prefix) {
  if (prefix.empty()) return true;
  // "maps" covers "maps/a" but neither "maps2/a" nor "maps" itself. The size test guards the byte
  // read after the prefix.
  return folded.size() > prefix.size() && folded.compare(0, prefix.size(), prefix) == 0 && folded[prefix.size()] == '/';
}

std::vector<std::string> SplitExtensions(StringView list) {
  std::vector<std::string> out;
  u32 i = 0;
  while (i <= list.len) {
    u32 s = i;
    while (i < list.len && list[i] != ';') ++i;
    StringView piece = list.Sub(s, i - s);
    while (piece.len && (piece[0] == ' ' || piece[0] == '\t')) piece = piece.Sub(1);
    while (piece.len && (piece[piece.len - 1] == ' ' || piece[piece.len - 1] == '\t'))
      piece = piece.Sub(0, piece.len - 1);
    // Empty pieces are dropped, and MatchesExtension relies on that when it reads the first
    // character. " .txt; cfg;;" gives ".txt" and "cfg".
    if (piece.len) out.emplace_back(piece.sv());
    ++i;
  }
  return out;
}

bool MatchesExtension(const std::string& path, const std::vector<std::string>& exts) {
  if (exts.empty()) return true;
  for (const std::string& e : exts) {
    if (path.size() < e.size() || path.compare(path.size() - e.size(), e.size(), e) != 0) continue;
    // An extension given without a dot needs one before it in the path: "cfg" matches "a.cfg" but
    // not "acfg".
    if (e[0] == '.' || (path.size() > e.size() && path[path.size() - e.size() - 1] == '.')) return true;
  }
  return false;
}

// Every file under the folded prefix, newest mount first, each folded name once, in each mount in
// folded-name order. Collected under the reader lock so that callbacks run without it.
std::vector<std::string> CollectFiles(const std::string& prefix, const std::function<bool(const std::string&)>& keep) {
  State& s = S();
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  std::shared_lock<std::shared_mutex> g(s.lock);
  for (auto it = s.mounts.rbegin(); it != s.mounts.rend(); ++it) {
    MountRec& m = **it;
    if (m.archive) {
      const std::vector<u32>& order = m.archive->SortedEntries();
      // Entries are sorted by folded name, so those starting with the prefix form one run. The
      // search finds its start, and the first name without the prefix ends it.
      auto first = std::lower_bound(order.begin(), order.end(), prefix,
                                    [&](u32 e, const std::string& key) { return m.archive->FoldedName(e) < key; });
      for (auto e = first; e != order.end(); ++e) {
        const std::string& folded = m.archive->FoldedName(*e);
        if (!prefix.empty() && folded.compare(0, prefix.size(), prefix) != 0) break;
        // Skip, do not stop: "maps-old/x" shares the prefix "maps" and sorts before "maps/x",
        // because '-' comes before '/' in byte order.
        if (!UnderFolder(folded, prefix)) continue;
        std::string name(m.archive->EntryName(*e).sv());
        // The filter runs before the name is marked as seen, so a name rejected here can still
        // come from an older mount that spells it differently. A failed insert means the file is
        // already in the list.
        if (!keep(name) || !seen.insert(folded).second) continue;
        out.push_back(std::move(name));
      }
      continue;
    }
    // The filter runs under this mutex, so it must not look files up in the mounts.
    std::lock_guard<std::mutex> ig(m.index->lock);
    for (auto n = m.index->nodes.lower_bound(prefix); n != m.index->nodes.end(); ++n) {
      if (!prefix.empty() && n->first.compare(0, prefix.size(), prefix) != 0) break;
      if (n->second.folder || !UnderFolder(n->first, prefix)) continue;
      if (!keep(n->second.real) || !seen.insert(n->first).second) continue;
      out.push_back(n->second.real);
    }
  }
  return out;
}

void Deliver(const std::vector<std::string>& paths, const FileCallback& callback) {
  for (const std::string& p : paths)
    if (!callback(p.c_str(), static_cast<u32>(p.size()))) return;
}

// Quotes of either kind keep blanks inside a token, and an unclosed quote runs to the end of the
// line. Bytes past 512 and tokens past 32 are ignored. The line * "My Data" gives the tokens * and
// My Data.
void SplitTokens(const char* line, u32 len, std::vector<std::string>& tokens) {
  tokens.clear();
  if (len > 512) len = 512;
  u32 i = 0;
  while (i < len && tokens.size() < 32) {
    while (i < len && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= len) break;
    char q = line[i];
    if (q == '"' || q == '\'') {
      u32 s = ++i;
      while (i < len && line[i] != q) ++i;
      tokens.emplace_back(line + s, i - s);
      if (i < len) ++i;
    } else {
      u32 s = i;
      while (i < len && line[i] != ' ' && line[i] != '\t' && line[i] != '"' && line[i] != '\'') ++i;
      tokens.emplace_back(line + s, i - s);
    }
  }
}

}  // namespace

void SetAccessListener(IAccessListener* listener) { S().listener.store(listener, std::memory_order_release); }
IAccessListener* GetAccessListener() { return S().listener.load(std::memory_order_acquire); }

bool IsAbsolutePath(StringView path) { return VfsPath::IsAbsolute(path); }

FilePath ResolvePath(StringView path) {
  FilePath out;
  if (IsAbsolutePath(path)) {
    out.Assign(path);
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    out.Assign(StringView(cwd));
    if (path.len > 0 && IsPathSeparator(path[0])) path = path.Sub(1);
    if (path.len > 0) {
      out.Append('/');
      out.Append(path);
    }
  }
  out.ToForwardSlashes();
  return out;
}

FilePath MakeAbsolute(StringView path) {
  FilePath p = ResolvePath(path);
  char* d = p.Data();
  u32 w = 0;
  for (u32 r = 0; r < p.Length(); ++r) {
    // The text is compacted in place; w does not pass r, so no unread byte is overwritten. "/a//b"
    // becomes "/a/b".
    if (d[r] == '/' && w > 1 && d[w - 1] == '/') continue;
    if (d[r] == '/' && w == 1 && d[0] == '/' && r > 1) continue;  // "//" stays, "///" does not
    d[w++] = d[r];
  }
  p.SetLength(w);
  if (p.Length() >= 2 && p[1] == ':' && d[0] >= 'a' && d[0] <= 'z') d[0] = static_cast<char>(d[0] - 'a' + 'A');
  return p;
}

int MountArchive(StringView path) {
  FilePath p = CleanMountPath(path);
  State& s = S();
  auto mounted = [&]() {
    for (auto& m : s.mounts)
      if (m->archive && m->path == p) return true;
    return false;
  };
  {
    // An early check that saves opening an archive already mounted. The open then runs without the
    // lock, so lookups go on while the index is read, and the check is repeated under the writer
    // lock because another thread may have mounted the same path meanwhile.
    std::shared_lock<std::shared_mutex> g(s.lock);
    if (mounted()) return -1;
  }
  Archive* a = Archive::Open(p);
  if (!a) return -1;
  auto rec = std::make_unique<MountRec>();
  rec->path = p;
  RealPath(p.c_str(), rec->rootReal);
  rec->archive = a;
  std::unique_lock<std::shared_mutex> g(s.lock);
  if (mounted()) return -1;  // the record drops its archive reference
  s.mounts.push_back(std::move(rec));
  return static_cast<int>(s.mounts.size() - 1);
}

bool Mount(StringView path) {
  if (path.len == 0) return false;
  FilePath p = CleanMountPath(path);
  if (VfsPath::HasArchiveExtension(p)) return MountArchive(p) >= 0;
  if (!IsDirectory(p)) return false;
  auto rec = std::make_unique<MountRec>();
  rec->path = p;
  if (!RealPath(p.c_str(), rec->rootReal)) return false;
  rec->index = std::make_unique<FolderIndex>();
  // The index is filled before the record joins the list, so no other thread sees it half built
  // and lookups need not wait.
  IndexFolder(*rec->index, std::string(p.View().sv()), rec->rootReal, std::string(), 0);
  std::vector<FilePath> archives;
  for (auto& n : rec->index->nodes) {
    if (!n.second.folder && n.second.real.find('/') == std::string::npos &&
        VfsPath::HasArchiveExtension(SV(n.second.real)))
      archives.push_back(PathJoin(p, SV(n.second.real)));
  }
  // Later mounts win, so this order decides which archive overrides. With "a.pk2" and "b.pk2", b
  // is searched first, then a, then the folder's loose files.
  std::sort(archives.begin(), archives.end(),
            [](const FilePath& a, const FilePath& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
  {
    std::unique_lock<std::shared_mutex> g(S().lock);
    S().mounts.push_back(std::move(rec));
  }
  // MountArchive takes the mount lock itself, so the block above must have released it. An archive
  // that fails to mount does not undo the folder mount.
  for (const FilePath& a : archives) MountArchive(a);
  return true;
}

bool MountList(StringView path) {
  FileHandle f = OpenNative(path, 0);
  if (!f) return false;
  u64 size = f.Size64();
  std::string text(static_cast<size_t>(size), '\0');
  if (size && f.Read(text.data(), static_cast<u32>(size)) != size) return false;
  f.Close();
  size_t before;
  {
    std::shared_lock<std::shared_mutex> g(S().lock);
    before = S().mounts.size();
  }
  size_t i = 0;
  if (text.size() >= 3 && static_cast<u8>(text[0]) == 0xEF && static_cast<u8>(text[1]) == 0xBB &&
      static_cast<u8>(text[2]) == 0xBF)
    i = 3;
  std::vector<std::string> tokens;
  while (i < text.size()) {
    size_t s = i;
    while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    size_t e = i;
    if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    ++i;
    while (s < e && (text[s] == ' ' || text[s] == '\t')) ++s;
    if (s == e || text[s] == '#') continue;
    if (e - s >= 2 && ((text[s] == '/' && text[s + 1] == '/') || (text[s] == '-' && text[s + 1] == '-'))) continue;
    SplitTokens(text.data() + s, static_cast<u32>(e - s), tokens);
    if (tokens.empty()) continue;
    // A "*" line names the folder for new files and mounts it as well. On other lines only the
    // first token counts.
    if (tokens[0] == "*") {
      if (tokens.size() < 2) continue;
      FilePath primary = MakeAbsolute(StringView(tokens[1]));
      SetPrimaryFolder(primary);
      Mount(primary);
    } else {
      Mount(StringView(tokens[0]));
    }
  }
  // The lock is not held across the loop, because Mount and SetPrimaryFolder take it for writing.
  // Lines that fail to mount are passed over, and one new mount is enough for true.
  std::shared_lock<std::shared_mutex> g(S().lock);
  return S().mounts.size() > before;
}

void UnmountAll() {
  // The records are swapped out here and destroyed after the writer lock is released. Files still
  // open keep their own archive references.
  std::vector<std::unique_ptr<MountRec>> old;
  {
    std::unique_lock<std::shared_mutex> g(S().lock);
    old.swap(S().mounts);
    S().primary.Clear();
  }
}

void SetPrimaryFolder(StringView path) {
  FilePath p;
  if (path.len > 0) {
    p = MakeAbsolute(path);
    // OpenInternal cuts exactly one character off the stored folder, so the trailing separator
    // must be there.
    if (p.Length() > 0 && p[p.Length() - 1] != '/') p.Append('/');
  }
  std::unique_lock<std::shared_mutex> g(S().lock);
  S().primary = p;
}

FilePath PrimaryFolder() {
  std::shared_lock<std::shared_mutex> g(S().lock);
  return S().primary;
}

std::vector<FilePath> FolderMounts() {
  std::vector<FilePath> out;
  std::shared_lock<std::shared_mutex> g(S().lock);
  for (auto& m : S().mounts)
    if (!m->archive) out.push_back(m->path);
  return out;
}

std::vector<FilePath> GetMountedArchives() {
  std::vector<FilePath> out;
  std::shared_lock<std::shared_mutex> g(S().lock);
  for (auto& m : S().mounts)
    if (m->archive) out.push_back(m->path);
  return out;
}

FileHandle OpenFile(StringView path, u32 mode, u32 share) { return OpenInternal(path, mode, share, nullptr); }

FileHandle OpenNative(StringView path, u32 mode) {
  FilePath p;
  {
    std::shared_lock<std::shared_mutex> g(S().lock);
    p.Assign(path);
  }
  p.ToForwardSlashes();
  return OpenNativeFile(p, mode, mode == 0 ? 3 : 1);
}

bool ReadWholeFile(StringView path, u8** outBuffer, u64* outSize, FilePath* outResolved) {
  *outBuffer = nullptr;
  *outSize = 0;
  ThreadRecord* thread = GetCurrentThreadRecord();
  // Raised for the whole read and lowered at the single exit; an early return in between would
  // leave the count too high.
  ++thread->criticalIoDepth;
  FileHandle f = OpenInternal(path, 0, 1, outResolved);
  bool ok = false;
  if (f) {
    u64 announced = f.Size64();
    u64 capacity = announced + 1;
    u8* buffer = static_cast<u8*>(GlobalHeap::Alloc(static_cast<size_t>(capacity)));
    u64 size = 0;
    // Read what was announced, and go on while more comes (a file that grows while it is read).
    for (;;) {
      // One byte stays reserved for the closing zero. With 100 bytes announced the capacity is
      // 101: the first read takes 100, then the capacity doubles to 202 and a read that returns 0
      // confirms the end.
      if (size + 1 >= capacity) {
        capacity = capacity * 2;
        buffer = static_cast<u8*>(GlobalHeap::Realloc(buffer, static_cast<size_t>(capacity)));
      }
      u64 room = capacity - 1 - size;
      u32 want = room > (1u << 30) ? (1u << 30) : static_cast<u32>(room);
      u32 got = f.Read(buffer + size, want);
      size += got;
      // A short read ends the loop only once the announced size is reached; before that, only an
      // empty read does.
      if (got == 0 || (got < want && size >= announced)) break;
    }
    // The zero is not counted in the size. The caller takes over the buffer, which comes from
    // GlobalHeap.
    buffer[size] = 0;
    *outBuffer = buffer;
    *outSize = size;
    ok = true;
  }
  --thread->criticalIoDepth;
  return ok;
}

bool WriteWholeFile(StringView path, StringView text) {
  FileHandle f = OpenFile(path, 1, 1);
  if (!f) return false;
  bool ok = text.len == 0 || f.Write(text.ptr, text.len) == text.len;
  // Flush stands first so that it runs even after a failed write. Short text is still in the
  // handle's buffer here, so only the flush shows whether the file took it; Close returns no
  // result.
  ok = f.Flush() && ok;
  f.Close();
  return ok;
}

bool Exists(StringView path) {
  if (path.len == 0) return false;
  FilePath p(path);
  p.ToForwardSlashes();
  if (IsAbsolutePath(p)) return PathExists(p);
  FilePath rel;
  if (!VfsPath::MakeSafeRelative(p, rel)) return false;
  std::shared_lock<std::shared_mutex> g(S().lock);
  return ExistsInMounts(S(), rel);
}

FilePath ResolveDiskPath(StringView path) {
  FilePath p(path);
  p.ToForwardSlashes();
  if (IsAbsolutePath(p)) return p;
  FilePath rel;
  if (!VfsPath::MakeSafeRelative(p, rel)) return FilePath();
  State& s = S();
  std::shared_lock<std::shared_mutex> g(s.lock);
  for (auto it = s.mounts.rbegin(); it != s.mounts.rend(); ++it) {
    if ((*it)->archive) continue;
    FilePath disk;
    if (LookupInFolder(**it, rel, &disk, nullptr) != Found::kNo) return disk;
  }
  // Nothing was found, so this is where the file would be in the primary folder; it need not
  // exist.
  if (!s.primary.Empty()) return PathJoin(s.primary, rel);
  g.unlock();
  return MakeAbsolute(rel);
}

FilePath ToMountRelativePath(StringView path) {
  FilePath p(path);
  p.ToForwardSlashes();
  if (!IsAbsolutePath(p)) return p;
  std::string folded = VfsPath::Fold(p);
  std::shared_lock<std::shared_mutex> g(S().lock);
  for (auto it = S().mounts.rbegin(); it != S().mounts.rend(); ++it) {
    if ((*it)->archive) continue;
    std::string root = VfsPath::Fold((*it)->path);
    // Case is ignored in the comparison, but the result is cut from the caller's spelling. The
    // folded root's size serves as the offset into that spelling, so folding must keep the byte
    // length. The mount folder itself does not match.
    if (folded.size() > root.size() + 1 && folded.compare(0, root.size(), root) == 0 && folded[root.size()] == '/')
      return FilePath(p.View().Sub(static_cast<u32>(root.size()) + 1));
  }
  return p;
}

// Loose files of folder mounts are delivered too. The list is complete and the locks are released
// before the first callback, so a callback may open files or mount.
void ForEachArchiveFile(StringView prefix, const FileCallback& callback, StringView extensions) {
  std::string folder;
  if (!FoldedFolder(prefix, folder)) return;
  std::vector<std::string> exts = SplitExtensions(extensions);
  Deliver(CollectFiles(folder, [&](const std::string& p) { return MatchesExtension(p, exts); }), callback);
}

void ForEachFile(StringView folder, StringView extensions, const FileCallback& callback) {
  ForEachArchiveFile(folder, callback, extensions);
}

u32 FindArchiveFiles(std::vector<FilePath>& out, StringView pattern, i32 maxCount) {
  FilePath pat(pattern);
  pat.ToForwardSlashes();
  u32 firstWild = 0;
  while (firstWild < pat.Length() && pat[firstWild] != '*' && pat[firstWild] != '?') ++firstWild;
  // Splits the pattern at the last separator before the first wildcard, so that only one folder is
  // searched. "maps/lev*.txt" gives the folder "maps" and the mask "lev*.txt"; a pattern that ends
  // in a separator has no mask and finds nothing.
  u32 dirEnd = firstWild;
  while (dirEnd > 0 && pat[dirEnd - 1] != '/') --dirEnd;
  std::string folder;
  if (!FoldedFolder(pat.View().Sub(0, dirEnd), folder)) return 0;
  std::string mask = VfsPath::Fold(pat.View().Sub(dirEnd));
  if (mask.empty()) return 0;
  std::string foldedPattern = folder.empty() ? mask : folder + "/" + mask;
  std::vector<std::string> found = CollectFiles(folder, [&](const std::string& p) {
    return VfsPath::WildcardMatch(StringView(VfsPath::Fold(StringView(p))), StringView(foldedPattern));
  });
  // Sorted before the cut, so maxCount keeps the first names in byte order whichever mounts they
  // come from. A negative count sets no limit.
  std::sort(found.begin(), found.end());
  u32 added = 0;
  for (const std::string& f : found) {
    if (maxCount >= 0 && added >= static_cast<u32>(maxCount)) break;
    out.emplace_back(StringView(f));
    ++added;
  }
  return added;
}

}  // namespace FileSystem
