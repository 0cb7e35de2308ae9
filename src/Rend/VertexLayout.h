// Vertex layouts as the device layer takes them: up to 15 elements of {format code, semantic byte,
// stream, offset}. An element added without an offset is placed right after the previous element of
// its stream.
//
// Format codes: 2 two 32-bit floats, 3 three 32-bit floats, 18 one unsigned 32-bit integer.
// Semantic byte: bits 0-3 the semantic, bits 4-6 its index, bit 7 per-instance data.
#pragma once
#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"

enum VertexFormat : u8 {
  VERTEX_FORMAT_FLOAT2 = 2,
  VERTEX_FORMAT_FLOAT3 = 3,
  VERTEX_FORMAT_UINT = 18,
};

enum VertexSemantic : u8 {
  VERTEX_SEMANTIC_POSITION = 0,
  VERTEX_SEMANTIC_BLENDWEIGHT = 1,
  VERTEX_SEMANTIC_BLENDINDICES = 2,
  VERTEX_SEMANTIC_NORMAL = 3,
  VERTEX_SEMANTIC_TEXCOORD = 4,
  VERTEX_SEMANTIC_TANGENT = 5,
  VERTEX_SEMANTIC_BINORMAL = 6,
  VERTEX_SEMANTIC_COLOR = 7,
  VERTEX_SEMANTIC_INSTANCE_DATA = 8,
  VERTEX_SEMANTIC_QTANGENT = 9,
};

constexpr u8 kVertexPerInstance = 0x80;

constexpr u8 VertexSemanticByte(VertexSemantic semantic, u32 index, bool perInstance) {
  return static_cast<u8>((semantic & 0x0F) | ((index & 7u) << 4) | (perInstance ? kVertexPerInstance : 0));
}

// Bytes of one element of a format code; 0 for a code this layer does not know.
constexpr u32 VertexFormatSize(u8 format) {
  return format == VERTEX_FORMAT_FLOAT2   ? 8
         : format == VERTEX_FORMAT_FLOAT3 ? 12
         : format == VERTEX_FORMAT_UINT   ? 4
                                          : 0;
}

struct VertexElement {
  u8 format = 0;
  u8 semantic = 0;
  u8 stream = 0;
  u8 offset = 0;
};

struct VertexLayout {
  static constexpr u32 kMaxElements = 15;
  VertexElement elements[kMaxElements];
  u32 count = 0;

  // Appends an element right after the previous element of its stream.
  VertexLayout& Add(u8 format, u8 semantic, u8 stream) {
    CORE_CHECK(count < kMaxElements && VertexFormatSize(format) != 0);
    elements[count] = VertexElement{format, semantic, stream, static_cast<u8>(Stride(stream))};
    ++count;
    return *this;
  }
  // The bytes a vertex of that stream takes.
  constexpr u32 Stride(u8 stream) const {
    u32 end = 0;
    for (u32 i = 0; i < count; ++i)
      if (elements[i].stream == stream && elements[i].offset + VertexFormatSize(elements[i].format) > end)
        end = elements[i].offset + VertexFormatSize(elements[i].format);
    return end;
  }
};
