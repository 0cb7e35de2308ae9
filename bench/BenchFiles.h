// A file of a bench's scratch data folder, written with its folders; a file that cannot be opened is
// left unwritten (the bench then finds its level missing and says so).
#pragma once
#include <cstdio>
#include <string>

#include "Core/Base/StringView.h"
#include "Core/Text/FilePath.h"

inline void WriteBenchFile(const std::string& root, const std::string& rel, const std::string& text) {
  const std::string full = root + "/" + rel;
  FilePath::CreateParentDirectories(StringView(full.c_str()));
  FILE* f = std::fopen(full.c_str(), "wb");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}
