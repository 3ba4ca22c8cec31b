// HKEY_CLASSES_ROOT as the user's classes merged over the machine's, and
// RegOverridePredefKey.
#include <string>
#include <vector>

#include "registry_test_util.h"

namespace {

const char kUserClasses[] = "Software\\Classes";
const char kMachineClasses[] = "Software\\Classes";

// Sets the default value of `path` below `root`, making the key when missing.
void Put(HKEY root, const std::string& path, const char* text) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(root, path.c_str(), REG_SZ, text, 0));
}

std::string UserKey(const std::string& path) { return std::string(kUserClasses) + "\\" + path; }
std::string MachineKey(const std::string& path) {
  return std::string(kMachineClasses) + "\\" + path;
}

// Which side holds `path` and its default value, e.g. "user=u machine=<none>".
std::string Sides(const std::string& path) {
  auto side = [](HKEY root, const std::string& full) -> std::string {
    if (!KeyExists(root, full.c_str())) return "<none>";
    const std::string text = TextValue(root, full.c_str(), nullptr);
    return text[0] == '<' ? "<key>" : text;
  };
  return "user=" + side(HKEY_CURRENT_USER, UserKey(path)) +
         " machine=" + side(HKEY_LOCAL_MACHINE, MachineKey(path));
}

std::vector<std::string> Subkeys(HKEY root, const char* path) {
  std::vector<std::string> names;
  OwnedKey key;
  if (OpenKey(root, path, KEY_READ, &key) != ERROR_SUCCESS) return names;
  char name[64];
  DWORD length = sizeof name;
  for (DWORD index = 0; RegEnumKeyExA(key.Get(), index, name, &length, nullptr, nullptr, nullptr,
                                      nullptr) == ERROR_SUCCESS;
       ++index, length = sizeof name) {
    names.push_back(name);
  }
  return names;
}

// The machine's and the user's classes, with keys on one side or on both.
class ClassesView : public FreshRegistry {
 protected:
  void SetUp() override {
    FreshRegistry::SetUp();
    Put(HKEY_LOCAL_MACHINE, MachineKey("Both"), "machine");
    Put(HKEY_LOCAL_MACHINE, MachineKey("Both\\MachineSub"), "machine");
    Put(HKEY_LOCAL_MACHINE, MachineKey("Both\\Deep"), "machine");
    Put(HKEY_LOCAL_MACHINE, MachineKey("MachineOnly"), "machine");
    Put(HKEY_CURRENT_USER, UserKey("both"), "user");  // the user's spelling differs
    Put(HKEY_CURRENT_USER, UserKey("both\\UserSub"), "user");
    Put(HKEY_CURRENT_USER, UserKey("UserOnly"), "user");
  }
  void TearDown() override {
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    FreshRegistry::TearDown();
  }
};

TEST_F(ClassesView, ReadsFindTheUsersKeyFirst) {
  struct Case {
    const char* path;
    const char* expected;  // the default value through HKEY_CLASSES_ROOT
  };
  const Case cases[] = {
      {"Both", "user"},
      {"MachineOnly", "machine"},
      {"UserOnly", "user"},
      {"Both\\MachineSub", "machine"},  // the user's key has no such subkey
      {"Both\\UserSub", "user"},
      {"Missing", "<open failed 2>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.expected, TextValue(HKEY_CLASSES_ROOT, c.path, nullptr));
  }
  // Listings are the union of both sides in alphabetical order, the user's spelling
  // where both have the key.
  EXPECT_EQ((std::vector<std::string>{"both", "MachineOnly", "UserOnly"}),
            Subkeys(HKEY_CLASSES_ROOT, nullptr));
  EXPECT_EQ((std::vector<std::string>{"Deep", "MachineSub", "UserSub"}),
            Subkeys(HKEY_CLASSES_ROOT, "Both"));
}

TEST_F(ClassesView, WritesGoWhereTheKeyIsAndNewKeysToTheMachine) {
  struct Case {
    const char* what;
    const char* path;
    const char* text;
    const char* expected;  // both sides after the write
  };
  const Case cases[] = {
      {"value of a key on both sides", "Both", "w1", "user=w1 machine=machine"},
      {"value of the machine's key", "MachineOnly", "w2", "user=<none> machine=w2"},
      {"value of the user's key", "UserOnly", "w3", "user=w3 machine=<none>"},
      {"new key", "New", "w4", "user=<none> machine=w4"},
      {"new key below the user's key", "UserOnly\\Child", "w5", "user=<none> machine=w5"},
      {"the machine's subkey of a key on both sides", "Both\\MachineSub", "w6",
       "user=<none> machine=w6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(HKEY_CLASSES_ROOT, c.path, c.text);
    EXPECT_EQ(c.expected, Sides(c.path));
    EXPECT_EQ(c.text, TextValue(HKEY_CLASSES_ROOT, c.path, nullptr));  // and reads it back
  }
}

TEST_F(ClassesView, DeletionsTakeTheUsersKeyAndUncoverTheMachines) {
  OwnedKey both;
  ASSERT_EQ(ERROR_SUCCESS, OpenKey(HKEY_CLASSES_ROOT, "Both", KEY_ALL_ACCESS, &both));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(both.Get(), nullptr));
  EXPECT_EQ("user=<key> machine=machine", Sides("Both"));

  // The user's key has a subkey of its own: refused, though the view shows more.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Both"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Both\\UserSub"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Both"));
  EXPECT_EQ("user=<none> machine=machine", Sides("Both"));
  // The handle opened on the user's key stays that key, which is gone, although the
  // machine has a key of that name.
  EXPECT_EQ("<open failed 1018>", TextValue(both.Get(), nullptr, nullptr));  // ERROR_KEY_DELETED
  EXPECT_EQ(ERROR_KEY_DELETED, RegSetValueA(both.Get(), nullptr, REG_SZ, "x", 0));
  EXPECT_EQ("user=<none> machine=machine", Sides("Both"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "UserOnly"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(HKEY_CLASSES_ROOT, "UserOnly"));
  EXPECT_EQ("user=<none> machine=<none>", Sides("UserOnly"));
}

using ClassesViewRoot = FreshRegistry;

TEST_F(ClassesViewRoot, ExistsBeforeEitherSideHasClasses) {
  char name[16];
  DWORD length = sizeof name;
  EXPECT_EQ(ERROR_NO_MORE_ITEMS,
            RegEnumKeyExA(HKEY_CLASSES_ROOT, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  OwnedKey root;
  EXPECT_EQ(ERROR_SUCCESS, OpenKey(HKEY_CLASSES_ROOT, nullptr, KEY_READ, &root));
  // Reading leaves nothing behind; the first write makes the machine's classes.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software"));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(HKEY_CLASSES_ROOT, "Root", 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>("r"), 2));
  EXPECT_EQ("r", TextValue(HKEY_LOCAL_MACHINE, kMachineClasses, "Root"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software"));
}

// RegOverridePredefKey: a predefined key mapped to an open key and restored with null.
TEST_F(ClassesView, OverrideMapsAPredefinedKeyUntilRestored) {
  {
    OwnedKey user;  // closed at once: the mapping outlives the handle it was made from
    ASSERT_EQ(ERROR_SUCCESS, OpenKey(HKEY_CURRENT_USER, kUserClasses, KEY_ALL_ACCESS, &user));
    ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, user.Get()));
  }
  OwnedKey opened;  // opened while mapped: stays on the user's side
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "Opened", opened.Receive()));
  struct Case {
    const char* what;
    const char* path;
    const char* expected;  // both sides after writing "x" through HKEY_CLASSES_ROOT
  };
  const Case mapped[] = {
      {"new key goes to the user's classes", "Redirected", "user=x machine=<none>"},
      {"key on both sides", "Both", "user=x machine=machine"},
      {"the machine's own key is not seen, but made anew for the user", "MachineOnly",
       "user=x machine=machine"},
  };
  for (const Case& c : mapped) {
    SCOPED_TRACE(c.what);
    Put(HKEY_CLASSES_ROOT, c.path, "x");
    EXPECT_EQ(c.expected, Sides(c.path));
  }
  EXPECT_EQ((std::vector<std::string>{"both", "MachineOnly", "Opened", "Redirected", "UserOnly"}),
            Subkeys(HKEY_CLASSES_ROOT, nullptr));

  ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr));
  Put(HKEY_CLASSES_ROOT, "AfterRestore", "y");
  EXPECT_EQ("user=<none> machine=y", Sides("AfterRestore"));
  EXPECT_EQ("x", TextValue(HKEY_CLASSES_ROOT, "Redirected", nullptr));  // merged again
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(opened.Get(), nullptr, REG_SZ, "o", 0));
  EXPECT_EQ("user=o machine=<none>", Sides("Opened"));
  EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr));  // twice: fine
}

TEST_F(ClassesView, OverrideOfOtherPredefinedKeysAndRefusals) {
  OwnedKey sandbox;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, "Sandbox", sandbox.Receive()));
  ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, sandbox.Get()));
  Put(HKEY_LOCAL_MACHINE, "Software\\Vendor", "s");
  // The classes view is built from the stored trees, not from the mapped keys.
  EXPECT_EQ("machine", TextValue(HKEY_CLASSES_ROOT, "MachineOnly", nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr));
  EXPECT_EQ("s", TextValue(HKEY_CURRENT_USER, "Sandbox\\Software\\Vendor", nullptr));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Vendor"));

  HKEY closed = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, "Closed", &closed));
  ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(closed));
  HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345670));
  struct Case {
    const char* what;
    HKEY key;
    HKEY newKey;
  };
  const Case refused[] = {
      {"an open key is not a predefined key", sandbox.Get(), nullptr},
      {"an unknown key", bogus, sandbox.Get()},
      {"mapped to a predefined key", HKEY_CLASSES_ROOT, HKEY_CURRENT_USER},
      {"mapped to a closed key", HKEY_CLASSES_ROOT, closed},
      {"mapped to an unknown key", HKEY_CLASSES_ROOT, bogus},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegOverridePredefKey(c.key, c.newKey));
  }
  Put(HKEY_CLASSES_ROOT, "Unmapped", "u");  // nothing was mapped by the refusals
  EXPECT_EQ("user=<none> machine=u", Sides("Unmapped"));
}

}  // namespace
