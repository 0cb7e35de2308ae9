/*
 * Holds the installed texture manager as an unowned pointer, null until Set.
 */
#include "Engine/Renderer/RenderTextures.h"

namespace {
TextureManager* s_textures = nullptr;
}

TextureManager* TextureManager::Get() { return s_textures; }
void TextureManager::Set(TextureManager* manager) { s_textures = manager; }
