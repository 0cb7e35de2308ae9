// The program as it ships, with one console command standing in for the settings window's restart
// button (the window does not exist yet): "test_restartOnce" asks for a restart unless the marker file
// named by DURN_RESTART_MARKER exists, and makes that file first, so only the first run restarts. Each
// run appends how it was started and how it ended to the file named by DURN_RESTART_RECORD:
//   run <pid>
//   arg <argument>        one line per argument after the program's own
//   exit <code>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "Core/Console/CmdSystem.h"
#include "Game/App/ProgramMain.h"
#include "Game/UI/SettingsWindow.h"

namespace {

void Append(const std::string& text) {
  const char* path = getenv("DURN_RESTART_RECORD");
  if (!path) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  // One write per record keeps a record whole.
  const ssize_t written = write(fd, text.data(), text.size());
  static_cast<void>(written);
  close(fd);
}

void RestartOnce(const CmdArgs&) {
  const char* marker = getenv("DURN_RESTART_MARKER");
  if (!marker) return;
  const int fd = open(marker, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return;  // made by an earlier run
  close(fd);
  RequestGameRestart();
}

ConsoleCommand s_restartOnce("test_restartOnce", RestartOnce);

}  // namespace

int main(int argc, char** argv) {
  std::string started = "run " + std::to_string(getpid()) + "\n";
  for (int i = 1; i < argc; ++i) started += std::string("arg ") + argv[i] + "\n";
  Append(started);
  const int code = ProgramMain(argc, argv);
  Append("exit " + std::to_string(code) + "\n");
  return code;
}
