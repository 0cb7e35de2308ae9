// A level's props file over arbitrary bytes.
//
// Input: an XML text read as the instances of a props file. Invariants: no crash or hang; every
// instance read names a class and a model; a read that stops keeps the instances before it.
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/PropsContainer.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  PropsContainer props(0);
  props.ReadProps(doc, "levels/fuzz/props.mxml");
  const u32 first = props.Pending().Size();
  for (const PropInstanceDesc& d : props.Pending()) Require(!d.classId.IsNull() && d.modelNameId != 0);
  // A second read appends after the first.
  props.ReadProps(doc, "levels/fuzz/props_generated.mxml");
  Require(props.Pending().Size() == 2 * first);
  props.Finish();
  Require(props.IsReady() && props.Pending().Size() == 2 * first);
  return 0;
}
