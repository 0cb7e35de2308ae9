// The document writer: the canonical text of a behaviour file. Element order, attribute order and
// number formats are fixed, so a document loaded from a file the writer produced and left unchanged
// writes the same bytes again; positions and the order of a composite's children come from the
// canvas, so the document's canvas context must be current.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <unordered_map>

#include "Core/Containers/NameTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/AI/BehaviorTree.h"
#include "Game/AI/Editor/BehaviorEditor.h"

namespace {

// Id 0 and an id for which the name table returns null both become an empty string, so callers can
// hand the result straight to AppendAttribute.
const char* NameText(u32 id) {
  const char* t = id ? NameTable::GetText(id) : "";
  return t ? t : "";
}

// The position is looked up by canvas id, so nodes, connectors and groups all go through here.
// Coordinates are rounded to whole units: 12.6 and -3.2 give "13 -3".
void PosAttr(XmlNode el, const char* name, u64 id) {
  f32 x, y;
  BehaviorEditor::GetPosition(id, x, y);
  // The largest f32 prints as 39 digits, so two signed numbers, the space and the terminator need
  // at most 82 bytes.
  char text[100];
  std::snprintf(text, sizeof(text), "%.0f %.0f", static_cast<double>(x), static_cast<double>(y));
  el.AppendAttribute(name, text);
}

void ValueAttr(XmlNode el, u8 type, const void* value) {
  // The attribute is added before the type is looked at, so the element has a "value" even when
  // the type is unknown, cannot be constant or has no value to write. In those cases it stays
  // empty.
  XmlAttribute a = el.AppendAttribute("value");
  const BehaviorValueType* vt = BehaviorValueType::Get(type);
  if (vt && vt->CanBeConstant() && value) vt->WriteText(value, a);
}

// Who owns a pin: a node (by list index) or a connector.
struct PinOwner {
  // Selects the list that index refers to: m_connectors when true, m_nodes when false.
  bool connector = false;
  u32 index = 0;
  // Points into the document's own nodes and connectors, so it holds only as long as those lists
  // do not change.
  const EditorPin* pin = nullptr;
};

}  // namespace

// Elements refer to nodes by their place in the flow or proxy list, not by editor id. The lists
// and the pin owners are therefore gathered first, and every later section turns pins into those
// indexes.
bool BehaviorEditor::Write(XmlDocument& xml) const {
  xml.Reset();
  const bool macro = m_kind != 0;
  XmlNode root = xml.CreateRoot(macro ? "BehaviorMacro" : "Behavior");
  if (!m_comment.Empty()) root.AppendChild("Comment").Native().text().set(m_comment.c_str());
  // The sections are created up front because the later passes fill Values and Properties in
  // turns. Creating them on first use would let the document's content decide the element order.
  XmlNode blackboard = root.AppendChild("Blackboard");
  XmlNode nodesEl = root.AppendChild("Nodes");
  XmlNode proxiesEl = root.AppendChild("Proxies");
  XmlNode values = root.AppendChild("Values");
  XmlNode properties = root.AppendChild("Properties");
  if (macro && m_uiName[0]) root.AppendAttribute("ui_name", m_uiName);

  if (m_controller) {
    blackboard.AppendAttribute("controller", m_controller->name);
    if (m_controller->entries)
      for (u32 i = 0; i < m_controller->entries->Count() && i < 32; ++i) {
        // The mask has one bit per controller entry, which is why the loop ends at 32: shifting a
        // 32-bit one by 32 is undefined.
        if (!(m_controllerMask & (1u << i))) continue;
        const BehaviorParameterEntry& p = m_controller->entries->At(i);
        XmlNode v = values.AppendChild("Value");
        v.AppendAttribute("blackboard", p.name);
        ValueAttr(v, p.valueType, ControllerValue(i));
      }
  }
  blackboard.AppendAttribute("entry_count", static_cast<u32>(m_entries.size()));
  static const char* const kFlagNames[] = {"mutable", "reference_only", "public", "access_read", "access_write"};
  // Runs parallel to kFlagNames, and the loop below counts to 5 by hand. A new flag needs a line
  // in both arrays and a new limit, and its place decides the attribute order.
  static const u32 kFlagBits[] = {kEntryMutable, kEntryReferenceOnly, kEntryPublic, kEntryRead, kEntryWrite};
  for (const EditorBlackboardEntry& e : m_entries) {
    XmlNode en = blackboard.AppendChild("Entry");
    en.AppendAttribute("key", NameText(e.name));
    if (!e.comment.Empty()) en.AppendAttribute("comment", e.comment.c_str());
    en.AppendAttribute("type", BehaviorValueType::NameOf(e.valueType));
    for (u32 f = 0; f < 5; ++f)
      if (e.flags & kFlagBits[f]) en.AppendAttribute(kFlagNames[f], "true");
    const BehaviorValueType* vt = BehaviorValueType::Get(e.valueType);
    // A reference-only entry, or one whose type has no constant form, gets no Value element at all
    // rather than an empty one.
    if (vt && vt->CanBeConstant() && !(e.flags & kEntryReferenceOnly)) {
      XmlNode v = values.AppendChild("Value");
      v.AppendAttribute("blackboard", NameText(e.name));
      ValueAttr(v, e.valueType, e.Value());
    }
  }

  // Flow and proxy lists, and who owns each pin.
  std::vector<u32> flow, proxies;
  // With flow nodes at list places 2 and 4 and a proxy at 3, flowIndex maps 2 to 0 and 4 to 1, and
  // proxyIndex maps 3 to 0. These small numbers are the ids in the text.
  std::unordered_map<u64, u32> flowIndex, proxyIndex;  // node list index -> flow / proxy index
  std::unordered_map<u64, PinOwner> owners;
  for (u32 i = 0; i < m_nodes.size(); ++i) {
    const EditorNode& n = m_nodes[i];
    if (n.IsFlow()) {
      flowIndex[i] = static_cast<u32>(flow.size());
      flow.push_back(i);
    } else if (n.category == EditorNodeCategory::Proxy) {
      proxyIndex[i] = static_cast<u32>(proxies.size());
      proxies.push_back(i);
    }
    // Pin id 0 means the node has no such pin. Storing it would make unrelated nodes share one
    // owner entry.
    if (n.input.id) owners[n.input.id] = {false, i, &n.input};
    if (n.output.id) owners[n.output.id] = {false, i, &n.output};
    for (const EditorPropertyPin& p : n.properties) owners[p.id] = {false, i, &p};
  }
  for (u32 k = 0; k < m_connectors.size(); ++k) {
    owners[m_connectors[k].input.id] = {true, k, &m_connectors[k].input};
    owners[m_connectors[k].output.id] = {true, k, &m_connectors[k].output};
  }
  // Proxy output pin -> proxy index.
  std::unordered_map<u64, u32> proxyOutputs;
  // A proxy without an output pin would land under key 0, which is why pinsOf also tests sourcePin
  // for zero before using a match.
  for (u32 j = 0; j < proxies.size(); ++j) proxyOutputs[m_nodes[proxies[j]].output.id] = j;
  std::unordered_map<u64, u32> linksEnding;
  for (const EditorLink& l : m_links) linksEnding[l.end] += 1;

  // The fixed nodes' entry pins.
  u64 rootPin = 0, initPin = 0, inputPin = 0, outputPin = 0;
  // The fixed nodes are looked for only in the first two places of the node list, so they must
  // stay there.
  for (u32 i = 0; i < m_nodes.size() && i < 2; ++i) {
    const EditorNode& n = m_nodes[i];
    if (n.category != EditorNodeCategory::Fixed) continue;
    // The conditional picks which variable is assigned. In a behaviour, id 3 is the root and the
    // other fixed node is init; in a macro, id 1 is the input and the other is the output, which
    // is entered through its input pin.
    if (!macro) (n.id == 3 ? rootPin : initPin) = n.output.id;
    else if (n.id == 1) inputPin = n.output.id;
    else outputPin = n.input.id;
  }

  // Writes each property pin by its state, as a Property for a link or blackboard binding and as a
  // Value for an assigned constant. Here i is the place in the given list, so it is already the id
  // used in the text.
  auto pinsOf = [&](const std::vector<u32>& list, bool proxy) {
    for (u32 i = 0; i < list.size(); ++i)
      for (const EditorPropertyPin& p : m_nodes[list[i]].properties) {
        const char* pinName = NameText(p.name);
        switch (p.state) {
          case PinState::Linked: {
            auto src = proxyOutputs.find(p.sourcePin);
            // A proxy's pin relies on its own link count, while a flow node's pin must have a link
            // in m_links that ends at it. A Linked pin that fails this test, or whose source is
            // not a proxy output, writes nothing.
            const bool linked = proxy ? p.linkCount != 0 : linksEnding.count(p.id) != 0;
            if (src == proxyOutputs.end() || !p.sourcePin || !linked) break;
            XmlNode pr = properties.AppendChild("Property");
            pr.AppendAttribute("from_proxy_output", src->second);
            pr.AppendAttribute(proxy ? "to_proxy" : "to_node", i);
            pr.AppendAttribute("to_input", pinName);
            break;
          }
          case PinState::Blackboard: {
            XmlNode pr = properties.AppendChild("Property");
            pr.AppendAttribute("from_blackboard", NameText(p.boundEntry));
            pr.AppendAttribute(proxy ? "to_proxy" : "to_node", i);
            pr.AppendAttribute("to_input", pinName);
            break;
          }
          case PinState::Assigned: {
            XmlNode v = values.AppendChild("Value");
            v.AppendAttribute(proxy ? "proxy" : "node", i);
            v.AppendAttribute("input", pinName);
            ValueAttr(v, p.valueType, p.value);
            break;
          }
          case PinState::Default: break;
        }
      }
  };
  // Flow nodes go before proxies; swapping the calls would change the order of the Property and
  // Value elements.
  pinsOf(flow, false);
  pinsOf(proxies, true);

  // Flow relations from the first hop of every logical link.
  std::vector<std::vector<u32>> children(flow.size());
  u32 relations = 0;
  u32 rootChild = ~0u, initChild = ~0u, inputChild = ~0u, outputNode = ~0u;
  // Gives the flow index of the node whose main input or output is this pin. Unowned pins,
  // connector pins, property pins and pins of other node categories give ~0u.
  auto flowOwning = [&](u64 pin, bool outputSide) -> u32 {
    auto o = owners.find(pin);
    if (o == owners.end() || o->second.connector) return ~0u;
    const EditorNode& n = m_nodes[o->second.index];
    if (!n.IsFlow() || (outputSide ? n.output.id : n.input.id) != pin) return ~0u;
    return flowIndex[o->second.index];
  };
  for (const EditorLink& l : m_links) {
    // A link routed through a connector is stored as several segments with the same origin. For A
    // to connector to B only the segment that leaves A passes, so B is added to A's children once.
    if (l.originStart != l.start) continue;
    const u32 source = flowOwning(l.originStart, true);
    const u32 target = flowOwning(l.originEnd, false);
    if (!macro) {
      // The pin is tested for zero first, so a missing fixed node cannot match a link. If several
      // links leave the root, the last one in the list decides.
      if (rootPin && l.originStart == rootPin) rootChild = target;
      else if (initPin && l.originStart == initPin) initChild = target;
    } else {
      if (inputPin && l.originStart == inputPin) inputChild = target;
      if (outputPin && l.originEnd == outputPin) outputNode = source;
    }
    // Links from the root or init node have no flow source, so they set the root or init mark but
    // do not count as relations.
    if (source != ~0u && target != ~0u) {
      children[source].push_back(target);
      ++relations;
    }
  }

  nodesEl.AppendAttribute("count", static_cast<u32>(flow.size()));
  nodesEl.AppendAttribute("flow", relations);
  if (!macro) {
    // Ids 1 and 3 are the fixed nodes in both kinds of document, but the order of the two
    // attributes differs: a behaviour writes 3 first, a macro writes 1 first.
    PosAttr(nodesEl, "root_pos", 3);
    PosAttr(nodesEl, "init_pos", 1);
  } else {
    PosAttr(nodesEl, "input_pos", 1);
    PosAttr(nodesEl, "output_pos", 3);
  }
  for (u32 i = 0; i < flow.size(); ++i) {
    const EditorNode& n = m_nodes[flow[i]];
    XmlNode el = nodesEl.AppendChild("Node");
    el.AppendAttribute("id", i);
    const char* typeAttr = n.source == NodeSource::LuaNode ? "lua_node" : (n.source == NodeSource::Macro ? "macro" : "name");
    el.AppendAttribute(typeAttr, NameText(n.typeName));
    if (n.templateType != kBehaviorNoType) el.AppendAttribute("template", BehaviorValueType::NameOf(n.templateType));
    PosAttr(el, "pos", n.id);
    if (!macro) {
      // An unset child is ~0u, which no list index reaches, so no node gets the mark.
      if (i == rootChild) el.AppendAttribute("root", "true");
      if (i == initChild) el.AppendAttribute("init", "true");
    } else {
      if (i == inputChild) el.AppendAttribute("input", "true");
      if (i == outputNode) el.AppendAttribute("output", "true");
    }
    std::vector<u32>& list = children[i];
    if (n.category == EditorNodeCategory::Composite && !list.empty()) {
      auto top = [&](u32 f) {
        f32 x, y;
        GetPosition(m_nodes[flow[f]].id, x, y);
        return y;
      };
      // Children run from the smallest y to the largest, and equal heights keep their link order.
      // Children 4, 7, 2 at heights 300, 100, 100 are written as 7, 2, 4.
      std::stable_sort(list.begin(), list.end(), [&](u32 a, u32 b) { return top(a) < top(b); });
      for (u32 c : list) el.AppendChild("Child").AppendAttribute("id", c);
    } else if (n.category == EditorNodeCategory::Decorator && !list.empty()) {
      // A decorator names a single child, the one from its earliest link in m_links.
      el.AppendAttribute("child", list.front());
    }
  }
  proxiesEl.AppendAttribute("count", static_cast<u32>(proxies.size()));
  for (u32 j = 0; j < proxies.size(); ++j) {
    const EditorNode& n = m_nodes[proxies[j]];
    XmlNode el = proxiesEl.AppendChild("Proxy");
    el.AppendAttribute("id", j);
    el.AppendAttribute("name", NameText(n.typeName));
    if (n.templateType != kBehaviorNoType) el.AppendAttribute("template", BehaviorValueType::NameOf(n.templateType));
    PosAttr(el, "pos", n.id);
  }

  XmlNode connectors = root.AppendChild("Connectors");
  // The count is what the reader makes again: one past the highest connector an element names (a left-out
  // connector past it would not come back, and the text would not load to itself).
  u32 named = 0;
  for (u32 k = 0; k < m_connectors.size(); ++k) {
    const EditorConnector& c = m_connectors[k];
    const EditorLink* entering = nullptr;
    const EditorLink* leaving = nullptr;
    for (const EditorLink& l : m_links) {
      if (l.end == c.input.id) entering = &l;
      if (l.start == c.output.id) leaving = &l;
    }
    // A connector is written only when a segment both enters and leaves it, since the element has
    // to name both ends.
    if (!entering || !leaving) continue;
    auto from = owners.find(entering->start);
    auto to = owners.find(leaving->end);
    // A segment whose far end no node or connector owns has no sound text: the connector is left out.
    if (from == owners.end() || to == owners.end()) continue;
    // Stays null for a fixed node that cannot be a source here, such as the macro's output, and
    // the connector is then skipped before any element is made.
    const char* fromAttr = nullptr;
    u32 fromIndex = 0;
    if (from->second.connector) {
      fromAttr = "from_connector";
      fromIndex = from->second.index;
    } else {
      const EditorNode& n = m_nodes[from->second.index];
      if (n.category == EditorNodeCategory::Fixed) {
        if (n.id == 1) fromAttr = macro ? "from_input" : "from_init";
        else if (n.id == 3 && !macro) fromAttr = "from_root";
      } else if (n.category == EditorNodeCategory::Proxy) {
        fromAttr = "from_proxy";
        fromIndex = proxyIndex[from->second.index];
      } else {
        fromAttr = "from_node";
        fromIndex = flowIndex[from->second.index];
      }
    }
    if (!fromAttr) continue;
    XmlNode el = connectors.AppendChild("Connector");
    el.AppendAttribute("id", k);
    // Ids are list indexes, so a left-out connector leaves a gap: of three connectors with the
    // middle one left out, ids 0 and 2 are written and the count is 3.
    named = std::max(named, k + 1);
    PosAttr(el, "pos", c.id);
    // Connectors, proxies and nodes need an index; the fixed sources are unique, so their
    // attribute is just a "true" mark.
    if (from->second.connector || std::string_view(fromAttr) == "from_proxy" || std::string_view(fromAttr) == "from_node")
      el.AppendAttribute(fromAttr, fromIndex);
    else
      el.AppendAttribute(fromAttr, "true");
    if (to->second.connector) {
      el.AppendAttribute("to_connector", to->second.index);
      // The connector named here may itself be left out, yet the count must still reach past it.
      named = std::max(named, to->second.index + 1);
      continue;
    }
    const EditorNode& n = m_nodes[to->second.index];
    // The casts to EditorPropertyPin below depend on this test; a main input pin has no property
    // name to write.
    const bool property = to->second.pin->PinKind() == 1;
    if (n.category == EditorNodeCategory::Fixed) {
      if (macro && n.id == 3) el.AppendAttribute("to_output", "true");
    } else if (n.category == EditorNodeCategory::Proxy) {
      el.AppendAttribute("to_proxy", proxyIndex[to->second.index]);
      if (property) el.AppendAttribute("to_input", NameText(static_cast<const EditorPropertyPin*>(to->second.pin)->name));
    } else {
      el.AppendAttribute("to_node", flowIndex[to->second.index]);
      if (property) el.AppendAttribute("to_input", NameText(static_cast<const EditorPropertyPin*>(to->second.pin)->name));
    }
  }

  // Added after the loop because the count is known only once all connectors have been looked at.
  connectors.AppendAttribute("count", named);

  XmlNode groups = root.AppendChild("Groups");
  for (const EditorGroup& g : m_groups) {
    XmlNode el = groups.AppendChild("Group");
    PosAttr(el, "pos", g.id);
    char size[100];
    // Sizes are rounded to whole units just like positions. Name and comment are written even when
    // empty, unlike the comments of blackboard entries.
    std::snprintf(size, sizeof(size), "%.0f %.0f", static_cast<double>(g.width), static_cast<double>(g.height));
    el.AppendAttribute("size", size);
    el.AppendAttribute("color", g.color);
    el.AppendAttribute("name", g.name.c_str());
    el.AppendAttribute("comment", g.comment.c_str());
  }
  return true;
}
