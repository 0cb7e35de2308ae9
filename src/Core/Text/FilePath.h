// `FilePath`: a path of at most 260 characters without heap. Path operations cut at 260.
// Separators: '/' and '\\' are both accepted on input; paths that the program builds use '/'.
// No operation allocates; every operation is safe on any thread for its own object.
#pragma once
#include "Core/Text/StaticString.h"

constexpr u32 kMaxPath = 260;

class FilePath : public StaticString<kMaxPath> {
 public:
  using StaticString<kMaxPath>::StaticString;
  using StaticString<kMaxPath>::operator=;
  FilePath() = default;

  // Results of CreateParentDirectories.
  enum CreateResult : int {
    kCreated = 0,       // every folder exists now
    kCreateFailed = 1,  // the system refused one folder (the ones above it exist)
    kTooLong = 3,       // the path reaches 260 characters: nothing is created
  };

  // Appends a part: '/' is put between unless the path is empty or already ends in '/' or '\\';
  // one leading separator of the part is dropped. Cut at 260.
  void AppendPath(StringView part);
  // Replaces the text after the last '.' of the last path part, or adds one when it has none.
  // A leading '.' of the extension is optional; an empty extension removes the extension.
  void SetExtension(StringView extension);
  // Replaces every occurrence of `from` by `to`, clamped to 260; nothing when the path or `from` is empty.
  void ReplaceAll(StringView from, StringView to);
  // Resolves "." and ".." segments in place (see the .cpp for the exact rules).
  void Normalize();
  // Turns every '\\' into '/'.
  void ToForwardSlashes();
  // Creates, root down, every missing folder of `path` up to its last separator (not the last
  // element). Drive prefixes ("C:/") and the server part of "//server/" are skipped.
  static int CreateParentDirectories(StringView path);
  // Creates every folder of `path`, the last element included.
  static int CreateDirectories(StringView path);
  // `base` joined with `part` by the AppendPath rules.
  static FilePath Join(StringView base, StringView part);
};

inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }
// True for '.', '/' and '\\'.
inline bool IsPathSeparatorOrDot(char c) { return c == '.' || c == '/' || c == '\\'; }

// A new path: `base` joined with `part` (the AppendPath rules).
FilePath PathJoin(StringView base, StringView part);
// A copy of `base` with `part` appended (the AppendPath rules).
FilePath PathJoinFixed(const FilePath& base, StringView part);
// The file name without folder and extension: after the last '/' or '\\', before the last '.' of
// the name (the whole name when it has no '.'). A view into `path`.
StringView PathBaseName(StringView path);
// The last path part with its extension (a view into `path`).
StringView PathFileName(StringView path);
// The extension of the last path part without its '.', empty when none (a view into `path`).
StringView PathExtension(StringView path);
