/*
 * Collects what reaches sinks of type "Capture" in one global list and gives the tests small
 * helpers for files and temporary folders. A record is formatted as Logfmt inside the sink and
 * appended to the list, which TakeCaptured hands over and leaves empty. The list has its own mutex
 * because several sinks can write to it.
 */
#include "Core/Logging/LogTestUtil.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Core/ConsoleRun/CmdRunner.h"

namespace {

std::mutex g_capturedLock;
std::vector<CapturedLine> g_captured;

class CaptureSink final : public LogSinkBase {
 public:
  void Write(const LogRecord& record, const Logger& logger) override {
    // This lock guards the reused m_line. The list's lock is taken second, and TakeCaptured takes
    // that one alone, so the two cannot deadlock.
    LockGuard<CriticalSection> g(m_lock);
    m_line.Clear();
    FormatLogLine(LogFormat::Logfmt, m_line, record, logger);
    KeyValueBuffer::Entry msg;
    // The first field counts as the message whatever its key, so msg has to be added first.
    record.fields.First(msg);
    CapturedLine c{std::string(Name().sv()), std::string(logger.Name().sv()), record.severity,
                   std::string(msg.value.sv()), std::string(m_line.Data(), m_line.Size() - 1)};
    std::lock_guard<std::mutex> g2(g_capturedLock);
    g_captured.push_back(std::move(c));
  }
};

LogSinkType g_captureType("Capture", AcceptAllSinkParameters, CreateLogSink<CaptureSink>);

// The program builds the console before it logs much; the tests build it once up front, so that the
// console variables logging reads hold their defaults in every test.
class ConsoleEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  }
};
::testing::Environment* const g_consoleEnvironment = ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

}  // namespace

std::vector<CapturedLine> TakeCaptured() {
  std::lock_guard<std::mutex> g(g_capturedLock);
  std::vector<CapturedLine> out;
  out.swap(g_captured);
  return out;
}

void ClearCaptured() { TakeCaptured(); }

TempFolder::TempFolder() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/durn_logging_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  // mkdtemp replaces the X characters in place and needs a writable, terminated buffer.
  buf.push_back(0);
  char* p = mkdtemp(buf.data());
  EXPECT_NE(p, nullptr);
  // An empty path marks a failed creation and keeps the destructor from removing anything.
  m_path = p ? p : "";
}

TempFolder::~TempFolder() {
  std::error_code ec;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
