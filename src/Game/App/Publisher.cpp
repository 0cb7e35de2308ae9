/*
 * Works out which publisher's build is running and picks the extra config that goes with it. The
 * evidence is the folders around the executable, a partner file in the install folder and the
 * command line, weighed in one pass where later evidence overwrites earlier. The result is kept in
 * file-level state on first request, so the id and name getters can be called in any order.
 * Loading the config is separate and acts on the id it is handed, not on the stored one.
 */
#include "Game/App/Publisher.h"

#include "Core/CommandLine.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/FilePath.h"

namespace {

struct PublisherEntry {
  const char* name;
  u32 length;
  i32 id;
};
// Each length must equal its name's character count, since comparisons and returned views use it
// instead of a terminator.
constexpr PublisherEntry kPublishers[] = {
    {"bramor", 6, PUBLISHER_BRAMOR},
    {"quorrin", 7, PUBLISHER_QUORRIN},
    {"ostrevik", 8, PUBLISHER_OSTREVIK},
};

i32 g_publisher = PUBLISHER_BRAMOR;
bool g_detected = false;

// The path without its last component; a drive root ("C:/") stays whole.
StringView ParentFolder(StringView path) {
  // For "C:/game/bin/x.exe" cut stops at 12, just past the last slash, and the result is
  // "C:/game/bin"; a path with no slash gives an empty view.
  u32 cut = path.len;
  while (cut > 0 && path.ptr[cut - 1] != '/') --cut;
  if (cut == 0) return StringView();
  // "C:/x" → "C:/"; "/x" → "/"; "a/b" → "a".
  if (cut == 1 || (cut == 3 && path.ptr[1] == ':')) return path.Sub(0, cut);
  return path.Sub(0, cut - 1);
}

FilePath Join(StringView folder, StringView name) {
  FilePath p(folder);
  p.AppendPath(name);
  return p;
}

bool ReadPartnerFile(StringView installFolder) {
  const FilePath path = Join(installFolder, "fenpartner.blk");
  FileHandle file = FileSystem::OpenNative(path.View());
  if (!file) return false;
  const u64 size = file.Size64();
  // The size is narrowed to u32 below, so a file of 4 GiB or more is refused rather than
  // truncated.
  if (size >= (u64(1) << 32)) return false;
  String text;
  text.Resize(u32(size));
  if (size != 0 && file.Read(text.Data(), u32(size)) != size) return false;
  return PartnerFileNamesRegional(text.View());
}

}  // namespace

bool PartnerFileNamesRegional(StringView text) {
  // Skips a UTF-8 byte order mark.
  if (text.len >= 3 && u8(text.ptr[0]) == 0xEF && u8(text.ptr[1]) == 0xBB && u8(text.ptr[2]) == 0xBF)
    text = text.Sub(3);
  static constexpr StringView kMarker("partner:t=\"");
  u32 pos = 0;
  while (pos < text.len) {
    u32 end = pos;
    while (end < text.len && text.ptr[end] != '\n' && text.ptr[end] != '\r') ++end;
    const StringView line = text.Sub(pos, end - pos);
    for (u32 i = 0; i + kMarker.len <= line.len; ++i) {
      if (line.Sub(i, kMarker.len) != kMarker) continue;
      const StringView rest = line.Sub(i + kMarker.len);
      u32 close = 0;
      while (close < rest.len && rest.ptr[close] != '"') ++close;
      // The first marker found decides for the whole text: a different value or a missing closing
      // quote gives false, and later lines are not looked at.
      return close < rest.len && rest.Sub(0, close) == StringView("ostrevik");
    }
    // "\r\n" is one line end.
    pos = end + ((end + 1 < text.len && text.ptr[end] == '\r' && text.ptr[end + 1] == '\n') ? 2 : 1);
  }
  return false;
}

i32 DeterminePublisher(StringView executablePath, const CommandLineTokens& args) {
  FilePath exe(executablePath);
  exe.ToForwardSlashes();
  const StringView programFolder = ParentFolder(exe.View());
  const StringView installFolder = ParentFolder(programFolder);
  i32 id = PUBLISHER_BRAMOR;
  // Weakest evidence first: the partner file, then a "quorrin" entry in either folder, then the
  // command line.
  if (ReadPartnerFile(installFolder)) id = PUBLISHER_OSTREVIK;
  if ((!programFolder.empty() && FileSystem::Exists(Join(programFolder, "quorrin").View())) ||
      (!installFolder.empty() && FileSystem::Exists(Join(installFolder, "quorrin").View())))
    id = PUBLISHER_QUORRIN;
  StringView value;
  if (args.FindValue("--publisher", &value)) {
    // An unknown name matches no entry and leaves the detected id in place.
    for (const PublisherEntry& e : kPublishers)
      if (value == StringView(e.name, e.length)) id = e.id;
  }
  return id;
}

void DetectPublisher() {
  if (g_detected) return;
  const FilePath exe = Platform_GetExecutablePath();
  g_publisher = DeterminePublisher(exe.View(), CommandLine::Get());
  g_detected = true;
}

i32 GetPublisherId() {
  DetectPublisher();
  return g_publisher;
}

StringView GetPublisherName() {
  DetectPublisher();
  for (const PublisherEntry& e : kPublishers)
    if (e.id == g_publisher) return StringView(e.name, e.length);
  return StringView();
}

StringView PublisherConfigFile(i32 publisher) {
  switch (publisher) {
    case PUBLISHER_QUORRIN: return "client_publisher_quorrin.cfg";
    case PUBLISHER_OSTREVIK: return "client_publisher_ostrevik.cfg";
    default: return StringView();
  }
}

void LoadPublisherConfig(i32 publisher) {
  const StringView file = PublisherConfigFile(publisher);
  if (!file.empty()) ::LoadConfig(file);
}
