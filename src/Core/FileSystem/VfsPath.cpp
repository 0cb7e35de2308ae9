/*
 * Decides which path text may be used for lookups and brings it into a comparable form.
 * MakeSafeRelative cleans a path and refuses one that could climb out of its folder, but keeps the
 * letter case. Fold then lowers the case, so one key per name takes both steps.
 */
#include "Core/FileSystem/VfsPath.h"

#include "Core/Text/TextUtil.h"

namespace VfsPath {

bool IsAbsolute(StringView p) {
  if (p.len >= 3 && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) && p[1] == ':' &&
      IsPathSeparator(p[2]))
    return true;
  return p.len >= 1 && IsPathSeparator(p[0]);
}

// Bytes outside ASCII stay as they are, so UTF-8 sequences survive.
void FoldInPlace(std::string& s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
}

std::string Fold(StringView path) {
  std::string s(path.sv());
  FoldInPlace(s);
  return s;
}

bool MakeSafeRelative(StringView path, FilePath& out) {
  if (path.len == 0 || path.len > kMaxPath) return false;
  if (std::memchr(path.ptr, 0, path.len)) return false;
  out.Assign(path);
  out.ToForwardSlashes();
  if (VfsPath::IsAbsolute(out)) return false;
  out.Normalize();
  if (out.Empty() || out[0] == '/') return false;
  // One spelling per name: runs of '/' collapse so that the folded key is unique.
  {
    char* d = out.Data();
    // The write index never passes the read index, so the text can shrink in place: "a//b" becomes
    // "a/b".
    u32 w = 0;
    for (u32 r = 0; r < out.Length(); ++r) {
      if (d[r] == '/' && w > 0 && d[w - 1] == '/') continue;
      d[w++] = d[r];
    }
    out.SetLength(w);
  }
  u32 segStart = 0;
  // The loop goes one step past the end so that the last segment is checked too. For "../x" the
  // slash at 2 closes a segment of two dots, which is refused.
  for (u32 i = 0; i <= out.Length(); ++i) {
    if (i < out.Length() && out[i] != '/') {
      if (out[i] == ':') return false;
      continue;
    }
    if (i - segStart == 2 && out[segStart] == '.' && out[segStart + 1] == '.') return false;
    segStart = i + 1;
  }
  // "." segments that Normalize kept (a first one) mean nothing in a lookup.
  while (out.Length() >= 2 && out[0] == '.' && out[1] == '/') out.Assign(out.c_str() + 2, out.Length() - 2);
  if (out.Length() == 1 && out[0] == '.') return false;
  while (!out.Empty() && out[out.Length() - 1] == '/') out.Truncate(out.Length() - 1);
  return !out.Empty();
}

bool HasArchiveExtension(StringView path) {
  StringView ext = PathExtension(path);
  if (ext.len != 3) return false;
  std::string e = Fold(ext);
  return e == "pk2" || e == "grp";
}

bool WildcardMatch(StringView text, StringView pattern) { return WildcardMatchView(text, pattern); }

}  // namespace VfsPath
