// What the scene containers ask of the texture manager: counted references to textures by name that
// load in the background, whether one has loaded, and its binding index. The manager is installed by
// the renderer (a fake in tests). Game thread only.
#pragma once
#include "Core/Base/Types.h"

struct RenderTexture;

class TextureManager {
 public:
  virtual ~TextureManager() = default;
  // A counted reference to the texture of that name; its load starts in the background. Null when
  // the name is unknown and no load can start.
  virtual RenderTexture* Request(u32 nameId) = 0;
  virtual bool IsLoaded(const RenderTexture* texture) const = 0;
  // The texture's file could not be read or decoded: it will never load. A manager that cannot tell
  // says no.
  virtual bool HasFailed(const RenderTexture*) const { return false; }
  // The index shaders bind the texture by.
  virtual u32 BindingIndex(const RenderTexture* texture) const = 0;
  virtual void Release(RenderTexture* texture) = 0;
  // Lets go of every texture that nobody references any more (a level stop asks for it).
  virtual void ReleaseUnreferenced() {}
  // Whether a loaded texture is a cube map; a manager that does not tell texture kinds apart takes
  // every texture as one.
  virtual bool IsCubeMap(const RenderTexture*) const { return true; }

  // The installed manager, or null.
  static TextureManager* Get();
  static void Set(TextureManager* manager);
};
