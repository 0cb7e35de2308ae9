// Roles: the initial set, the Dict forms, merging, the checks, the client table and the file loader.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Core/Types/Json.h"
#include "GameShared/ServerObject/UserRoles.h"

namespace GameShared_ServerObject_UserRoles_test {
namespace {

// Turns a JSON literal into a Dict. The check is a non-fatal EXPECT because gtest's ASSERT macros
// can't be used in a function that returns a value; a bad literal is reported with its text and
// the test goes on with whatever was parsed.
Dict FromJson(const char* json) {
  Dict d;
  EXPECT_TRUE(ParseJSONToDict(StringView(json), d)) << json;
  return d;
}

// Gives the written text of a Dict, so comparisons made through it also depend on the order of
// keys and not just on their values.
std::string Json(const Dict& d) {
  String out;
  d.WriteJson(out);
  return std::string(out.c_str(), out.Length());
}

// Copies the names in container order, so the result stays valid when the roles change later.
std::vector<std::string> Names(const UserRolesContainer& c) {
  std::vector<std::string> names;
  for (const UserRoleDescription& r : c.Roles()) names.emplace_back(r.name.c_str());
  return names;
}

// Asks for each bit by number, so privileges without a name, such as bit 53, are counted too.
u32 PrivilegeCount(const UserRoleDescription& r) {
  u32 n = 0;
  for (u32 b = 0; b < kUserPrivilegeBits; ++b) n += r.Has(b) ? 1 : 0;
  return n;
}

// A scratch file removed at the end of the test.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& text) {
    // mkstemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/durn-roles-XXXXXX";
    const int fd = mkstemp(pattern);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    m_path = pattern;
    // The temporary stream is flushed and closed at the end of this statement, so the text can be
    // read as soon as the constructor returns.
    std::ofstream(m_path) << text;
  }
  ~ScratchFile() { unlink(m_path.c_str()); }
  // The view points into m_path, so the ScratchFile must outlive it.
  StringView Path() const { return StringView(m_path.c_str(), u32(m_path.size())); }

 private:
  std::string m_path;
};

}  // namespace

TEST(UserRoles, PrivilegeNames) {
  EXPECT_STREQ(UserPrivilegeName(0), "chat_allowed");
  EXPECT_STREQ(UserPrivilegeName(23), "so_manipulate");
  // Bit 53 is a gap: bit 61 still has a name, so a null name doesn't mark the end of the list.
  EXPECT_EQ(UserPrivilegeName(53), nullptr);
  EXPECT_STREQ(UserPrivilegeName(61), "custom_game_fast_invite");
  EXPECT_EQ(UserPrivilegeName(62), nullptr);
  EXPECT_EQ(UserPrivilegeBit(StringView("so_manipulate")), 23);
  // Neither a shortened name nor another letter case matches.
  EXPECT_EQ(UserPrivilegeBit(StringView("so_manipulat")), -1);
  EXPECT_EQ(UserPrivilegeBit(StringView("SO_MANIPULATE")), -1);
}

TEST(UserRoles, InitialRolesAndLookup) {
  UserRolesContainer c;
  EXPECT_EQ(Names(c), (std::vector<std::string>{"none", "admin", "service_container", "webadm_backend"}));
  // An unknown name yields the "none" role, so a caller always gets a role to ask.
  const UserRoleDescription& none = c.FindRole(StringView("nobody-has-this"));
  EXPECT_STREQ(none.name.c_str(), "none");
  EXPECT_EQ(PrivilegeCount(none), 13u);
  const UserRoleDescription& admin = c.FindRole(StringView("admin"));
  EXPECT_EQ(PrivilegeCount(admin), 62u);
  EXPECT_EQ(admin.rank, 255);
  EXPECT_TRUE(c.FindRole(StringView("service_container")).Has(24));
  String errors;
  EXPECT_TRUE(c.Validate(errors)) << errors.c_str();
  Dict out;
  c.WriteToDict(out);
  // Initial roles that no document has changed are left out of the written form.
  EXPECT_EQ(Json(out), "{\"items\":[]}");
}

TEST(UserRoles, MergingItems) {
  UserRolesContainer c;
  // Entries for "admin" and "none" change nothing and the bare 7 is skipped, while the items after
  // them are still read.
  c.ReadFromDict(FromJson(R"({"items":[
      {"name":"admin","privileges":[],"rank":0},
      {"name":"none","privileges":["ban_users"]},
      7,
      {"name":"service_container","privileges":["base_read","browse_users"]},
      {"name":"moderator","privileges":["moderate_chat","no_such_privilege",5],"rank":300}]})"));
  EXPECT_EQ(Names(c), (std::vector<std::string>{"none", "admin", "service_container", "webadm_backend", "moderator"}));
  EXPECT_EQ(PrivilegeCount(c.FindRole(StringView("admin"))), 62u);
  EXPECT_EQ(c.FindRole(StringView("admin")).rank, 255);
  EXPECT_EQ(PrivilegeCount(c.FindRole(StringView("none"))), 13u);
  const UserRoleDescription& sc = c.FindRole(StringView("service_container"));
  // The list replaces the initial privileges instead of adding to them, so bit 24 is gone.
  EXPECT_EQ(PrivilegeCount(sc), 2u);
  EXPECT_FALSE(sc.Has(24));
  const UserRoleDescription& mod = c.FindRole(StringView("moderator"));
  EXPECT_EQ(PrivilegeCount(mod), 1u);
  // Only the low eight bits of a rank are kept: 300 becomes 44, which is also the number written
  // below.
  EXPECT_EQ(mod.rank, 300 & 0xFF);

  Dict out;
  c.WriteToDict(out);
  EXPECT_EQ(Json(out),
            "{\"items\":[{\"privileges\":[\"base_read\",\"browse_users\"],\"name\":\"service_container\",\"rank\":0},"
            "{\"privileges\":[\"moderate_chat\"],\"name\":\"moderator\",\"rank\":44}]}");
  // Reading the written form gives the same roles back.
  UserRolesContainer again;
  again.ReadFromDict(out);
  Dict out2;
  again.WriteToDict(out2);
  EXPECT_EQ(Json(out2), Json(out));
}

// Each document breaks a single rule, because the whole error text is compared. Reading accepts
// such roles; it is Validate that reports them. Index 4 is the first place after the four initial
// roles.
TEST(UserRoles, ValidationLines) {
  struct Case {
    const char* json;
    const char* line;
  } cases[] = {
      {R"({"items":[{"name":"moderator","privileges":["ban_users"],"rank":255}]})",
       "Role 'moderator' : only admin can have max rank! \n"},
      {R"({"items":[{"name":"quiet","privileges":[]}]})", "Role 'quiet' have no privileges! \n"},
      {R"({"items":[{"privileges":["ban_users"]}]})", "Role [ 4 ]: empty name \n"},
      {R"({"items":[{"name":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx","privileges":["ban_users"]}]})",
       "Role [ 4 ]: name is too long \n"},
  };
  for (const Case& c : cases) {
    // A fresh container per case keeps the new role at index 4 and free of earlier errors.
    UserRolesContainer roles;
    roles.ReadFromDict(FromJson(c.json));
    String errors;
    EXPECT_FALSE(roles.Validate(errors)) << c.json;
    EXPECT_STREQ(errors.c_str(), c.line) << c.json;
  }
}

TEST(UserRoles, ClientTableKeepsFourNewest) {
  ClientRoleData& t = ClientRoleData::Instance();
  // The table is shared by the whole process, so it is emptied before and after the test.
  t.Clear();
  UserRoleDescription d;
  d.Grant(3);
  for (const char* n : {"r1", "r2", "r3", "r4"}) t.SetRole(SharedString(n), d);
  UserRoleDescription changed;
  changed.Grant(9);
  t.SetRole(SharedString("r2"), changed);  // an existing name keeps its place
  ASSERT_EQ(t.Count(), 4u);
  EXPECT_STREQ(t.NameAt(1).c_str(), "r2");
  EXPECT_TRUE(t.FindRole(SharedString("r2")).Has(9));
  // A fifth name pushes out the oldest, r1, and the rest move down: r2, r3, r4, r5. Changing r2
  // didn't make it newer, so it is now first.
  t.SetRole(SharedString("r5"), d);
  ASSERT_EQ(t.Count(), 4u);
  EXPECT_STREQ(t.NameAt(0).c_str(), "r2");
  EXPECT_STREQ(t.NameAt(3).c_str(), "r5");
  // An unknown name is "none" of the roles container.
  EXPECT_STREQ(t.FindRole(SharedString("r1")).name.c_str(), "none");
  t.Clear();
}

TEST(UserRoles, ProcessInstanceIsSingle) {
  UserRolesContainer& c = UserRolesContainer::CreateInstance();
  EXPECT_EQ(UserRolesContainer::Instance(), &c);
  // The death test's statement runs in a child process, so the instance here survives it. The
  // reference c must not be used after DestroyInstance.
  EXPECT_DEATH(UserRolesContainer::CreateInstance(), "");
  UserRolesContainer::DestroyInstance();
  EXPECT_EQ(UserRolesContainer::Instance(), nullptr);
}

TEST(UserRoles, FileLoaderKeepsContentOnFailure) {
  UserRolesContainer roles;
  ScratchFile good(R"({"items":[{"name":"moderator","privileges":["moderate_chat"],"rank":3}]})");
  // This load sets the state that the failing loads below must leave alone.
  ASSERT_TRUE(PersistableData_LoadFromFile(roles, good.Path()));
  ASSERT_EQ(roles.Roles().Size(), 5u);

  ScratchFile notJson("{\"items\": [");
  // Well-formed JSON that fails validation, since rank 255 is reserved for admin.
  ScratchFile invalid(R"({"items":[{"name":"boss","privileges":["ban_users"],"rank":255}]})");
  const std::string missing = "/tmp/durn-roles-missing-file";
  for (StringView path : {notJson.Path(), invalid.Path(), StringView(missing.c_str(), u32(missing.size()))}) {
    EXPECT_FALSE(PersistableData_LoadFromFile(roles, path));
    // "boss" must not show up here: a document refused by validation leaves no part of itself
    // behind.
    EXPECT_EQ(Names(roles),
              (std::vector<std::string>{"none", "admin", "service_container", "webadm_backend", "moderator"}));
    EXPECT_EQ(roles.FindRole(StringView("moderator")).rank, 3);
  }
}
}  // namespace GameShared_ServerObject_UserRoles_test
