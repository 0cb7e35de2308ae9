// The fade settings file over arbitrary bytes, read by the fade-and-remove list from a mounted folder.
//
// Invariants: no crash or hang; a file that does not parse changes nothing; every value read stays a
// finite number; what is saved reads back the same.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/FileSystem/FileSystem.h"
#include "FuzzSupport.h"
#include "Game/GameEntity/AutoRemoveList.h"

using fuzz::Require;

namespace {
std::string g_folder;

// rmdir removes only an empty directory, so both files go first; unlinking one that was never
// written just fails and is ignored.
void RemoveFolder() {
  for (const char* name : {"/in.xml", "/out.xml"}) unlink((g_folder + name).c_str());
  rmdir(g_folder.c_str());
}

bool Finite(const AutoRemoveList::FadeSetting& s) {
  return std::isfinite(s.colour.x) && std::isfinite(s.colour.y) && std::isfinite(s.colour.z) &&
         std::isfinite(s.colour.w) && std::isfinite(s.removeTime) && std::isfinite(s.invisibleRemoveTime) &&
         std::isfinite(s.fadeDuration);
}

// Colours are compared bit by bit, so 0.0 and -0.0 differ there, while the times compare by value.
// A NaN time would never equal itself, even in an unchanged list.
bool Same(AutoRemoveList& a, AutoRemoveList& b) {
  if (a.DebrisMinRestitution() != b.DebrisMinRestitution()) return false;
  for (u32 i = 0; i < AutoRemoveList::FadeNum; ++i) {
    const AutoRemoveList::FadeSetting &x = a.Setting(i), &y = b.Setting(i);
    if (std::memcmp(&x.colour, &y.colour, sizeof(x.colour)) != 0 || x.removeTime != y.removeTime ||
        x.invisibleRemoveTime != y.invisibleRemoveTime || x.fadeDuration != y.fadeDuration)
      return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  // mkdtemp replaces the X's in place, so the template must be a writable array.
  char tmpl[] = "/tmp/fade-settings-XXXXXX";
  if (const char* made = mkdtemp(tmpl)) g_folder = made;
  atexit(&RemoveFolder);
  FileSystem::Mount(StringView(g_folder.c_str()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs above 262144 bytes are skipped.
  if (size > (1u << 18)) return 0;
  FILE* f = std::fopen((g_folder + "/in.xml").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  // Closing flushes the buffered bytes to disk before LoadSettings opens the file.
  std::fclose(f);

  // `untouched` keeps the constructed defaults, the reference for a load that fails.
  AutoRemoveList list, untouched;
  if (!list.LoadSettings(StringView("in.xml"))) {
    Require(Same(list, untouched));
    return 0;
  }
  Require(std::isfinite(list.DebrisMinRestitution()));
  for (u32 i = 0; i < AutoRemoveList::FadeNum; ++i) Require(Finite(list.Setting(i)));
  // Saving takes the full path, loading the name within the mounted folder; both reach the same
  // file. If the save fails, the round trip is skipped.
  if (list.SaveSettings(StringView((g_folder + "/out.xml").c_str()))) {
    AutoRemoveList back;
    Require(back.LoadSettings(StringView("out.xml")));
    Require(Same(list, back));
  }
  return 0;
}
