// Level elements of entities: the exact text Save writes, Spawn reading it back bit for bit, the
// transform validity rules on values from files and the editor, models and skins, single attributes
// by name and the reflected level attributes.
#include <cmath>
#include <cstring>
#include <string>

#include "Core/Text/String.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Renderer/PropertyValue.h"
#include "EntitySceneSupport.h"

namespace entitytest {

// An entity with one level attribute of each text-convertible kind.
namespace Engine_Entity_EntityLevelNode_test {
class PropsEntity : public ModelEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  i32 count = 0;
  u32 tint = 0xFFFFFFFFu;
  f32 speed = 0.0f;
  bool open = false;
  String label;
  u32 tag = 0;
  Vec3 offset{0, 0, 0};
  Vec4 params{0, 0, 0, 0};
  Vec3 aim{0, 0, 1};
};
DURN_RTTI_CLASS(PropsEntity, ModelEntity);

namespace {
// Each row gets a lambda without captures that casts the base pointer down before taking the
// member's address, so no byte offsets are kept by hand. The cast is unchecked: a row of this
// table may be used only with a PropsEntity.
#define FIELD(member) [](EngineEntity* s) -> void* { return &static_cast<PropsEntity*>(s)->member; }
// The first string is the attribute name in the element. The last row aims a second name at speed
// but lacks the level flag; as it follows the real speed row, a loader that ignored the flag would
// leave 7 there instead of 2.5.
const PropertyRow kRows[] = {
    {"count", PropertyRow::kLevelAttribute, nullptr, "count", FIELD(count), PropertyKind::Int},
    {"tint", PropertyRow::kLevelAttribute, nullptr, "tint", FIELD(tint), PropertyKind::Color},
    {"speed", PropertyRow::kLevelAttribute, nullptr, "speed", FIELD(speed), PropertyKind::Float},
    {"open", PropertyRow::kLevelAttribute, nullptr, "open", FIELD(open), PropertyKind::Bool},
    {"label", PropertyRow::kLevelAttribute, nullptr, "label", FIELD(label), PropertyKind::String},
    {"tag", PropertyRow::kLevelAttribute, nullptr, "tag", FIELD(tag), PropertyKind::Name},
    {"offset", PropertyRow::kLevelAttribute, nullptr, "offset", FIELD(offset), PropertyKind::Vec3},
    {"params", PropertyRow::kLevelAttribute, nullptr, "params", FIELD(params), PropertyKind::Float4},
    {"aim", PropertyRow::kLevelAttribute, nullptr, "aim", FIELD(aim), PropertyKind::Direction},
    {"speedNoFile", 0, nullptr, "speed", FIELD(speed), PropertyKind::Float},
};
#undef FIELD
}  // namespace
const PropertyTable PropsEntity::s_properties = {kRows, sizeof(kRows) / sizeof(kRows[0]), nullptr};

namespace {

class EntityLevelNodeTest : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    Rtti::RegisterClass(&PropsEntity::s_class);
    propsDef = MakeDef(PropsEntity::s_class, "props_def");
  }
  PropsEntity* CreateProps(const char* name) {
    return static_cast<PropsEntity*>(world.Container().CreateEntity(&propsDef, PropsEntity::s_class, MakeGuid(3),
                                                                    Name(name), 3, nullptr, Transform::Identity(), 0,
                                                                    nullptr, false));
  }
  // An entity made from a level element, as the level loader makes it.
  ModelEntity* FromElement(const std::string& text, const char* name, const Vec3& at = Vec3(0, 0, 0)) {
    XmlNode n = Parse(text);
    Transform creator = Transform::Identity();
    creator.position = at;
    // The counter is static and runs on across calls and tests: the first entity gets
    // MakeGuid(41), the next MakeGuid(42). Being a u8 it wraps to 0 after 255, so a seed repeats
    // only after 256 calls.
    static u8 seed = 40;
    return static_cast<ModelEntity*>(world.Container().CreateEntity(&modelDef, ModelEntity::s_class, MakeGuid(++seed),
                                                                    Name(name), 3, &n, creator, 0, nullptr, false));
  }
  XmlNode Parse(const std::string& text) {
    EXPECT_TRUE(doc.LoadBuffer(text.data(), text.size()));
    return doc.DocumentElement();
  }
  // Save fills the root of a new document, which is then written raw and without a declaration.
  // That leaves no indentation or header in the text, so a test can compare the whole string. With
  // omit set, Guid, Name, PosHex and collision are left out.
  std::string Saved(EngineEntity* e, bool omit = false) {
    XmlDocument out;
    XmlNode n = out.CreateRoot("Entity");
    e->Save(&n, omit);
    struct Sink : IXmlWriter {
      std::string text;
      void Write(const void* d, size_t len) override { text.append(static_cast<const char*>(d), len); }
    } sink;
    out.Save(sink, "", kXmlFormatRaw | kXmlFormatNoDeclaration);
    return sink.text;
  }
  // Searches for the name with a space before it and the equals sign after it, so Name cannot
  // match the tail of a longer attribute name. A missing attribute gives a marker text, which
  // keeps it apart from one that is present but empty.
  static std::string Attr(const std::string& xml, const char* name) {
    const std::string key = std::string(" ") + name + "=\"";
    const size_t at = xml.find(key);
    if (at == std::string::npos) return "<none>";
    const size_t from = at + key.size();
    return xml.substr(from, xml.find('"', from) - from);
  }
  XmlDocument doc;
  EntityDef propsDef;
};

TEST_F(EntityLevelNodeTest, SaveWritesPlacementAsBitPatterns) {
  ModelEntity* e = CreateModelEntity("crate");
  // The floats are written as the hex of their IEEE bits: 1 is 3f800000, 2 is 40000000 and 3 is
  // 40400000. The scale is still 1 and there is no turn, so the expected text has neither ScaleHex
  // nor YPRHex.
  ASSERT_TRUE(e->SetPos(Vec3(1, 2, 3)));
  EXPECT_EQ(Saved(e),
            "<Entity Guid=\"" + std::string(Guid::ToString(MakeGuid(9)).c_str()) +
                "\" Name=\"crate\" Def=\"model_def\" PosHex=\"3f800000 40000000 40400000\" Model=\"\" Skin=\"@\" "
                "dust=\"false\" disableOccludee=\"false\" fadeGroup=\"Unknown\" collision=\"true\" "
                "hideInCinematic=\"false\"/>");
  EXPECT_EQ(Saved(e, true),
            "<Entity Def=\"model_def\" Model=\"\" Skin=\"@\" dust=\"false\" disableOccludee=\"false\" "
            "fadeGroup=\"Unknown\" hideInCinematic=\"false\"/>");

  // Angles all below 5e-4 degrees give no YPRHex; a real turn and a scale do.
  Transform t = e->GetTransform();
  t.rotation = Quat::FromYawPitchRoll(4e-4f, 0, 0);
  ASSERT_TRUE(e->SetTransform(t));
  EXPECT_EQ(Attr(Saved(e), "YPRHex"), "<none>");
  t.rotation = Quat::FromYawPitchRoll(90.0f, 0, 0);
  t.scale = Vec3(2, 2, 2);
  ASSERT_TRUE(e->SetTransform(t));
  const std::string saved = Saved(e);
  EXPECT_EQ(Attr(saved, "ScaleHex"), "40000000 40000000 40000000");
  EXPECT_NE(Attr(saved, "YPRHex"), "<none>");
}

TEST_F(EntityLevelNodeTest, SaveThenSpawnRestoresTheSameBits) {
  ModelEntity* e = CreateModelEntity("crate");
  Transform t;
  t.position = Vec3(0.1f, -123.456f, 1e-3f);
  t.rotation = Quat::FromYawPitchRoll(33.3f, -12.5f, 7.25f);
  t.scale = Vec3(-1.0f, 0.5f, 3.0f);
  ASSERT_TRUE(e->SetTransform(t));
  std::string saved = Saved(e);
  // The original entity still exists, so the copy's element gets its own name and GUID. The name
  // attribute is 12 characters long with its quotes; the GUID text is 36, starting 6 past the
  // match, just after the opening quote.
  saved.replace(saved.find("Name=\"crate\""), 12, "Name=\"copy\"");
  saved.replace(saved.find("Guid=\"") + 6, 36, "00000000-0000-0000-0000-0000000000AA");
  ModelEntity* copy = FromElement(saved, "copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(&copy->GetTransform().position, &t.position, 12), 0);
  EXPECT_EQ(std::memcmp(&copy->GetTransform().scale, &t.scale, 12), 0);
  EXPECT_EQ(Attr(Saved(copy), "PosHex"), Attr(saved, "PosHex"));
  EXPECT_EQ(Attr(Saved(copy), "ScaleHex"), Attr(saved, "ScaleHex"));
  // Angles go through a quaternion: the same turn, not always the same last bit.
  const Quat back = copy->GetTransform().rotation;
  // The dot product of two unit quaternions is the cosine of half the angle between them, so 1
  // means the same turn. The absolute value is needed because q and -q describe one rotation and
  // either may come back.
  EXPECT_NEAR(std::fabs(back.x * t.rotation.x + back.y * t.rotation.y + back.z * t.rotation.z + back.w * t.rotation.w),
              1.0f, 1e-6f);
}

TEST_F(EntityLevelNodeTest, TransformsFromFilesAndTheEditorKeepTheValidityRules) {
  // Rotations by "rot": unit length within 0.01. 1.01 as a float is 1.00999999, just inside.
  const struct {
    // The rows lie just inside and outside both ends, 0.99 and 1.01. The nan row must fail
    // although nan compares false with any limit, 0.6 0 0 0.8 has length 1 because 0.36 + 0.64 =
    // 1, and the last row has three numbers instead of four.
    const char* rot;
    bool ok;
  } rotations[] = {{"0 0 0 1.009", true}, {"0 0 0 1.01", true},    {"0 0 0 1.0101", false},
                   {"0 0 0 0.991", true}, {"0 0 0 0.9899", false}, {"0 0 0 0", false},
                   {"0 0 0 nan", false},  {"0.6 0 0 0.8", true},   {"0 0 0", false}};
  ModelEntity* e = CreateModelEntity("e");
  for (const auto& r : rotations) {
    // Taken anew in each round, since accepted rows change the rotation. After 1.01 is accepted,
    // the refused 1.0101 must leave that rotation in place bit for bit.
    const Quat before = e->GetTransform().rotation;
    LogCapture log;
    EXPECT_EQ(e->SetAttribute(StringView("rot"), StringView(r.rot)), r.ok) << r.rot;
    if (!r.ok) {
      EXPECT_EQ(std::memcmp(&e->GetTransform().rotation, &before, sizeof before), 0) << r.rot;
    }
  }
  // A rotation 0.009 off unit length saves through its unit form.
  ASSERT_TRUE(e->SetAttribute(StringView("rot"), StringView("0 0.7133 0 0.7133")));
  // The length is 0.7133 times the square root of 2, about 1.0088, and dividing by it gives 0.7071
  // twice, a quarter turn about y. 42b40000 is 90.0f and a zero prints as a single 0. The 11
  // characters compared cover yaw and pitch; roll is not tested.
  EXPECT_EQ(Attr(Saved(e), "YPRHex").substr(0, 11), "42b40000 0 ") << "yaw 90 degrees";

  // Scales by ScaleHex: magnitudes in [1e-6, 1e6]; negative ones mirror.
  models.Add("models/box", 1, 0);
  const struct {
    f32 scale;
    bool ok;
  } scales[] = {{1e-7f, false}, {1e-6f, true}, {1e6f, true}, {1.1e6f, false}, {-1.0f, true}, {-1.1e6f, false}};
  for (const auto& s : scales) {
    u32 bits;
    std::memcpy(&bits, &s.scale, 4);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", bits);
    XmlNode n = Parse(std::string("<Entity PosHex=\"0 0 0\" Model=\"models/box\" ScaleHex=\"") + hex +
                      " 3f800000 3f800000\"/>");
    ModelEntity* x = CreateModelEntity("x");
    LogCapture log;
    x->Spawn(Transform::Identity(), nullptr, &n);
    // A refused scale does not stop the spawn: the scale reads 1, an ERROR is logged and the mesh
    // item is still made. So -1.1e6 ends up unmirrored, because the replacement counts and not the
    // value in the element.
    EXPECT_EQ(x->GetTransform().scale.x, s.ok ? s.scale : 1.0f) << s.scale;
    EXPECT_EQ(log.Has(LOG_ERROR, "invalid transform"), !s.ok) << s.scale;
    ASSERT_TRUE(x->HasMeshItem());
    EXPECT_EQ(scene.Meshes(SCENE_KIND_MESHES_STATIC).Record(x->m_sceneItem).mirrored, s.ok && s.scale < 0) << s.scale;
    if (s.ok) {
      EXPECT_EQ(Attr(Saved(x), "ScaleHex"), std::string(hex) + " 3f800000 3f800000");
    }
  }
}

TEST_F(EntityLevelNodeTest, SpawnReadsPlacementModelAndFlags) {
  models.Add("models/def", 1, 1);
  models.Add("models/other", 1, 0);
  // Set before the entities are made, because the spawns below resolve their model against the
  // definition: a missing attribute or @ takes this one, an empty attribute means no model, and
  // another name replaces it.
  modelDef.model = Name("models/def");
  const struct {
    const char* element;
    const RenderModel* model;
  } cases[] = {{"<Entity Pos=\"\" Model=\"@\"/>", models.models[Name("models/def")].get()},
               {"<Entity Pos=\"\"/>", models.models[Name("models/def")].get()},
               {"<Entity Pos=\"\" Model=\"\"/>", nullptr},
               {"<Entity Pos=\"\" Model=\"models/other\"/>", models.models[Name("models/other")].get()}};
  for (const auto& c : cases) {
    LogCapture log;
    // The creator stands at (5, 5, 5) so that the origin cannot be mistaken for its position. The
    // element further down that has neither Pos nor PosHex takes the creator's place instead and
    // logs an ERROR.
    ModelEntity* e = FromElement(c.element, "e", Vec3(5, 5, 5));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_renderModel, c.model) << c.element;
    EXPECT_EQ(e->GetTransform().position, Vec3(0, 0, 0)) << "Pos without PosHex places at the origin";
    EXPECT_EQ(log.Count(), 0u) << c.element;
  }
  LogCapture log;
  ModelEntity* e =
      FromElement("<Entity hideInCinematic=\"y\" fadeGroup=\"Important\" dust=\"0\"/>", "unplaced", Vec3(5, 5, 5));
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "BaseEntity::Load: Empty 'Pos' attribute for entity 'unplaced'"));
  EXPECT_EQ(e->GetTransform().position, Vec3(5, 5, 5));
  EXPECT_TRUE(e->m_cinematicFlags & ENTITY_CINEMATIC_HIDDEN) << "'y' is true for the level loader";
  EXPECT_EQ(e->m_fadeGroup, i32(FADE_GROUP_IMPORTANT));
  EXPECT_FALSE(e->m_sceneFlags & ENTITY_SCENE_DUST);
  ASSERT_TRUE(e->HasMeshItem());
  EXPECT_FALSE(scene.Meshes(SCENE_KIND_MESHES_STATIC).Record(e->m_sceneItem).dust);
  EXPECT_EQ(Attr(Saved(e), "Model"), "@");
  EXPECT_EQ(Attr(Saved(e), "dust"), "false");
  EXPECT_EQ(Attr(Saved(e), "fadeGroup"), "Important");

  // The fallback model is not written.
  e->SetRenderModel(models.fallback, 0, false);
  EXPECT_EQ(Attr(Saved(e), "Model"), "<none>");
}

TEST_F(EntityLevelNodeTest, SetAttributeByName) {
  ModelEntity* e = CreateModelEntity("e");
  // The flag is set by hand so that the first text, no, is a real change. The counters are
  // compared with values taken beforehand because creating the entity may already have moved them.
  e->m_sceneFlags |= ENTITY_SCENE_ACCEPTS_COLLISION;
  const int releases = e->releasePhysics, inits = e->initPhysics;
  EXPECT_TRUE(e->SetAttribute(StringView("collision"), StringView("no")));
  EXPECT_EQ(e->releasePhysics, releases + 1);
  EXPECT_TRUE(e->SetAttribute(StringView("collision"), StringView("yes")));
  EXPECT_EQ(e->initPhysics, inits + 1);
  EXPECT_TRUE(e->SetAttribute(StringView("collision"), StringView("YES")));
  EXPECT_EQ(e->initPhysics, inits + 1) << "unchanged: nothing happens";

  // The rows run in order on one entity, and the checks after the loop show that a refused row
  // changes nothing: scale stays 2 after the list with a zero, and fadeGroup stays 3 after 9. The
  // entity has no mesh item, and dust and disableOccludee are refused.
  const struct {
    const char* name;
    const char* text;
    bool result;
  } table[] = {{"pos", "1 2 3", true},
               {"pos", "1 2", false},
               {"pos", "1 2 3 4", false},
               {"scale", "2 2 2", true},
               {"scale", "0 1 1", false},
               {"rot", "0 0 0", false},
               {"name", "", false},
               {"name", "renamed", true},
               {"fadeGroup", "3", true},
               {"fadeGroup", "9", false},
               {"hideInCinematic", "Yes", true},
               {"dust", "1", false},
               {"disableOccludee", "1", false},
               {"nonsense", "1", false}};
  for (const auto& r : table)
    EXPECT_EQ(e->SetAttribute(StringView(r.name), StringView(r.text)), r.result) << r.name << " " << r.text;
  EXPECT_EQ(e->GetTransform().position, Vec3(1, 2, 3));
  EXPECT_EQ(e->GetTransform().scale, Vec3(2, 2, 2));
  EXPECT_EQ(e->m_fadeGroup, 3);
  EXPECT_TRUE(e->m_cinematicFlags & ENTITY_CINEMATIC_HIDDEN);
  // The call reports success although the text means false here: it clears the flag that Yes had
  // set. The level loader reads the same y as true, so merging the two boolean rules would change
  // one of them.
  EXPECT_TRUE(e->SetAttribute(StringView("hideInCinematic"), StringView("y")));
  EXPECT_FALSE(e->m_cinematicFlags & ENTITY_CINEMATIC_HIDDEN) << "'y' is false for SetAttribute";
  EXPECT_EQ(e->GetName().len, 7u);

  PropertyValue v;
  ASSERT_TRUE(e->GetAttribute(StringView("pos"), v));
  EXPECT_EQ(v.Kind(), PropertyValue::kFloat3);
  EXPECT_EQ(v.FloatAt(2), 3.0f);
  ASSERT_TRUE(e->GetAttribute(StringView("model"), v));
  EXPECT_EQ(std::string(v.Text().ptr, v.Text().len), "NULL");
  ASSERT_TRUE(e->GetAttribute(StringView("fadeGroup"), v));
  EXPECT_EQ(v.Int(), 3);
  EXPECT_FALSE(e->GetAttribute(StringView("dust"), v)) << "no mesh item";
}

TEST_F(EntityLevelNodeTest, ReflectedLevelAttributesLoadAndSave) {
  PropsEntity* e = CreateProps("p");
  // The count is beyond 2147483647 and must clamp instead of wrapping. The colour is listed red,
  // green, blue, alpha but packed with alpha on top, so 128 becomes the leading 0x80. The aim has
  // length 5 and is scaled to (0, 0.6, 0.8). The offset gives two numbers, so z keeps its 0.
  XmlNode n = Parse(
      "<Entity count=\"99999999999\" tint=\"255 0 0 128\" speed=\"2.5\" open=\"y\" label=\"door\" tag=\"blue\" "
      "offset=\"1 2\" params=\"1 2 3 4\" aim=\"0 3 4\" speedNoFile=\"7\"/>");
  e->LoadProperties(n);
  EXPECT_EQ(e->count, INT32_MAX) << "clamped";
  EXPECT_EQ(e->tint, 0x80FF0000u);
  EXPECT_EQ(e->speed, 2.5f) << "the row without the level flag is not read";
  EXPECT_TRUE(e->open);
  EXPECT_STREQ(e->label.c_str(), "door");
  EXPECT_EQ(e->tag, Name("blue"));
  EXPECT_EQ(e->offset, Vec3(1, 2, 0)) << "a short list keeps the rest";
  EXPECT_EQ(e->params.w, 4.0f);
  EXPECT_FLOAT_EQ(e->aim.y, 0.6f);

  XmlDocument out;
  XmlNode o = out.CreateRoot("Entity");
  e->count = -5;
  e->SaveProperties(o);
  // Floats are written with three decimals, so unlike the hex placement these texts can lose
  // precision. The bool is written as 1, the name as its text, and aim in the normalised form it
  // was loaded into.
  const struct {
    const char* name;
    const char* text;
  } saved[] = {{"count", "-5"},
               {"tint", "255 0 0 128"},
               {"speed", "2.500"},
               {"open", "1"},
               {"label", "door"},
               {"tag", "blue"},
               {"offset", "1.000 2.000 0.000"},
               {"params", "1.000 2.000 3.000 4.000"},
               {"aim", "0.000 0.600 0.800"}};
  for (const auto& s : saved) EXPECT_STREQ(o.GetAttribute(s.name), s.text) << s.name;
  EXPECT_FALSE(o.HasAttribute("speedNoFile"));
  // With alpha at 0xFF the fourth number is left out. The save goes to a new node so that the text
  // cannot be left over from the first one.
  e->tint = 0xFFFF0000u;
  XmlNode o2 = out.Root().AppendChild("Again");
  e->SaveProperties(o2);
  EXPECT_STREQ(o2.GetAttribute("tint"), "255 0 0");

  // By name: the whole-word boolean rule, conversions that fail change nothing.
  EXPECT_TRUE(e->SetAttribute(StringView("open"), StringView("y")));
  EXPECT_FALSE(e->open);
  EXPECT_FALSE(e->SetAttribute(StringView("tint"), StringView("nonsense")));
  EXPECT_EQ(e->tint, 0xFFFF0000u);
  PropertyValue v;
  ASSERT_TRUE(e->GetAttribute(StringView("aim"), v));
  EXPECT_EQ(v.Kind(), PropertyValue::kFloat3);
  ASSERT_TRUE(e->GetAttribute(StringView("label"), v));
  EXPECT_EQ(std::string(v.Text().ptr, v.Text().len), "door");
  EXPECT_FALSE(e->GetAttribute(StringView("speedNoFile"), v));
}

}  // namespace
}  // namespace Engine_Entity_EntityLevelNode_test

}  // namespace entitytest
