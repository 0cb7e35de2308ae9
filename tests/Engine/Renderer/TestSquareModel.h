// A render model of one square of side 2 in its plane z = 0 (two triangles, positions only), whose
// vertex buffer the object owns: for tests of what casts rays against models.
#pragma once
#include <cstring>

#include "Engine/Renderer/RenderModel.h"
#include "Rend/GpuBuffer.h"
#include "Rend/VertexLayout.h"

struct TestSquareModel {
  GpuBuffer vertices;
  RenderModel model;
  TestSquareModel() {
    const f32 corners[6][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    vertices.bytes.Resize(sizeof corners);
    std::memcpy(vertices.bytes.Data(), corners, sizeof corners);
    RenderMesh mesh;
    mesh.elements.PushBack(RenderMeshElement{0, VERTEX_SEMANTIC_POSITION, VERTEX_FORMAT_FLOAT3, 12});
    mesh.streamMask = 1;
    mesh.strides[0] = 12;
    mesh.streams[0] = &vertices;
    mesh.vertexCount = 6;
    model.meshes.PushBack(mesh);
  }
  TestSquareModel(const TestSquareModel&) = delete;
  TestSquareModel& operator=(const TestSquareModel&) = delete;
};
