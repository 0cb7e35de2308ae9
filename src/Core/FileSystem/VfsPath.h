// Path rules of the virtual file system: absolute paths, the case-folded form used for lookups, the
// check that keeps a relative path inside its data source, and the archive kinds.
// Pure functions; any thread.
#pragma once
#include <string>

#include "Core/Base/StringView.h"
#include "Core/Text/FilePath.h"

namespace VfsPath {
// "X:/" or "X:\", two leading separators, or (on this platform) one leading '/' or '\\'.
bool IsAbsolute(StringView path);
// ASCII letters lowered, '\\' turned into '/': the key under which lookups compare names.
std::string Fold(StringView path);
void FoldInPlace(std::string& s);
// A relative path as the file system takes it: '\\' → '/', cut at 260, "." and ".." resolved
// (FilePath::Normalize). False when the result could leave the folder it is looked up in: empty,
// absolute, a ".." left over, a drive colon in a segment, or a NUL byte.
bool MakeSafeRelative(StringView path, FilePath& out);
// The last part's extension names an archive kind (".pk2" or ".grp", any case).
bool HasArchiveExtension(StringView path);
// '*' any run (also across '/'), '?' one character; the whole text against the whole pattern.
bool WildcardMatch(StringView text, StringView pattern);
}  // namespace VfsPath
