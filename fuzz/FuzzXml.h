// Fuzz input read as one XML document.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"

namespace fuzz {

// False when the bytes are no document (the input is then of no interest).
inline bool LoadXml(XmlDocument& doc, const uint8_t* data, size_t size) {
  return doc.LoadBuffer(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
