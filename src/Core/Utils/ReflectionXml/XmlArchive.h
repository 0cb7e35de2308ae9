// Reflected objects to and from an XML tree.
//
// `XmlElementArchive` keeps every field in a child element named after it and every value in element
// text (array elements in "it" children); `XmlAttributeArchive` keeps scalar values in attributes of
// the current element (named after the field, "v" for array elements) and nested records and arrays
// in child elements. The caller owns the document, finds or appends the object's element, builds the
// archive on it and runs `ReflectionArchive::Visit`.
//
// Reading never fails: a missing element, attribute or text leaves the value as it was, or gives it
// the field's default value when the field has one. Leaf types are known by their registry names
// (integers of every width, char, float, double, bool, String, AssetName, SharedString, Vec2, Vec3,
// Quat, Guid, Color4f, Dict, FilePath, AnimationCurve and every enumeration). One thread at a time per document.
#pragma once
#include "Core/Utils/ReflectionXml/ReflectionArchive.h"
#include "Core/Xml/XmlDocument.h"

enum XmlArchiveMode : u32 {
  kXmlArchiveRead = 0,
  kXmlArchiveWrite = 1,
};

class XmlArchiveBase : public ReflectionArchive {
 public:
  u32 mode;
  XmlNode node;  // the element (or document) that stands for the object; may be null

  XmlArchiveBase(u32 m_mode, XmlNode m_node) : mode(m_mode), node(m_node) {}

  void BeginObject(const TypeInfo*, void*, const char*) override {}
  void EndObject() override {}
  bool VisitValue(const TypeInfo* type, void* object) override { return Leaf(node, type, object, nullptr); }
  bool VisitBase(const TypeInfo* type, void* object) override { return RecordVisit(node, type, object, nullptr); }
  bool VisitField(const TypeInfo*, void* object, const FieldInfo& field) override {
    return FieldVisit(node, object, field);
  }

  bool Writing() const { return mode == kXmlArchiveWrite; }

 protected:
  // Where a leaf's text lives: an attribute, or the text of a node.
  struct Slot {
    pugi::xml_attribute attr;
    pugi::xml_text text;
    bool isAttribute = false;
  };

  bool RecordVisit(XmlNode at, const TypeInfo* type, void* object, const FieldInfo* field);
  bool Leaf(XmlNode at, const TypeInfo* type, void* object, const FieldInfo* field);

  // The node a record value continues in (the attribute form gives single records a child element).
  virtual XmlNode RecordNode(XmlNode at, const FieldInfo* field) = 0;
  virtual bool FieldVisit(XmlNode at, void* object, const FieldInfo& field) = 0;
  // The slot to read (absent when the text is missing) or a new one to write.
  virtual Slot LeafSlot(XmlNode at, const FieldInfo* field, bool dict) = 0;
  // A temporary archive of the same class over `at`, for a type's custom callback.
  virtual void RunCustom(XmlNode at, const TypeInfo* type, void* object) = 0;
};

class XmlElementArchive final : public XmlArchiveBase {
 public:
  XmlElementArchive(u32 m_mode, XmlNode m_node) : XmlArchiveBase(m_mode, m_node) {}

 protected:
  XmlNode RecordNode(XmlNode at, const FieldInfo*) override { return at; }
  bool FieldVisit(XmlNode at, void* object, const FieldInfo& field) override;
  Slot LeafSlot(XmlNode at, const FieldInfo* field, bool dict) override;
  void RunCustom(XmlNode at, const TypeInfo* type, void* object) override;
};

class XmlAttributeArchive final : public XmlArchiveBase {
 public:
  XmlAttributeArchive(u32 m_mode, XmlNode m_node) : XmlArchiveBase(m_mode, m_node) {}

 protected:
  XmlNode RecordNode(XmlNode at, const FieldInfo* field) override;
  bool FieldVisit(XmlNode at, void* object, const FieldInfo& field) override;
  Slot LeafSlot(XmlNode at, const FieldInfo* field, bool dict) override;
  void RunCustom(XmlNode at, const TypeInfo* type, void* object) override;
};
