// The scene renderer's storage of small textures kept in one streamed atlas: a record per image path
// (the path with forward slashes and without its extension), handed out with counted references and
// dropped by `ReleaseUnreferenced` once nobody holds it (a level stop asks for that). The atlas manager
// that loads and places the images is not built yet; what the application asks of it already is the
// reload request of the console, which the atlas manager takes under the storage's lock from its own
// thread. Records come from the "StreamingAtlasedAsset" pool.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

struct StreamingAtlasedAsset;

class StreamingAtlasedAssetStorage {
 public:
  // `second`: the request carried an argument.
  void RequestReload(bool second);
  // Hands the pending request over (and clears it); false when none is pending.
  bool TakeReloadRequest(bool* second);

  // The record of an image path with one more reference (made on first use).
  StreamingAtlasedAsset* Acquire(StringView path);
  // Drops one reference; the record stays until `ReleaseUnreferenced`.
  void Release(StreamingAtlasedAsset* asset);
  // Removes every record without references.
  void ReleaseUnreferenced();
  u32 RecordCount();

  ~StreamingAtlasedAssetStorage();

 private:
  CriticalSection m_lock;
  Vector<StreamingAtlasedAsset*> m_records;
  bool m_reloadRequested = false;
  bool m_reloadSecond = false;
};

// The one storage of the process's scene renderer.
StreamingAtlasedAssetStorage& SceneRendererAtlasStorage();
