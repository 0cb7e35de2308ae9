// A level's occluder file over arbitrary bytes.
//
// Input: an XML text read as "occluders.xml" into an occluder container. Invariants: no crash or
// hang; every item holds four vertices and six indices inside the container's arrays; removing every
// item leaves the arrays empty.
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/OccluderContainer.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  OccluderContainer occluders;
  const u32 added = ReadOccluders("fuzz/occluders.xml", doc, occluders);
  Require(occluders.Count() == added);
  for (u32 d = 0; d < occluders.Count(); ++d) {
    const OccluderItem& r = occluders.RecordAt(d);
    Require(r.vertexCount == 4 && r.indexCount == 6);
    Require(r.vertexOffset + 64 <= occluders.VertexBytes() && r.indexOffset + 12 <= occluders.IndexBytes());
  }
  for (u32 d = 0; d < occluders.Count(); ++d) occluders.RemoveItem(occluders.HandleAt(d));
  occluders.RunRemovals();
  Require(occluders.VertexBytes() == 0 && occluders.IndexBytes() == 0 && occluders.ScratchBytes() == 0);
  return 0;
}
