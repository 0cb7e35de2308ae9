// A temporary folder made by a test and removed with everything in it afterwards, plus small
// helpers to put files into it.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/Text/FilePath.h"

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fs-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    char* made = mkdtemp(buf.data());
    if (!made) std::abort();
    // Links are resolved so that paths compare equal to what the file system reports.
    char real[4096];
    m_path = realpath(made, real) ? real : made;
  }
  ~TempDir() { OS::DeletePath(StringView(m_path.c_str())); }
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

  // Writes `content` to `rel`, creating its folders.
  void Put(const std::string& rel, const std::string& content) const {
    std::string full = *this / rel;
    FilePath::CreateParentDirectories(StringView(full.c_str()));
    FILE* f = std::fopen(full.c_str(), "wb");
    ASSERT_NE(f, nullptr) << full;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  static std::string Read(const std::string& full) {
    FILE* f = std::fopen(full.c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  }

 private:
  std::string m_path;
};

struct LogCapture : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  explicit LogCapture(u32 mask = LOG_ALL) { LogDispatcher::AddListener(this, mask); }
  ~LogCapture() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override { lines.emplace_back(level, text); }
  bool Has(u32 level, const std::string& part) const {
    for (auto& l : lines)
      if (l.first == level && l.second.find(part) != std::string::npos) return true;
    return false;
  }
};

inline StringView SV(const std::string& s) { return StringView(s.data(), static_cast<u32>(s.size())); }
