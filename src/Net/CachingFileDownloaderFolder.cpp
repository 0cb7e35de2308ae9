// The cache folder of the downloader: set by network start-up, cleared by its shutdown.
#include "Net/CachingFileDownloader.h"

namespace {
FilePath g_folder;
}  // namespace

void CachingFileDownloader::SetFolder(StringView folder) { g_folder.Assign(folder); }
void CachingFileDownloader::Shutdown() { g_folder.Clear(); }
const FilePath& CachingFileDownloader::Folder() { return g_folder; }
