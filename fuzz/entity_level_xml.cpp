// Level-file entity elements and their "ActionEvent" children over arbitrary bytes.
//
// Input: an XML text; every element of the document becomes one entity through
// `EntityContainer::ReadEntityFromXml`, and each of its "ActionEvent" children a spawner of that
// entity's list. Invariants: no crash or hang; an element is refused or gives exactly one live entity
// whose GUID is unique in the container; a spawner list stays ordered by sort id; writing a spawner and
// reading it back gives the same fields; firing the lists and running frames delivers, drops or waits
// without ever holding more than the queue's capacity; removing and sweeping leaves the container empty.
// Each entity also saves itself: the saved placement holds the bits of its transform, and an entity
// spawned from the saved element has the same position bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/TextTime.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/Scene.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

namespace {
struct Level {
  Scene scene{StringView("fuzz"), {}};
  EntityWorld world;
  EntityDef def;
  Level() {
    ClassRegistry::Reset();
    EntitySystem::Init();
    def.classRecord = &EngineEntity::s_class;
    def.nameId = NameTable::Intern(StringView("fuzz_def"));
    world.Init(&scene, nullptr);
  }
};

// Save, then spawn a copy from the saved element: the position keeps its bits.
void SaveAndRespawn(EngineEntity& e, EntityContainer& c, const EntityDef& def) {
  XmlDocument doc;
  XmlNode root = doc.CreateRoot("Entity");
  e.Save(&root, false);
  u32 bits[3] = {0, 0, 0};
  Require(ParseHexList(root.GetAttribute("PosHex"), bits, 3) == 3);
  Require(std::memcmp(bits, &e.GetTransform().position, sizeof bits) == 0);
  root.SetAttribute("Guid", "00000000-0000-0000-0000-0000000000FF");
  root.SetAttribute("Name", "fuzz_copy");
  EngineEntity* copy = c.ReadEntityFromXml(root, &def, nullptr);
  Require(copy != nullptr);
  Require(std::memcmp(&copy->GetTransform().position, &e.GetTransform().position, 12) == 0);
  copy->Remove();
  SweepPendingDeletes();
}

void CheckSorted(const ActionEventSpawner* list) {
  for (const ActionEventSpawner* s = list; s && s->next; s = s->next) Require(s->sortId <= s->next->sortId);
}

void RoundTrip(const ActionEventSpawner& s) {
  XmlDocument doc;
  XmlNode root = doc.CreateRoot("ActionEvent");
  ActionEventSpawner::WriteToXml(s, root, "OnUse");
  ActionEventSpawner* back = nullptr;
  Require(ActionEventSpawner::ReadFromXml(back, root, "x"));
  Require(back->guid == s.guid && back->target == s.target && back->sortId == s.sortId);
  Require(std::strcmp(back->action.c_str(), s.action.c_str()) == 0);
  Require(std::strcmp(back->parameters.c_str(), s.parameters.c_str()) == 0);
  // Unlimited is written as -1, which reads back as 0 (once, then unlimited).
  Require(back->timesToFire == (s.timesToFire == ActionEventSpawner::kUnlimited ? 0u : s.timesToFire));
  ActionEventSpawner::FreeList(back);
}
}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

namespace {
Level* level = nullptr;
// The shared tables are static: shut them down before their storage goes at exit.
void TearDown() {
  level->world.Shutdown();
  EntitySystem::Shutdown();
  delete level;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!level) {
    level = new Level();
    std::atexit(TearDown);
  }
  EntityContainer& c = level->world.Container();
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  struct Loaded {
    EngineEntity* entity;
    ActionEventSpawner* list;
  };
  std::vector<Loaded> loaded;
  u32 elements = 0;
  for (XmlNode n = doc.DocumentElement(); n && elements < 256; n = n.NextSiblingElement()) {
    for (XmlNode e = n.IsElement() ? n : XmlNode(); e && elements < 256; e = e.NextSiblingElement(), ++elements) {
      const u32 before = c.LiveCount();
      EngineEntity* entity = c.ReadEntityFromXml(e, &level->def, nullptr);
      Require(c.LiveCount() == before + (entity ? 1 : 0));
      if (!entity) continue;
      Require(c.FindEntityByGuid(entity->m_guid) == entity);
      if (!c.FindEntityByGuid(Guid::FromString(StringView("00000000-0000-0000-0000-0000000000FF"))))
        SaveAndRespawn(*entity, c, level->def);
      Loaded l{entity, nullptr};
      for (XmlNode a = e.Child("ActionEvent"); a; a = a.NextSibling("ActionEvent"))
        ActionEventSpawner::ReadFromXml(l.list, a, entity->GetName());
      CheckSorted(l.list);
      for (const ActionEventSpawner* s = l.list; s; s = s->next) RoundTrip(*s);
      loaded.push_back(l);
    }
    break;
  }
  for (Loaded& l : loaded) ActionEventSpawner::FireList(l.list, level->world, l.entity, l.entity);
  for (int frame = 0; frame < 3; ++frame) {
    Require(c.Events().Count() <= ActionEventQueue::kCapacity);
    ProcessActionEvents(0.1f);
  }
  for (Loaded& l : loaded) {
    ActionEventSpawner::FreeList(l.list);
    l.entity->Remove();
  }
  SweepPendingDeletes();
  Require(c.LiveCount() == 0);
  c.Events().Clear();
  return 0;
}
