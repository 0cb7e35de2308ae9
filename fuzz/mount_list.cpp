// Data-source lists of any bytes through FileSystem::MountList.
//
// The target works in a scratch folder of its own that holds a few data folders (one nested), a file,
// an archive, a broken one and an empty one; the input is written there as the list file and mounted with the
// scratch folder as working directory. Inputs that could name a folder outside it (a path starting at
// a separator or a drive, "..", "~") are skipped, so that a run never walks the machine's own tree.
// Properties: the result says whether mounts were added; every folder mount lies inside the scratch
// folder and exists; mounting the same list again adds no archive twice; unmounting empties it all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Core/Base/Log.h"
#include "Core/FileSystem/Archive.h"
#include "Core/FileSystem/FileSystem.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

std::string g_root;  // the scratch folder, real path, no trailing '/'
int g_home = -1;     // the working directory libFuzzer runs in (its corpus paths are relative to it)

void Put(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Require(f != nullptr);
  if (!bytes.empty()) Require(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  std::fclose(f);
}

bool InName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// True when a token of the list could leave the scratch folder: a separator or "~" that does not follow
// a name character (at a line start, after a blank, a quote, "*" or the byte-order mark alike), "..",
// or a drive.
bool MayLeave(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    const bool afterName = i > 0 && InName(static_cast<char>(data[i - 1]));
    if ((c == '/' || c == '\\' || c == '~') && !afterName) return true;
    if (c == '.' && i + 1 < size && data[i + 1] == '.') return true;
    if (c == ':') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  char pattern[] = "/tmp/durnvale-mount-list-XXXXXX";
  Require(mkdtemp(pattern) != nullptr);
  char real[4096];
  Require(realpath(pattern, real) != nullptr);
  g_root = real;
  std::atexit([] { std::filesystem::remove_all(g_root); });
  for (const char* d : {"/data", "/data/sub", "/data/sub/deeper", "/more", "/Mixed Case"})
    Require(mkdir((g_root + d).c_str(), 0700) == 0);
  Put(g_root + "/data/a.txt", "a");
  Put(g_root + "/data/sub/b.txt", "b");
  Put(g_root + "/data/broken.pk2", "not an archive at all, just bytes");
  Put(g_root + "/more/empty.grp", "");
  ArchiveWriter pack(1024);
  pack.Add("inside.txt", "packed");
  pack.Add("folder/deep.txt", "deeper");
  const std::string packPath = g_root + "/data/pack.pk2";
  Require(pack.Write(StringView(packPath.c_str())));
  Put(g_root + "/Mixed Case/c.cfg", "c");
  g_home = open(".", O_RDONLY | O_DIRECTORY);
  Require(g_home >= 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20) || MayLeave(data, size)) return 0;
  Require(chdir(g_root.c_str()) == 0);
  const std::string list = g_root + "/list.txt";
  Put(list, std::string(reinterpret_cast<const char*>(data), size));
  FileSystem::UnmountAll();
  const bool added = FileSystem::MountList(StringView(list.c_str()));
  const std::vector<FilePath> folders = FileSystem::FolderMounts();
  const std::vector<FilePath> archives = FileSystem::GetMountedArchives();
  Require(added == (!folders.empty() || !archives.empty()));
  for (const FilePath& f : folders) {
    char real[4096];
    Require(realpath(f.c_str(), real) != nullptr);
    Require(std::strncmp(real, g_root.c_str(), g_root.size()) == 0 &&
            (real[g_root.size()] == 0 || real[g_root.size()] == '/'));
  }
  // Again: folders may be mounted twice, an archive of the same path only once.
  FileSystem::MountList(StringView(list.c_str()));
  Require(FileSystem::GetMountedArchives().size() == archives.size());
  FileSystem::UnmountAll();
  Require(FileSystem::FolderMounts().empty() && FileSystem::GetMountedArchives().empty());
  Require(fchdir(g_home) == 0);
  return 0;
}
