// A registry kept in a file and shared by processes.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "registry_test_util.h"

namespace {

// The standard CRC-32 (reflected, polynomial 0xEDB88320), which the file's last line holds.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// A registry file with the given records and a checksum that matches them, so that the
// records themselves are what the reader judges.
std::string CheckedFile(const std::string& records) {
  std::string text = "streampull-registry 1\n" + records;
  char line[32];
  std::snprintf(line, sizeof line, "checksum %08x\n", static_cast<unsigned>(Crc32(text)));
  return text + line;
}

class RegistryFile : public FreshRegistry {
 protected:
  void SetUp() override {
    FreshRegistry::SetUp();
    char pattern[] = "/tmp/registry_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    // The real name, as the registry's messages give it (/tmp may be a link).
    dir_ = std::filesystem::canonical(pattern).string();
    path_ = dir_ + "/registry";
  }
  void TearDown() override {
    FreshRegistry::TearDown();
    std::filesystem::remove_all(dir_);
  }

  // Runs `body` in a child process and answers its exit status (-1 if it did not exit).
  static int InChild(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  static void SetText(const char* path, const char* text) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(HKEY_CLASSES_ROOT, path, REG_SZ, text, 0));
  }

  std::string dir_;
  std::string path_;
};

TEST_F(RegistryFile, HoldsEveryNameAndValueAcrossReloads) {
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));  // missing: empty
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
  const std::string odd = "Tab\there%25 new\nline \xC3\xA9";  // escaped in the file
  const std::string blob("\x00\x01\xFF\n", 4);
  {
    OwnedKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{AbC}", key.Receive()));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(key.Get(), nullptr, REG_SZ, "Korvane Tessaline", 260));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.Get(), odd.c_str(), 0, REG_BINARY,
                                            reinterpret_cast<const BYTE*>(blob.data()), 4));
    OwnedKey user;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, odd.c_str(), user.Receive()));
  }
  // Back to memory (empty), then to the file again: everything returns.
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  EXPECT_EQ("Korvane Tessaline", TextValue(HKEY_CLASSES_ROOT, "clsid\\{abc}", nullptr));
  OwnedKey key;
  ASSERT_EQ(ERROR_SUCCESS, OpenKey(HKEY_CLASSES_ROOT, "CLSID\\{ABC}", KEY_READ, &key));
  char data[8];
  DWORD size = sizeof data;
  DWORD type = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key.Get(), odd.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &size));
  EXPECT_EQ(REG_BINARY, type);
  EXPECT_EQ(blob, std::string(data, size));
  char name[64];
  DWORD length = sizeof name;
  ASSERT_EQ(ERROR_SUCCESS,
            RegEnumKeyExA(HKEY_CLASSES_ROOT, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ("CLSID", name);
  length = sizeof name;
  ASSERT_EQ(ERROR_SUCCESS,
            RegEnumKeyExA(HKEY_CURRENT_USER, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(odd, std::string(name));
}

TEST_F(RegistryFile, AnEmptyFileIsAnEmptyRegistry) {
  WriteFileBytes(path_, "");
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  SetText("Key", "value");
  EXPECT_EQ("value", TextValue(HKEY_CLASSES_ROOT, "Key", nullptr));
}

TEST_F(RegistryFile, ReadsSeeChangesOfAnotherProcess) {
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  SetText("Mine", "1");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Theirs"));
  ASSERT_EQ(0, InChild([] {
              return RegSetValueA(HKEY_CLASSES_ROOT, "Theirs", REG_SZ, "2", 0) == ERROR_SUCCESS &&
                             RegDeleteKeyA(HKEY_CLASSES_ROOT, "Mine") == ERROR_SUCCESS
                         ? 0
                         : 1;
            }));
  EXPECT_EQ("2", TextValue(HKEY_CLASSES_ROOT, "Theirs", nullptr));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Mine"));
}

TEST_F(RegistryFile, TwoProcessesWritingAtOnceLoseNothing) {
  // The second case names the file through a link in another folder: both writers must
  // still take the one lock and replace the one file.
  const std::string link = dir_ + "/links/registry";
  ASSERT_EQ(0, mkdir((dir_ + "/links").c_str(), 0755));
  ASSERT_EQ(0, symlink(path_.c_str(), link.c_str()));
  struct Case {
    const char* what;
    std::string names[2];
  };
  const Case cases[] = {{"one name", {path_, path_}}, {"the name and a link", {path_, link}}};
  for (const Case& names : cases) {
    SCOPED_TRACE(names.what);
    std::remove(path_.c_str());
    const int kWrites = 60;
    int gate[2];
    ASSERT_EQ(0, pipe(gate));
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
      children[c] = fork();
      ASSERT_GE(children[c], 0);
      if (children[c] == 0) {
        close(gate[1]);
        if (PlatformRegistryUseFile(names.names[c].c_str()) != ERROR_SUCCESS) _exit(3);
        char go;
        if (read(gate[0], &go, 1) != 0) _exit(2);  // released when the parent closes the pipe
        for (int i = 0; i < kWrites; ++i) {
          std::string path = "Shared\\P" + std::to_string(c) + "_" + std::to_string(i);
          std::string value = std::to_string(c * 1000 + i);
          if (RegSetValueA(HKEY_CLASSES_ROOT, path.c_str(), REG_SZ, value.c_str(), 0) !=
              ERROR_SUCCESS) {
            _exit(1);
          }
        }
        _exit(0);
      }
    }
    close(gate[0]);
    close(gate[1]);  // both children start writing now
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(child, waitpid(child, &status, 0));
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(0, WEXITSTATUS(status));
    }
    ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < kWrites; ++i) {
        std::string path = "Shared\\P" + std::to_string(c) + "_" + std::to_string(i);
        EXPECT_EQ(std::to_string(c * 1000 + i), TextValue(HKEY_CLASSES_ROOT, path.c_str(), nullptr))
            << path;
      }
    }
    ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr));
  }
}

// A key that a process has open stays the key it opened while another process writes
// the same file: its values are its own whatever the other process puts elsewhere (a key
// of the same name in the other side of HKEY_CLASSES_ROOT, among others), and it answers
// ERROR_KEY_DELETED only once that very key is deleted.
TEST_F(RegistryFile, AnOpenKeyStaysTheKeyItWasWhileAnotherProcessWritesTheFile) {
  const char kClasses[] = "Software\\Classes\\";
  struct Case {
    const char* what;
    bool create;  // opened with RegCreateKeyA, else RegOpenKeyExA
    HKEY root;    // where the key is opened, with its name below
    const char* name;
    std::function<bool()> otherProcess;  // what the other process writes meanwhile
    HKEY side;                           // the stored side the handle names; null: deleted
    const char* value;
  };
  auto put = [&](HKEY root, const std::string& name, const char* text) {
    const std::string path = kClasses + name;
    return RegSetValueA(root, path.c_str(), REG_SZ, text, 0) == ERROR_SUCCESS;
  };
  auto remove = [&](HKEY root, const std::string& name) {
    const std::string path = kClasses + name;
    return RegDeleteKeyA(root, path.c_str()) == ERROR_SUCCESS;
  };
  const Case cases[] = {
      {"the machine's key through the view; the user gets a key of that name", false,
       HKEY_CLASSES_ROOT, "Thing", [&] { return put(HKEY_CURRENT_USER, "Thing", "user"); },
       HKEY_LOCAL_MACHINE, "machine"},
      {"the same, the key opened by RegCreateKeyA", true, HKEY_CLASSES_ROOT, "Thing",
       [&] { return put(HKEY_CURRENT_USER, "Thing", "user"); }, HKEY_LOCAL_MACHINE, "machine"},
      {"the machine's key itself; other keys are written", false, HKEY_LOCAL_MACHINE,
       "Software\\Classes\\Thing",
       [&] {
         return put(HKEY_LOCAL_MACHINE, "Other", "x") && put(HKEY_CURRENT_USER, "Thing", "u");
       },
       HKEY_LOCAL_MACHINE, "machine"},
      {"the user's key through the view; the machine's key of that name is deleted", false,
       HKEY_CLASSES_ROOT, "Both", [&] { return remove(HKEY_LOCAL_MACHINE, "Both"); },
       HKEY_CURRENT_USER, "user"},
      {"the user's key through the view; that key is deleted", false, HKEY_CLASSES_ROOT, "Both",
       [&] { return remove(HKEY_CURRENT_USER, "Both"); }, nullptr, nullptr},
  };
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryClear());
    ASSERT_TRUE(put(HKEY_LOCAL_MACHINE, "Thing", "machine"));
    ASSERT_TRUE(put(HKEY_LOCAL_MACHINE, "Both", "machine"));
    ASSERT_TRUE(put(HKEY_CURRENT_USER, "Both", "user"));
    OwnedKey key;
    ASSERT_EQ(ERROR_SUCCESS, c.create ? RegCreateKeyA(c.root, c.name, key.Receive())
                                      : OpenKey(c.root, c.name, KEY_ALL_ACCESS, &key));
    ASSERT_EQ(0, InChild([&] { return c.otherProcess() ? 0 : 1; }));

    const LONG wrote =
        RegSetValueExA(key.Get(), "Written", 0, REG_SZ, reinterpret_cast<const BYTE*>("w"), 2);
    const std::string stored =
        std::string(kClasses) + (c.root == HKEY_CLASSES_ROOT ? c.name : "Thing");
    if (c.side == nullptr) {
      EXPECT_EQ(ERROR_KEY_DELETED, wrote);
      EXPECT_EQ("<open failed 1018>", TextValue(key.Get(), nullptr, nullptr));
      EXPECT_EQ("machine", TextValue(HKEY_LOCAL_MACHINE, stored.c_str(), nullptr));
      EXPECT_EQ("<query failed 2>", TextValue(HKEY_LOCAL_MACHINE, stored.c_str(), "Written"));
      continue;
    }
    EXPECT_EQ(ERROR_SUCCESS, wrote);
    EXPECT_EQ(c.value, TextValue(key.Get(), nullptr, nullptr));
    EXPECT_EQ("w", TextValue(c.side, stored.c_str(), "Written"));
    HKEY otherSide = c.side == HKEY_LOCAL_MACHINE ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    EXPECT_NE("w", TextValue(otherSide, stored.c_str(), "Written"));
  }
}

TEST_F(RegistryFile, ANameThroughASymbolicLinkSharesTheFileAndKeepsTheLink) {
  // The link lies in another folder, so that its own lock and temporary files would not
  // be the file's. It is made before the file exists.
  const std::string link = dir_ + "/links/registry";
  ASSERT_EQ(0, mkdir((dir_ + "/links").c_str(), 0755));
  ASSERT_EQ(0, symlink("../registry", link.c_str()));
  auto linkIsALink = [&] {
    struct stat info;
    return lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  };
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(link.c_str()));
  SetText("ThroughTheLink", "1");
  EXPECT_TRUE(linkIsALink());
  EXPECT_NE(std::string::npos, FileBytes(path_).find("ThroughTheLink"));
  // A process naming the file itself reads that, and this one reads its write.
  EXPECT_EQ(0, InChild([&] {
              if (PlatformRegistryUseFile(path_.c_str()) != ERROR_SUCCESS) return 1;
              if (TextValue(HKEY_CLASSES_ROOT, "ThroughTheLink", nullptr) != "1") return 2;
              return RegSetValueA(HKEY_CLASSES_ROOT, "ByName", REG_SZ, "2", 0) == ERROR_SUCCESS ? 0
                                                                                                : 3;
            }));
  EXPECT_EQ("2", TextValue(HKEY_CLASSES_ROOT, "ByName", nullptr));
  // Named through the link once the file exists, the same.
  EXPECT_EQ(0, InChild([&] {
              if (PlatformRegistryUseFile(link.c_str()) != ERROR_SUCCESS) return 1;
              return RegSetValueA(HKEY_CLASSES_ROOT, "Later", REG_SZ, "3", 0) == ERROR_SUCCESS ? 0
                                                                                               : 3;
            }));
  EXPECT_TRUE(linkIsALink());
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  EXPECT_EQ("3", TextValue(HKEY_CLASSES_ROOT, "Later", nullptr));
  EXPECT_EQ("1", TextValue(HKEY_CLASSES_ROOT, "ThroughTheLink", nullptr));
}

TEST_F(RegistryFile, ARelativeNameKeepsNamingTheFileAfterAChangeOfDirectory) {
  const std::string elsewhere = dir_ + "/elsewhere";
  ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0755));
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  // Written before and after the change of directory, both into the one file.
  const LONG bound = PlatformRegistryUseFile("registry");
  const LONG wroteBefore = RegSetValueA(HKEY_CLASSES_ROOT, "Before", REG_SZ, "1", 0);
  std::filesystem::current_path(elsewhere);
  const std::string before = TextValue(HKEY_CLASSES_ROOT, "Before", nullptr);
  const LONG wroteAfter = RegSetValueA(HKEY_CLASSES_ROOT, "After", REG_SZ, "2", 0);
  std::filesystem::current_path(start);  // before anything can end the test
  ASSERT_EQ(ERROR_SUCCESS, bound);
  EXPECT_EQ(ERROR_SUCCESS, wroteBefore);
  EXPECT_EQ(ERROR_SUCCESS, wroteAfter);
  EXPECT_EQ("1", before);
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/registry"));
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  EXPECT_EQ("1", TextValue(HKEY_CLASSES_ROOT, "Before", nullptr));
  EXPECT_EQ("2", TextValue(HKEY_CLASSES_ROOT, "After", nullptr));
}

TEST_F(RegistryFile, ACrashBeforeTheRenameLeavesThePreviousFileWhole) {
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  SetText("Kept", "before");
  std::string before = FileBytes(path_);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(PLATFORM_REGISTRY_CRASH_EXIT_CODE, InChild([] {
              PlatformRegistryCrashBeforeRename(TRUE);
              RegSetValueA(HKEY_CLASSES_ROOT, "Lost", REG_SZ, "never renamed", 0);
              return 0;
            }));
  EXPECT_EQ(before, FileBytes(path_));
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  EXPECT_EQ("before", TextValue(HKEY_CLASSES_ROOT, "Kept", nullptr));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Lost"));
  SetText("After", "written");  // the leftover temporary file is no obstacle
  EXPECT_EQ("written", TextValue(HKEY_CLASSES_ROOT, "After", nullptr));
}

// Whatever sits at the temporary file's name (here a symbolic link, to a file or to a
// name not yet taken) is replaced, never written through: the linked file keeps its
// bytes, nothing is created at the link's target, and the registry file is a file of
// its own with the change in it.
TEST_F(RegistryFile, ALinkAtTheTemporaryNameIsNeverFollowed) {
  const struct {
    const char* what;
    bool targetExists;
  } cases[] = {{"link to a file", true}, {"link to a name not yet taken", false}};
  const std::string temp = path_ + ".tmp";
  const std::string target = dir_ + "/elsewhere";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(target.c_str());
    std::remove(temp.c_str());
    ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
    if (c.targetExists) WriteFileBytes(target, "another file's bytes");
    ASSERT_EQ(0, symlink(target.c_str(), temp.c_str()));

    SetText(c.what, "written");
    if (c.targetExists) {
      EXPECT_EQ("another file's bytes", FileBytes(target));
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_FALSE(std::filesystem::is_symlink(path_));
    ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr));
    ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
    EXPECT_EQ("written", TextValue(HKEY_CLASSES_ROOT, c.what, nullptr));
  }
}

// A change that cannot be written to the file (here: the file may not grow) is not kept
// in memory either: the registry is read from the file again, so what this process sees
// is what the file holds.
TEST_F(RegistryFile, AChangeTheFileRefusesIsNotSeenInMemory) {
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  SetText("Kept", "before");
  rlimit unlimited;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &unlimited));
  rlimit small = unlimited;
  small.rlim_cur = FileBytes(path_).size();
  void (*const previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  const LONG status =
      RegSetValueA(HKEY_CLASSES_ROOT, "Lost", REG_SZ, "a value the file has no room for", 0);
  setrlimit(RLIMIT_FSIZE, &unlimited);
  std::signal(SIGXFSZ, previous);

  EXPECT_NE(ERROR_SUCCESS, status);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Lost")) << "memory holds what the file does not";
  EXPECT_EQ("before", TextValue(HKEY_CLASSES_ROOT, "Kept", nullptr));
}

TEST_F(RegistryFile, ADamagedFileIsRefusedAndLeftAsItIs) {
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  SetText("CLSID\\{1}\\InprocServer32", "/path/module.so");
  SetText("CLSID\\{2}", "Second");
  const std::string good = FileBytes(path_);
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr));

  struct Damage {
    const char* what;
    std::function<std::string(std::string)> apply;
  };
  const Damage damages[] = {
      {"cut short", [](std::string s) { return s.substr(0, s.size() / 2); }},
      {"cut before the checksum", [](std::string s) { return s.substr(0, s.rfind("checksum")); }},
      {"one byte changed",
       [](std::string s) {
         size_t at = s.find("InprocServer32");
         if (at != std::string::npos) s[at] = 'i';
         return s;
       }},
      {"line appended", [](std::string s) { return s + "K\t0\t0\tExtra\n"; }},
      {"not a registry",
       [](std::string) {
         return std::string(
             "\x7f"
             "ELF\x01\x01 garbage",
             15);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    const std::string damaged = damage.apply(good);
    WriteFileBytes(path_, damaged);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, PlatformRegistryUseFile(path_.c_str()));
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, message.find(path_)) << message;
    EXPECT_NE(std::string::npos, message.find("damaged")) << message;

    HKEY key = nullptr;
    DWORD size = 0;
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegCreateKeyA(HKEY_CLASSES_ROOT, "New", &key));
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegSetValueA(HKEY_CLASSES_ROOT, nullptr, REG_SZ, "x", 2));
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
              RegQueryValueExA(HKEY_CLASSES_ROOT, nullptr, nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, PlatformRegistryClear());
    EXPECT_EQ(damaged, FileBytes(path_));  // never emptied or rewritten

    // Once the file is repaired, the same binding works again.
    WriteFileBytes(path_, good);
    EXPECT_EQ("Second", TextValue(HKEY_CLASSES_ROOT, "CLSID\\{2}", nullptr));
    ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr));
  }
}

TEST_F(RegistryFile, MalformedRecordsUnderAValidChecksumAreRefused) {
  // The control: the last root and a value, as the writer spells them, are read.
  WriteFileBytes(path_, CheckedFile("K\t2\t7\tSoftware\nV\t2\tSoftware\t\t1\t6f6b00\n"));
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  EXPECT_EQ("ok", TextValue(HKEY_LOCAL_MACHINE, "Software", nullptr));
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr));

  struct Case {
    const char* what;
    const char* records;
  };
  const Case cases[] = {
      {"root past the last, root key", "K\t3\t0\t\n"},
      {"root past the last, subkey", "K\t3\t0\tKey\n"},
      {"root far past the last", "K\t4000000000\t0\t\n"},
      {"root past the last, value", "K\t0\t0\tA\nV\t3\tA\tn\t1\t00\n"},
      {"negative root", "K\t-1\t0\t\n"},
      {"empty root", "K\t\t0\tA\n"},
      {"time past 64 bits", "K\t0\t18446744073709551616\tA\n"},
      {"type past 32 bits", "K\t0\t0\tA\nV\t0\tA\tn\t4294967296\t\n"},
      {"NUL in a key name", "K\t0\t0\tA%00B\n"},
      {"NUL in a value name", "K\t0\t0\tA\nV\t0\tA\tn%00\t1\t00\n"},
      {"escape cut short", "K\t0\t0\tA%4\n"},
      {"odd hex data", "K\t0\t0\tA\nV\t0\tA\tn\t3\t0\n"},
      {"empty path component", "K\t0\t0\tA\nK\t0\t0\tA\\\\B\n"},
      {"key before its parent", "K\t0\t0\tA\\B\n"},
      {"key listed twice (case differs)", "K\t0\t0\tA\nK\t0\t0\ta\n"},
      {"value listed twice (case differs)", "K\t0\t0\tA\nV\t0\tA\tN\t1\t00\nV\t0\tA\tn\t1\t00\n"},
      {"value of an unlisted key", "V\t0\tA\tn\t1\t00\n"},
      {"too few fields", "K\t0\t0\n"},
      {"unknown record", "X\t0\t0\tA\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(path_, CheckedFile(c.records));
    testing::internal::CaptureStderr();
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, PlatformRegistryUseFile(path_.c_str()));
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, message.find("damaged (line ")) << message;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "A"));
    ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr));
  }
}

// Files written while HKEY_CLASSES_ROOT was a stored tree of its own hold its keys as
// root 0. They are the machine's classes now: seen the same through HKEY_CLASSES_ROOT,
// and stored there by the next write. A key that the file also has under root 2 keeps
// its root-2 values; root 0 adds what it lacks.
TEST_F(RegistryFile, OldClassesRecordsAreReadAsTheMachinesClasses) {
  WriteFileBytes(path_, CheckedFile("K\t0\t5\t\n"
                                    "K\t0\t7\tCLSID\n"
                                    "K\t0\t7\tCLSID\\{A}\n"
                                    "V\t0\tCLSID\\{A}\t\t1\t6f6c6400\n"
                                    "K\t0\t7\tCLSID\\{B}\n"
                                    "V\t0\tCLSID\\{B}\t\t1\t6f6c6400\n"
                                    "V\t0\tCLSID\\{B}\tExtra\t1\t7800\n"
                                    "K\t2\t3\t\n"
                                    "K\t2\t3\tSoftware\n"
                                    "K\t2\t3\tSoftware\\Classes\n"
                                    "K\t2\t3\tSoftware\\Classes\\clsid\n"
                                    "K\t2\t3\tSoftware\\Classes\\clsid\\{B}\n"
                                    "V\t2\tSoftware\\Classes\\clsid\\{B}\t\t1\t6d00\n"));
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  auto expectContents = [] {
    EXPECT_EQ("old", TextValue(HKEY_CLASSES_ROOT, "CLSID\\{A}", nullptr));
    EXPECT_EQ("old", TextValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{A}", nullptr));
    EXPECT_EQ("m", TextValue(HKEY_CLASSES_ROOT, "CLSID\\{B}", nullptr));
    EXPECT_EQ("x", TextValue(HKEY_CLASSES_ROOT, "CLSID\\{B}", "Extra"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software"));
  };
  expectContents();
  SetText("CLSID\\{C}", "new");
  const std::string file = FileBytes(path_);
  EXPECT_EQ(std::string::npos, file.find("\nK\t0\t"));
  EXPECT_EQ(std::string::npos, file.find("\nV\t0\t"));
  EXPECT_NE(std::string::npos, file.find("\nK\t2\t7\tSoftware\\Classes\\clsid\\{A}\n"));
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr));
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path_.c_str()));
  expectContents();
  EXPECT_EQ("new", TextValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{C}", nullptr));
}

// Runs alone in a process started with SP_REGISTRY_FILE set (see CMakeLists.txt).
TEST(RegistryFromEnvironment, TheNamedFileHoldsTheRegistry) {
  const char* path = std::getenv("SP_REGISTRY_FILE");
  ASSERT_NE(nullptr, path) << "run through ctest, which sets SP_REGISTRY_FILE";
  for (const char* suffix : {"", ".lock", ".tmp"})
    std::remove((std::string(path) + suffix).c_str());
  // First use of the registry in this process: it binds to the named file.
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueA(HKEY_CLASSES_ROOT, "CLSID\\{E}", REG_SZ, "From the environment", 0));
  // The name may be relative (see CMakeLists.txt): a change of directory keeps the file.
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path("/");
  const std::string seen = TextValue(HKEY_CLASSES_ROOT, "CLSID\\{E}", nullptr);
  std::filesystem::current_path(start);
  EXPECT_EQ("From the environment", seen);
  std::string file = FileBytes(path);
  EXPECT_EQ(0u, file.find("streampull-registry 1\n"));
  EXPECT_NE(std::string::npos, file.find("CLSID\\{E}"));
  // Loaded again from the file, the entry is there.
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
  ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(path));
  EXPECT_EQ("From the environment", TextValue(HKEY_CLASSES_ROOT, "CLSID\\{E}", nullptr));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{E}"));
}

}  // namespace
