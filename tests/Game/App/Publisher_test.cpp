/*
 * Checks how the publisher id is chosen from an installation on disk and a command line, and which
 * configuration files follow from that id. Each case builds a throwaway folder tree, asks for the
 * id and compares it with the expected one. The cases fix the order of precedence: a known switch
 * value, then a "quorrin" entry, then the partner file, then bramor when none of them decides. The
 * second test feeds a detected id to the configuration loader and watches file reads. The last one
 * ties the publisher's name to its id.
 */
#include "Game/App/Publisher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/CommandLine.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"

namespace Game_App_Publisher_test {
namespace {

// An installation: <root>/install/bin/Durnvale, with the files each case puts.
struct Install {
  TempDir dir;
  std::string Exe() const { return dir / "install/bin/Durnvale"; }
  // Parses the line afresh on each call, so one installation can be asked with several command
  // lines. The temporary path from Exe() lives until the return expression ends, which is long
  // enough for the view passed to the call.
  i32 Detect(const char* commandLine = "Durnvale") const {
    CommandLineTokens args;
    args.Parse(StringView(commandLine));
    return DeterminePublisher(StringView(Exe().c_str()), args);
  }
};

TEST(Publisher, InstallationAndCommandLineDecide) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> files;  // relative to the root; "" content for folders' marker
    const char* commandLine;
    i32 id;
  };
  const Case cases[] = {
      {"nothing", {}, "Durnvale", PUBLISHER_BRAMOR},
      {"partner file", {{"install/fenpartner.blk", "x\npartner:t=\"ostrevik\"\n"}}, "Durnvale", PUBLISHER_OSTREVIK},
      {"partner file with a mark and CR LF", {{"install/fenpartner.blk", "\xEF\xBB\xBFname\r\npartner:t=\"ostrevik\"\r\n"}},
       "Durnvale", PUBLISHER_OSTREVIK},
      {"upper case value", {{"install/fenpartner.blk", "partner:t=\"OSTREVIK\""}}, "Durnvale", PUBLISHER_BRAMOR},
      {"first marker line decides", {{"install/fenpartner.blk", "partner:t=\"other\"\npartner:t=\"ostrevik\"\n"}},
       "Durnvale", PUBLISHER_BRAMOR},
      {"unclosed quote", {{"install/fenpartner.blk", "partner:t=\"ostrevik\npartner:t=\"ostrevik\""}}, "Durnvale",
       PUBLISHER_BRAMOR},
      {"partner file in the program folder is not read", {{"install/bin/fenpartner.blk", "partner:t=\"ostrevik\""}},
       "Durnvale", PUBLISHER_BRAMOR},
      {"folder beats the partner file",
       {{"install/fenpartner.blk", "partner:t=\"ostrevik\""}, {"install/quorrin/readme", ""}}, "Durnvale",
       PUBLISHER_QUORRIN},
      {"folder beside the program", {{"install/bin/quorrin", ""}}, "Durnvale", PUBLISHER_QUORRIN},
      {"switch beats the folder", {{"install/quorrin/readme", ""}}, "Durnvale --publisher bramor", PUBLISHER_BRAMOR},
      {"switch alone", {}, "Durnvale --publisher ostrevik", PUBLISHER_OSTREVIK},
      {"unknown switch value changes nothing", {{"install/quorrin/readme", ""}}, "Durnvale --publisher Bramor",
       PUBLISHER_QUORRIN},
      {"switch as the last token", {}, "Durnvale --publisher", PUBLISHER_BRAMOR},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so a partner file or folder put by one case can't decide the next.
    Install install;
    install.dir.Put("install/bin/Durnvale", "");
    for (const auto& f : c.files) install.dir.Put(f.first, f.second);
    EXPECT_EQ(install.Detect(c.commandLine), c.id) << c.what;
  }
}

// A copy with a "quorrin" folder runs the partner's configuration after the common one, so the
// partner's assignments win. The files are read when they are queued (the buffer they join may hold
// other tests' waits, so what is checked is which files are read, in which order).
struct ReadFiles final : FileSystem::IAccessListener {
  std::vector<std::string> paths;
  void OnFileAccess(StringView path, bool write) override {
    // Writes are left out, and the path's bytes are copied, so the list doesn't depend on the view
    // after the callback returns.
    if (!write) paths.emplace_back(path.ptr, path.len);
  }
};

TEST(Publisher, PartnerConfigurationRunsAfterTheCommonOne) {
  CoreStartup();
  CVarRegistry::Init();
  Install install;
  install.dir.Put("install/bin/Durnvale", "");
  install.dir.Put("install/bin/quorrin/readme", "");
  install.dir.Put("data/config.cfg", "set cl_circuit common\n");
  install.dir.Put("data/client_publisher_quorrin.cfg", "set cl_circuit quorrin\n");
  // This file matches no id loaded below; it is there so that loading the wrong partner would show
  // up as an extra read.
  install.dir.Put("data/client_publisher_ostrevik.cfg", "set cl_circuit ostrevik\n");
  ASSERT_TRUE(FileSystem::Mount(StringView((install.dir / "data").c_str())));
  ReadFiles reads;
  // The listener is a local object, so the earlier one is put back before the test ends and before
  // the unmount.
  FileSystem::IAccessListener* before = FileSystem::GetAccessListener();
  FileSystem::SetAccessListener(&reads);
  ::LoadConfig("config.cfg");
  LoadPublisherConfig(install.Detect());
  LoadPublisherConfig(PUBLISHER_BRAMOR);  // the main publisher has no file of its own
  FileSystem::SetAccessListener(before);
  FileSystem::UnmountAll();
  std::vector<std::string> configs;
  for (const std::string& p : reads.paths)
    if (p.find(".cfg") != std::string::npos) configs.push_back(p);
  EXPECT_EQ(configs, (std::vector<std::string>{"config.cfg", "client_publisher_quorrin.cfg"}));
}

TEST(Publisher, NameOfTheDetectedId) {
  const StringView name = GetPublisherName();
  // Indexed by the id, so the names must stand in id order: 0 bramor, 1 quorrin, 2 ostrevik.
  const char* const names[] = {"bramor", "quorrin", "ostrevik"};
  EXPECT_EQ(name, StringView(names[GetPublisherId()]));
}

}  // namespace
}  // namespace Game_App_Publisher_test
