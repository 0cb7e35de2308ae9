// The scene renderer's storage of small textures kept in one streamed atlas. The texture streaming
// behind it is not built yet; what the application asks of it already is the reload request of the
// console, which the atlas manager takes under the storage's lock from its own thread.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"

class StreamingAtlasedAssetStorage {
 public:
  // `second`: the request carried an argument.
  void RequestReload(bool second);
  // Hands the pending request over (and clears it); false when none is pending.
  bool TakeReloadRequest(bool* second);

 private:
  CriticalSection m_lock;
  bool m_reloadRequested = false;
  bool m_reloadSecond = false;
};

// The one storage of the process's scene renderer.
StreamingAtlasedAssetStorage& SceneRendererAtlasStorage();
