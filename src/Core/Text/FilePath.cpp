/*
 * Edits paths as plain text, creates folder chains and cuts names out of paths. Only folder
 * creation touches the file system; the rest works on characters. Edits whose argument may be a
 * view into the path being changed first build or copy the text in a stack buffer and write it
 * back at the end. The name helpers return views, so their results live only as long as the text
 * they were given.
 */
#include "Core/Text/FilePath.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// The separator is required, so "C:" alone and "C:name" do not count as a drive prefix.
bool IsDrivePrefix(const char* s, u32 n) {
  return n >= 3 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z')) && s[1] == ':' &&
         IsPathSeparator(s[2]);
}

// Where folder creation starts: after a drive prefix, after "//server/", or after a lone root '/'.
u32 CreationStart(const char* s, u32 n) {
  // These starts keep mkdir from being called for a drive or a server name: "C:/a" starts at 3,
  // "//server/share" at 9.
  if (IsDrivePrefix(s, n)) return 3;
  if (n >= 2 && IsPathSeparator(s[0]) && IsPathSeparator(s[1])) {
    u32 i = 2;
    while (i < n && !IsPathSeparator(s[i])) ++i;
    return i < n ? i + 1 : n;
  }
  u32 i = 0;
  while (i < n && IsPathSeparator(s[i])) ++i;
  return i;
}

// EEXIST is also reported when a plain file has the name, so stat decides. It follows links, so a
// link to a folder counts as one.
bool MakeOneFolder(const char* path) {
  if (mkdir(path, 0777) == 0) return true;
  if (errno == EEXIST) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

int CreateFolders(StringView path, bool includeLast) {
  if (path.len >= kMaxPath) return FilePath::kTooLong;
  char buf[kMaxPath + 1];
  std::memcpy(buf, path.ptr, path.len);
  buf[path.len] = 0;
  u32 n = path.len;
  // This platform's system calls know only '/'.
  for (u32 i = 0; i < n; ++i)
    if (buf[i] == '\\') buf[i] = '/';
  for (u32 i = CreationStart(buf, n); i < n; ++i) {
    // Each separator that ends a name marks one folder to make; repeated separators are passed
    // over. "a/b/c" makes "a", then "a/b", and leaves "c" to the check after the loop.
    if (!IsPathSeparator(buf[i]) || i == 0 || IsPathSeparator(buf[i - 1])) continue;
    char saved = buf[i];
    // Ends the string here for the system call; the separator is put back before the result is
    // tested.
    buf[i] = 0;
    bool ok = MakeOneFolder(buf);
    buf[i] = saved;
    if (!ok) return FilePath::kCreateFailed;
  }
  // With a trailing separator the loop has already made the last folder.
  if (includeLast && n > 0 && !IsPathSeparator(buf[n - 1]) && !MakeOneFolder(buf)) return FilePath::kCreateFailed;
  return FilePath::kCreated;
}

bool SegmentIs(const char* s, u32 len, const char* what) {
  u32 wl = static_cast<u32>(std::strlen(what));
  return len == wl && std::memcmp(s, what, len) == 0;
}

}  // namespace

// An empty part still adds the separator: "a" becomes "a/".
void FilePath::AppendPath(StringView part) {
  if (part.len > 0 && IsPathSeparator(part.ptr[0])) part = part.Sub(1);
  // The part may lie inside this path: copy it out before the separator moves anything.
  char tmp[kMaxPath + 1];
  u32 n = part.len > kMaxPath ? kMaxPath : part.len;
  if (n) std::memcpy(tmp, part.ptr, n);
  if (m_len > 0 && !IsPathSeparator(m_data[m_len - 1])) Append('/');
  Append(tmp, n);
}

void FilePath::SetExtension(StringView extension) {
  if (extension.len > 0 && extension.ptr[0] == '.') extension = extension.Sub(1);
  // The extension may be a view into this path, which Truncate is about to cut.
  char tmp[kMaxPath + 1];
  u32 n = extension.len > kMaxPath ? kMaxPath : extension.len;
  if (n) std::memcpy(tmp, extension.ptr, n);
  u32 nameStart = 0;
  // The search for '.' must stay inside the last part: "dir.v1/file" with "txt" becomes
  // "dir.v1/file.txt", not "dir.txt".
  for (u32 i = m_len; i > 0; --i) {
    if (IsPathSeparator(m_data[i - 1])) {
      nameStart = i;
      break;
    }
  }
  u32 dot = m_len;
  for (u32 i = m_len; i > nameStart; --i) {
    if (m_data[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  Truncate(dot);
  if (n == 0) return;
  Append('.');
  Append(tmp, n);
}

// Scans once from the left and does not search inserted text again: replacing "aa" by "b" in "aaa"
// gives "ba".
void FilePath::ReplaceAll(StringView from, StringView to) {
  if (m_len == 0 || from.len == 0) return;
  char out[kMaxPath + 1];
  u32 o = 0;
  u32 i = 0;
  bool changed = false;
  while (i < m_len && o < kMaxPath) {
    if (i + from.len <= m_len && std::memcmp(m_data + i, from.ptr, from.len) == 0) {
      u32 k = to.len;
      if (k > kMaxPath - o) k = kMaxPath - o;
      if (k) std::memcpy(out + o, to.ptr, k);
      o += k;
      i += from.len;
      changed = true;
    } else {
      out[o++] = m_data[i++];
    }
  }
  if (changed) Assign(out, o);
}

void FilePath::ToForwardSlashes() {
  for (u32 i = 0; i < m_len; ++i)
    if (m_data[i] == '\\') m_data[i] = '/';
}

// Leading separators stay as they are; the rest is split at '/' and '\\' (empty segments vanish).
// Leading ".." segments remain, a "." other than the first is dropped, ".." removes the segment
// before it, and a ".." with nothing left to remove leaves the whole path unchanged. The path is
// rebuilt with '/' only when something was dropped.
void FilePath::Normalize() {
  struct Segment {
    u32 start, len;
  };
  // A segment needs at least one character and a separator from the next, so 260 characters hold
  // at most 130 segments and the array cannot overflow.
  Segment kept[kMaxPath / 2 + 1];
  u32 keptCount = 0;
  u32 prefix = 0;
  while (prefix < m_len && IsPathSeparator(m_data[prefix])) ++prefix;
  bool dropped = false;
  // Goes false at the first ordinary name and stays false, even if that name is removed later. In
  // "a/../../b" the second ".." therefore finds nothing to remove and the path stays unchanged.
  bool leading = true;  // only ".." (and a first ".") seen so far
  bool first = true;
  u32 i = prefix;
  while (i < m_len) {
    u32 s = i;
    while (i < m_len && !IsPathSeparator(m_data[i])) ++i;
    u32 len = i - s;
    while (i < m_len && IsPathSeparator(m_data[i])) ++i;
    if (len == 0) continue;
    const char* seg = m_data + s;
    bool wasFirst = first;
    first = false;
    if (SegmentIs(seg, len, ".")) {
      if (wasFirst) {
        kept[keptCount++] = {s, len};
      } else {
        dropped = true;
      }
      continue;
    }
    if (SegmentIs(seg, len, "..")) {
      if (leading) {
        kept[keptCount++] = {s, len};
        continue;
      }
      // Nothing has been written to the path yet, so returning here leaves it as it was.
      if (keptCount == 0) return;
      const Segment& top = kept[keptCount - 1];
      // A kept ".." or "." cannot be cancelled: "../a/../../b" stops at its last "..".
      if (SegmentIs(m_data + top.start, top.len, "..") || SegmentIs(m_data + top.start, top.len, ".")) return;
      --keptCount;
      dropped = true;
      continue;
    }
    leading = false;
    kept[keptCount++] = {s, len};
  }
  // Without a drop, "a//b" keeps both separators. After one, the rebuild also removes repeated and
  // trailing separators: "a/./b//" becomes "a/b".
  if (!dropped) return;
  char out[kMaxPath + 1];
  u32 o = prefix;
  std::memcpy(out, m_data, prefix);
  for (u32 k = 0; k < keptCount; ++k) {
    // The first segment gets no '/', because the copied prefix already holds any leading
    // separators.
    if (k > 0 && o < kMaxPath) out[o++] = '/';
    u32 n = kept[k].len;
    if (n > kMaxPath - o) n = kMaxPath - o;
    std::memcpy(out + o, m_data + kept[k].start, n);
    o += n;
  }
  // Reached when every segment cancelled and there was no prefix, as in "a/..".
  if (o == 0) {
    Clear();
  } else {
    Assign(out, o);
  }
}

int FilePath::CreateParentDirectories(StringView path) { return CreateFolders(path, false); }

int FilePath::CreateDirectories(StringView path) { return CreateFolders(path, true); }

FilePath FilePath::Join(StringView base, StringView part) {
  FilePath p(base);
  p.AppendPath(part);
  return p;
}

FilePath PathJoin(StringView base, StringView part) { return FilePath::Join(base, part); }

FilePath PathJoinFixed(const FilePath& base, StringView part) {
  FilePath p(base);
  p.AppendPath(part);
  return p;
}

// A path that ends in a separator gives an empty name.
StringView PathFileName(StringView path) {
  u32 start = 0;
  for (u32 i = path.len; i > 0; --i) {
    if (IsPathSeparator(path.ptr[i - 1])) {
      start = i;
      break;
    }
  }
  return path.Sub(start);
}

// Only the last '.' splits the name, here and in PathExtension: "a.tar.gz" gives "a.tar" and "gz".
// Searching the file name alone keeps dots in folder names out of it.
StringView PathBaseName(StringView path) {
  StringView name = PathFileName(path);
  for (u32 i = name.len; i > 0; --i) {
    if (name.ptr[i - 1] == '.') return name.Sub(0, i - 1);
  }
  return name;
}

// A name that ends in '.' gives an empty view, the same as a name without one.
StringView PathExtension(StringView path) {
  StringView name = PathFileName(path);
  for (u32 i = name.len; i > 0; --i) {
    if (name.ptr[i - 1] == '.') return name.Sub(i);
  }
  return StringView();
}
