// The caching file downloader: files fetched over HTTP once and served from the cache folder after.
// Only the folder control that network start-up and shutdown use is declared here so far.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/FilePath.h"

class CachingFileDownloader {
 public:
  // Sets the cache folder; an empty folder disables the downloader. Network start-up sets it.
  static void SetFolder(StringView folder);
  // Stops transfers and disables the downloader until the folder is set again.
  static void Shutdown();
  // The current folder, empty while disabled.
  static const FilePath& Folder();
};
