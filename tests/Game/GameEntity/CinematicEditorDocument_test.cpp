// Cinematic commands and the editor's document: the commands' reflected fields, the sequence document
// the editor writes and the player reads back (a type that names no command refuses the document and
// keeps what the player held), the edit history's ring, and the preview's pause, resume and time
// scale.
#include "Game/GameEntity/CinematicEditorDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "AnimatedFixture.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/GameEntity/CinematicCommands.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_CinematicEditorDocument_test {
namespace cinematic_editor_test {

// A level world that has the player among its systems.
struct PlayerSetup final : WorldSetup {
  // Adds no class to the list; SetUp registers the game entity classes itself, before level.Init
  // takes this setup.
  void ListClasses(Vector<const ClassDescriptor*>&) override {}
  void CreateSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>& systems) override {
    // The new system is handed to the world here and the fixture keeps no pointer to it. Player()
    // looks it up again through CinematicSystem::Of.
    systems.PushBack(static_cast<EntityWorldSystem*>(CinematicSystem::s_class.Create()));
  }
};

// Save hands its output to Writer piece by piece and the pieces are joined here. The raw format
// without a declaration leaves nothing but the elements, so a test can compare a whole document
// with one literal, as with <Cinematic time="10"/>.
std::string Text(const XmlDocument& doc) {
  std::string out;
  struct Writer final : IXmlWriter {
    std::string* out;
    void Write(const void* data, size_t size) override { out->append(static_cast<const char*>(data), size); }
  } writer;
  // A local struct cannot reach the variables of the function around it, so the target string is
  // passed in by pointer, and this must happen before Save calls Write.
  writer.out = &out;
  doc.Save(writer, "", kXmlFormatRaw | kXmlFormatNoDeclaration);
  return out;
}

// Each test gets a fresh level with a player in it and an editor bound to that level. The members
// are destroyed in reverse order, so the editor goes before the level it points to.
class CinematicEditorTest : public animtest::GameWorldFixture {
 protected:
  // The order matters: the classes are registered before Make or a loaded document creates a
  // command, the console variables exist before a preview touches the time scale, and the level is
  // initialised before the editor is given it.
  void SetUp() override {
    GameWorldFixture::SetUp();
    RegisterGameEntityClasses();
    CVarRegistry::Init();
    level.Init(nullptr, &setup);
    editor.SetWorld(&level);
  }
  void TearDown() override {
    // The editor's document is cleared while its level is still up; shutting the level down first
    // would leave the editor pointing at a world that has ended.
    editor.ResetDocument();
    level.Shutdown();
    GameWorldFixture::TearDown();
  }
  // The caller has to pass the new command on. The tests either give it to the editor with
  // AddEntry or end it with Rtti::Destroy.
  template <class T>
  T* Make(f32 start) {
    auto* c = static_cast<T*>(T::s_class.Create());
    c->startTime = start;
    return c;
  }
  // The result of Of is dereferenced without a check, which holds because PlayerSetup puts the
  // system into this level.
  CinematicSystem& Player() { return *CinematicSystem::Of(&level); }
  PlayerSetup setup;
  EntityWorld level;
  CinematicEditorWindow editor{4};
};

TEST_F(CinematicEditorTest, CommandFieldsAreReflectedInOrderWithTheirDefaultsAndLimits) {
  struct Row {
    const char* type;
    std::vector<std::string> fields;  // own fields, then the base's startTime through the base
  } rows[] = {
      {"CinematicCmd_Base", {"startTime"}},
      {"CinematicCmd_CameraAnimation", {"cameraName", "scale"}},
      {"CinematicCmd_Fade", {"color", "fadeTime"}},
      {"CinematicCmd_SpawnEntity", {"defName", "entityTag", "spawnPos", "yaw", "pitch", "roll"}},
      {"CinematicCmd_ActionEvent", {"entityTag", "actionName", "param"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    const TypeInfo* t = TypeRegistry::Global().FindByName(StringView(r.type));
    ASSERT_NE(t, nullptr);
    std::vector<std::string> names;
    // The names are gathered in index order and compared as one list, so a missing, extra or moved
    // field fails as well as a renamed one.
    for (u32 i = 0; i < t->FieldCount(); ++i) names.emplace_back(t->Field(i).name);
    EXPECT_EQ(names, r.fields);
    // The root command is left out here because its own base is not a command; the next test
    // checks that link.
    if (std::strcmp(r.type, "CinematicCmd_Base") != 0) {
      ASSERT_EQ(t->BaseCount(), 1u);
      EXPECT_STREQ(t->Base(0).type->Name(), "CinematicCmd_Base");
    }
  }
  // The editors show each field's type name and description as they stand.
  const struct {
    const char* type;
    // The index counts the type's own fields from 0 and leaves out the inherited startTime. For
    // CinematicCmd_SpawnEntity, 4 is therefore pitch: defName 0, entityTag 1, spawnPos 2, yaw 3,
    // pitch 4.
    u32 field;
    const char* typeName;
    const char* description;  // null: none
  } shown[] = {
      {"CinematicCmd_Base", 0, "float", "Время запуска команды."},
      {"CinematicCmd_CameraAnimation", 0, "AssetName", "Имя анимации камеры."},
      {"CinematicCmd_CameraAnimation", 1, "float", "Множитель скорости воспроизведения анимации."},
      {"CinematicCmd_Fade", 0, "Color4f", nullptr},
      {"CinematicCmd_Fade", 1, "float", nullptr},
      {"CinematicCmd_SpawnEntity", 0, "AssetName", nullptr},
      {"CinematicCmd_SpawnEntity", 4, "float", nullptr},
      {"CinematicCmd_ActionEvent", 0, "AssetName", "EntityDef или tag."},
      {"CinematicCmd_ActionEvent", 2, "String", nullptr},
  };
  for (const auto& s : shown) {
    const TypeInfo* t = TypeRegistry::Global().FindByName(StringView(s.type));
    ASSERT_NE(t, nullptr) << s.type;
    // A fatal check, because the line after it indexes the field list with this number.
    ASSERT_LT(s.field, t->FieldCount()) << s.type;
    const FieldInfo& f = t->Field(s.field);
    EXPECT_STREQ(f.type->Name(), s.typeName) << s.type << "." << f.name;
    if (s.description)
      EXPECT_STREQ(f.description, s.description) << s.type << "." << f.name;
    else
      EXPECT_EQ(f.description, nullptr) << s.type << "." << f.name;
  }
  const TypeInfo* base = TypeRegistry::Global().FindByName(StringView("CinematicCmd_Base"));
  // Attributes are kept as text, suffix included, so "0.1f" is compared as a string and "0.1"
  // would fail.
  EXPECT_STREQ(base->Field(0).FindAttribute(StringView("drag_speed")), "0.1f");
  EXPECT_STREQ(base->Field(0).FindAttribute(StringView("min")), "0.0f");
  const TypeInfo* spawn = TypeRegistry::Global().FindByName(StringView("CinematicCmd_SpawnEntity"));
  EXPECT_STREQ(spawn->Field(3).FindAttribute(StringView("max")), "180.0f");
  EXPECT_STREQ(spawn->Field(2).type->Name(), "Vec3");
  // Made objects start at the defaults.
  auto* fade = Make<CinematicCmd_Fade>(0.0f);
  EXPECT_EQ(fade->color.a, 1.0f);
  EXPECT_EQ(fade->fadeTime, 1.0f);
  EXPECT_EQ(fade->Duration(), 1.0f);
  // TypeText gives a pointer and a length, so the string is built from both instead of relying on
  // a terminator.
  EXPECT_EQ(std::string(fade->TypeText().ptr, fade->TypeText().len), "Fade");
  Rtti::Destroy(fade);
}

// Kind names for the files, the root's link to the registry's base object, a second registration
// that keeps the links, and the action event's script reference released with the command.
TEST_F(CinematicEditorTest, KindNamesBaseLinksAndTheActionEventsScriptReference) {
  // KindName takes the "CinematicCmd_" prefix off. It gives null when nothing follows the prefix,
  // when the prefix is not there, and for a null name.
  EXPECT_STREQ(CinematicCmd::KindName("CinematicCmd_Fade"), "Fade");
  EXPECT_STREQ(CinematicCmd::KindName("CinematicCmd_SpawnEntity"), "SpawnEntity");
  EXPECT_EQ(CinematicCmd::KindName("CinematicCmd_"), nullptr);
  EXPECT_EQ(CinematicCmd::KindName("CarSkill"), nullptr);
  EXPECT_EQ(CinematicCmd::KindName(nullptr), nullptr);

  RegisterCinematicCommands();  // again: the types and their bases stay
  const TypeInfo* base = TypeRegistry::Global().FindByName(StringView("CinematicCmd_Base"));
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(base->BaseCount(), 1u);
  EXPECT_STREQ(base->Base(0).type->Name(), "RttiBase");
  const TypeInfo* fade = TypeRegistry::Global().FindByName(StringView("CinematicCmd_Fade"));
  ASSERT_EQ(fade->BaseCount(), 1u);
  // Compares addresses, not names: after the second registration Fade must still point to the very
  // TypeInfo that the registry finds for the base.
  EXPECT_EQ(fade->Base(0).type, base);
  // Only the kinds are made by name; the root has no factory.
  EXPECT_EQ(ClassRegistry::CreateByName(StringView("CinematicCmd_Base")), nullptr);
  RttiBase* made = ClassRegistry::CreateByName(StringView("CinematicCmd_Fade"), &CinematicCmd_Base::s_class);
  ASSERT_NE(made, nullptr);
  Rtti::Destroy(made);

  // The script state may already be up. It is created only when there is none, and the flag makes
  // sure that only a state created here is shut down at the end.
  const bool ownScripts = !ScriptSystem::GetState() && ScriptSystem::Create();
  lua_State* L = ScriptSystem::GetState();
  ASSERT_NE(L, nullptr);
  lua_newtable(L);
  // luaL_ref pops the table and returns the number of its registry slot, so from here the slot
  // alone keeps the table. Setting scriptRef below makes the command responsible for releasing it.
  const i32 ref = luaL_ref(L, LUA_REGISTRYINDEX);
  auto* event = Make<CinematicCmd_ActionEvent>(0.0f);
  EXPECT_EQ(event->scriptRef, CinematicCmd_ActionEvent::kNoScriptRef);
  event->scriptRef = ref;
  Rtti::Destroy(event);
  // This pushes one value whatever the slot holds, so the single pop below keeps the stack
  // balanced.
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  EXPECT_FALSE(lua_istable(L, -1));  // the slot went back to the registry's free list
  lua_pop(L, 1);
  Rtti::Destroy(Make<CinematicCmd_ActionEvent>(0.0f));  // without a reference nothing is released
  if (ownScripts) ScriptSystem::Shutdown();
}

TEST_F(CinematicEditorTest, TheWrittenSequenceReadsBackIntoThePlayer) {
  XmlDocument doc;
  editor.WriteSequence(doc, false);
  // A new editor document is 10 long and has no entries; ResetDocument goes back to the same
  // length.
  EXPECT_EQ(Text(doc), "<Cinematic time=\"10\"/>");
  EXPECT_EQ(Player().Play(doc), CinematicSystem::PlayResult::Started) << "an empty sequence plays nothing";
  EXPECT_EQ(Player().CommandCount(), 0u);
  // Play reports Started even for a sequence without commands, so it is stopped before the next
  // document is loaded.
  Player().Stop();

  auto* fade = Make<CinematicCmd_Fade>(0.5f);
  fade->fadeTime = 2.0f;
  fade->color = CinematicColor{1, 0, 0, 1};
  auto* action = Make<CinematicCmd_ActionEvent>(3.0f);
  action->actionName = NameTable::Intern(StringView("open"));
  action->param.Assign("fast");
  action->SetUserDuration(4.0f);
  // From here the editor holds both commands. The fade goes on layer 2 and is selected, the action
  // on layer 0 and is not, so the selected form below has to contain both values of isSelected.
  editor.AddEntry(fade, 2, true);
  editor.AddEntry(action, 0, false);
  editor.Entries()[1].comment.Assign("door");
  // The same doc is written three times in this test. Load finds just two commands at the end, so
  // each write replaces what the document held before.
  editor.WriteSequence(doc, false);
  const std::string plain = Text(doc);
  EXPECT_EQ(plain.find("isSelected"), std::string::npos);
  EXPECT_NE(plain.find("<Command type=\"Fade\" layer=\"2\""), std::string::npos) << plain;
  editor.WriteSequence(doc, true);
  const std::string selected = Text(doc);
  EXPECT_NE(selected.find("isSelected=\"true\""), std::string::npos);
  EXPECT_NE(selected.find("isSelected=\"false\""), std::string::npos);

  // The player is given the form with the selection marks, which shows that the extra attribute
  // does not disturb loading.
  ASSERT_TRUE(Player().Load(doc));
  ASSERT_EQ(Player().CommandCount(), 2u);
  auto* f = static_cast<CinematicCmd_Fade*>(Player().Command(0));
  // The cast above is unchecked, so the class has to match before any field is read through it.
  ASSERT_EQ(f->GetClass(), &CinematicCmd_Fade::s_class);
  EXPECT_EQ(f->startTime, 0.5f);
  EXPECT_EQ(f->fadeTime, 2.0f);
  EXPECT_EQ(f->color.r, 1.0f);
  EXPECT_FALSE(f->HasUserDuration());
  auto* a = static_cast<CinematicCmd_ActionEvent*>(Player().Command(1));
  ASSERT_EQ(a->GetClass(), &CinematicCmd_ActionEvent::s_class);
  EXPECT_EQ(a->actionName, NameTable::Intern(StringView("open")));
  EXPECT_STREQ(a->param.c_str(), "fast");
  EXPECT_EQ(a->Duration(), 4.0f);
  // The length is the editor's own, not the end of the last command: the action starts at 3 and
  // lasts 4, so it ends at 7.
  EXPECT_EQ(Player().Length(), 10.0f);
}

TEST_F(CinematicEditorTest, ADocumentNamingNoCommandClassIsRefusedAndThePlayerKeepsItsCommands) {
  const char good[] = "<Cinematic time='5'><Command type='Fade'/><Command type='CameraAnimation' scale='2'/></Cinematic>";
  XmlDocument doc;
  // The size leaves out the array's closing zero byte, which is not part of the XML.
  ASSERT_TRUE(doc.LoadBuffer(good, sizeof(good) - 1));
  ASSERT_TRUE(Player().Load(doc));
  ASSERT_EQ(Player().CommandCount(), 2u);
  // In the first row a valid Fade stands before the unknown type. A player that took commands over
  // one by one would end with a different count than 2. A missing type is reported as an empty
  // name, and a wrong root by the name that was expected.
  struct Row {
    const char* text;
    const char* error;
  } rows[] = {
      {"<Cinematic><Command type='Fade'/><Command type='Explode'/></Cinematic>", "'Explode'"},
      {"<Cinematic><Command type='Base_'/></Cinematic>", "'Base_'"},
      {"<Cinematic><Command/></Cinematic>", "''"},
      {"<Sequence/>", "\"Cinematic\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // A new log for each row, so an error reported for an earlier row cannot satisfy this one.
    TestLog log;
    XmlDocument bad;
    ASSERT_TRUE(bad.LoadBuffer(r.text, std::strlen(r.text)));
    EXPECT_FALSE(Player().Load(bad));
    EXPECT_TRUE(log.Has(LOG_ERROR, r.error));
    EXPECT_EQ(Player().CommandCount(), 2u);
    EXPECT_EQ(Player().Length(), 5.0f);
  }
}

TEST_F(CinematicEditorTest, HistoryDropsRedoStatesAndAFullRingItsOldest) {
  // Four slots keep three snapshots; each snapshot records the length the editor had.
  auto lengthAt = [&](u32 i) { return editor.Snapshot(i).DocumentElement().GetFloatAttribute("time", -1.0f); };
  for (f32 len : {1.0f, 2.0f, 3.0f}) {
    editor.SetLength(len);
    editor.PushHistory();
  }
  EXPECT_EQ(editor.SnapshotCount(), 3u);
  EXPECT_EQ(editor.Position(), 2u);
  // Moves back to the snapshot of length 1. The push that follows drops 2 and 3 and leaves 1 and
  // 9.
  editor.SetPosition(0);  // two undos
  editor.SetLength(9.0f);
  editor.PushHistory();
  ASSERT_EQ(editor.SnapshotCount(), 2u) << "the redo states went";
  EXPECT_EQ(lengthAt(0), 1.0f);
  EXPECT_EQ(lengthAt(1), 9.0f);
  EXPECT_EQ(editor.Position(), 1u);
  // The first push fills the ring with 1, 9, 10. The second drops the 1 and leaves 9, 10, 11, with
  // the position on the newest.
  for (f32 len : {10.0f, 11.0f}) {
    editor.SetLength(len);
    editor.PushHistory();
  }
  ASSERT_EQ(editor.SnapshotCount(), 3u) << "full: the oldest was dropped";
  EXPECT_EQ(lengthAt(0), 9.0f);
  EXPECT_EQ(lengthAt(2), 11.0f);
  EXPECT_EQ(editor.Position(), 2u);
  // Serials count pushes from 0 and are not reused after a drop: lengths 1, 2, 3, 9, 10, 11 got 0
  // to 5, so the oldest one left, 9, has 3 and the newest has 5.
  EXPECT_EQ(editor.SnapshotSerial(0), 3u);
  EXPECT_EQ(editor.SnapshotSerial(2), 5u);
  EXPECT_EQ(editor.PendingSnapshotTime(), 0.0);
  editor.ResetDocument();
  EXPECT_EQ(editor.SnapshotCount(), 0u);
  EXPECT_EQ(editor.Length(), 10.0f);
}

TEST_F(CinematicEditorTest, APausedPreviewResumesOnlyTheRunningCommandsAndEveryPlayRestoresTheTimeScale) {
  auto* early = Make<CinematicCmd_CameraAnimation>(0.0f);  // 0-1 s
  auto* now = Make<CinematicCmd_CameraAnimation>(1.0f);    // 1-2 s
  auto* late = Make<CinematicCmd_CameraAnimation>(3.0f);
  editor.AddEntry(early, 0);
  editor.AddEntry(now, 0);
  editor.AddEntry(late, 0);
  CVar* scale = CVar::Find("timer_timeScale");
  ASSERT_NE(scale, nullptr);
  scale->SetFloat(0.25f);
  editor.PlayPreview(100.0);
  EXPECT_EQ(scale->Float(), 1.0f);
  ASSERT_TRUE(Player().IsPlaying());
  EXPECT_EQ(Player().CommandCount(), 3u) << "the snapshot taken for the first play";
  EXPECT_EQ(editor.SnapshotCount(), 1u);
  // At 1.5 s the first command has ended, the second is running and the third has not begun, which
  // gives one command for each case the resume must tell apart.
  Player().Update(WorldSystemContext{0, 1.5f});
  editor.PausePreview();
  ASSERT_TRUE(editor.PreviewPaused());
  // The scale is spoiled a second time, so the check below proves that resuming restores it too
  // and not just a fresh start.
  scale->SetFloat(0.0f);
  editor.PlayPreview(101.0);
  EXPECT_FALSE(editor.PreviewPaused());
  EXPECT_EQ(early->ResumeCount(), 0u);
  EXPECT_EQ(now->ResumeCount(), 1u);
  EXPECT_EQ(late->ResumeCount(), 0u);
  EXPECT_EQ(Player().Elapsed(), 1.5f) << "resumed, not reloaded";
  EXPECT_EQ(scale->Float(), 1.0f);
  // A pending edit is taken before the play, so the preview plays the latest state.
  editor.SetLength(2.0f);
  // The pending time, 200, lies after the play at 150. The snapshot is taken all the same, so
  // playing does not wait for an edit to fall due.
  editor.SetPendingSnapshotTime(200.0);
  editor.PlayPreview(150.0);
  EXPECT_EQ(editor.SnapshotCount(), 2u);
  EXPECT_EQ(Player().Length(), 2.0f);
  // Back at 0 instead of 1.5: this play loaded the new snapshot and began again, where the one
  // before it resumed.
  EXPECT_EQ(Player().Elapsed(), 0.0f);
  // The player held by another sequence refuses, and says so.
  {
    TestLog log;
    Player().SetHold(1);
    editor.PlayPreview(160.0);
    EXPECT_FALSE(log.Has(LOG_ERROR, "still active")) << "the editor stops the player first";
    Player().SetHold(0);
  }
  editor.StopPreview();
  EXPECT_FALSE(Player().IsActive());
}

// The main view takes the animated camera only once a camera command has started; a fade running from
// the start does not count, and a held or stopped sequence gives the view back.
TEST_F(CinematicEditorTest, TheViewFollowsOnlyACameraCommandThatHasStarted) {
  editor.AddEntry(Make<CinematicCmd_Fade>(0.0f), 0);
  editor.AddEntry(Make<CinematicCmd_CameraAnimation>(2.0f), 0);
  EXPECT_FALSE(Player().CameraCommandStarted()) << "nothing plays";
  editor.PlayPreview(10.0);
  ASSERT_TRUE(Player().IsPlaying());
  EXPECT_FALSE(Player().CameraCommandStarted()) << "the camera command starts at 2 s";
  Player().Update(WorldSystemContext{0, 1.5f});
  EXPECT_FALSE(Player().CameraCommandStarted());
  // 1.5 and 0.5 are exact in binary and add up to exactly 2, so the comparison with the start time
  // meets true equality and not a rounded neighbour.
  Player().Update(WorldSystemContext{0, 0.5f});
  EXPECT_TRUE(Player().CameraCommandStarted()) << "a start time equal to the elapsed time has started";
  Player().SetHold(1);
  EXPECT_FALSE(Player().CameraCommandStarted()) << "a held sequence is not playing";
  // The hold is lifted first, so that the last check can fail only because of Stop.
  Player().SetHold(0);
  Player().Stop();
  EXPECT_FALSE(Player().CameraCommandStarted());
}

}  // namespace cinematic_editor_test
}  // namespace Game_GameEntity_CinematicEditorDocument_test
