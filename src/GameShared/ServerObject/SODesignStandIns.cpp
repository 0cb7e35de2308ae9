/*
 * Converts item references to and from Dict objects, names the fields of the decoration records
 * and reads a car design from XML. The item reference has hand-written Dict functions, and its
 * Record() table repeats the same four keys, so a key changed in one place has to change in the
 * others. The XML reader builds a tree of nested Dicts and leaves the design empty if it has to
 * give up.
 */
#include "GameShared/ServerObject/SODesignStandIns.h"

#include "Core/Base/Log.h"
#include "Core/Xml/XmlDocument.h"

void SOCodec<ItemRef>::ToDict(const ItemRef& v, Dict& d, const char* key) {
  Dict& out = d.GetOrAddDict(SharedStringKey(key));
  out.SetSharedString(SharedStringKey("name"), v.name);
  out.SetSharedString(SharedStringKey("qualifier"), v.qualifier);
  out.SetInt64("time", v.time);
  out.SetInt("absolute", v.absolute ? 1 : 0);
}

void SOCodec<ItemRef>::FromDict(ItemRef& v, const Dict& d, const char* key) {
  // Reset first, so a reused reference keeps no old values when the object is missing.
  v = ItemRef();
  const Dict* in = d.FindDict(SharedStringKey(key));
  if (!in) return;
  SOCodec<SharedString>::FromDict(v.name, *in, "name");
  SOCodec<SharedString>::FromDict(v.qualifier, *in, "qualifier");
  SOCodec<i64>::FromDict(v.time, *in, "time");
  SOCodec<bool>::FromDict(v.absolute, *in, "absolute");
}

const SOFieldTable* SOCodec<ItemRef>::Record() {
  static const SOFieldRow rows[] = {SOField<&ItemRef::name>("name"), SOField<&ItemRef::qualifier>("qualifier"),
                                    SOField<&ItemRef::time>("time"), SOField<&ItemRef::absolute>("absolute")};
  // The 4 must equal the number of rows above, and the 8 is the flags byte in bits. Both objects
  // are static because the returned pointer outlives the call.
  static const SOFieldTable table{rows, 4, 8};
  return &table;
}

SO_FIELDS(DecorationPart, SOField<&DecorationPart::data>("data"))
SO_FIELDS(DecorationDecal, SOField<&DecorationDecal::item>("item"), SOField<&DecorationDecal::position>("position"),
          SOField<&DecorationDecal::rotation>("rotation"), SOField<&DecorationDecal::scale>("scale"))
SO_FIELDS(DecorationDesign, SOField<&DecorationDesign::parts>("parts"),
          SOField<&DecorationDesign::freeRotParts>("freeRotParts"), SOField<&DecorationDesign::decals>("decals"))

namespace {
bool ReadXmlElement(XmlNode element, Dict& out, u32 depth) {
  // The top element has depth 0, so 32 levels below it are read and a 33rd is refused.
  if (depth > CarDesign::kMaxXmlDepth) return false;
  for (XmlAttribute a = element.FirstAttribute(); !a.IsNull(); a = a.Next())
    out.GetOrAdd(SharedStringKey(a.Name())).SetString(SharedStringKey(a.Value()));
  for (XmlNode child = element.FirstChildElement(); !child.IsNull(); child = child.NextSiblingElement()) {
    DictValue& list = out.GetOrAdd(SharedStringKey(child.Name()));
    // The first child of a name makes the array and later ones append to it: two Part children
    // give "Part" an array of two objects, and a single one still gives an array.
    if (!list.AsArray()) list.MakeArray();
    if (!ReadXmlElement(child, list.AsArray()->Append().MakeDict(), depth + 1)) return false;
  }
  return true;
}
}  // namespace

bool CarDesign::ReadFromXml(CarDesign& design, XmlNode element, const char* path) {
  if (element.IsNull()) return false;
  design.Clear();
  if (ReadXmlElement(element, design.data, 0)) return true;
  CORE_LOG(LOG_ERROR, "CarDesign. '%s' nests deeper than %u elements.", path ? path : "", kMaxXmlDepth);
  // The failed read has already stored the elements before the deep one, so the partial design is
  // dropped.
  design.Clear();
  return false;
}
