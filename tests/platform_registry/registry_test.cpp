// The registry functions' Windows semantics, in memory.
#include <cstring>
#include <thread>
#include <vector>

#include "registry_test_util.h"

namespace {

using Registry = FreshRegistry;

// Each case is written with RegSetValueExA and read back twice. The first read passes a null
// buffer to learn only the type and stored size. The second read uses a buffer four bytes larger
// than needed, so the returned capacity must shrink to the stored size rather than echo the
// buffer's size.
TEST_F(Registry, ValuesRoundTripWithTheirTypeAndSize) {
  struct Case {
    const char* valueName;  // null: the default value
    DWORD type;
    std::string data;
  };
  // Lengths are explicit so every byte survives. The REG_SZ data include the terminating NUL
  // ("Korvane" is 7 letters stored as 8 bytes), the blob holds embedded zero bytes, and the last
  // case stores zero bytes.
  const Case cases[] = {
      {nullptr, REG_SZ, std::string("Korvane", 8)},
      {"ThreadingModel", REG_SZ, std::string("Both", 5)},
      {"Merit", REG_DWORD, std::string("\x00\x00\x40\x00", 4)},
      {"Blob", REG_BINARY, std::string("\x01\x00\xff\x7f\n\t%", 7)},
      {"Empty", REG_BINARY, std::string()},
  };
  OwnedKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "Values", key.Receive()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valueName ? c.valueName : "(default)");
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.Get(), c.valueName, 0, c.type,
                                            reinterpret_cast<const BYTE*>(c.data.data()),
                                            static_cast<DWORD>(c.data.size())));
    DWORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key.Get(), c.valueName, nullptr, &type, nullptr,
                                              &size));  // size only
    EXPECT_EQ(c.type, type);
    ASSERT_EQ(c.data.size(), size);
    // The '?' padding lies past the stored bytes, so only the first size bytes are compared. For
    // the default value the capacity goes in as 12 (8 + 4) and must come back as 8.
    std::string read(size + 4, '?');
    DWORD capacity = static_cast<DWORD>(read.size());
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key.Get(), c.valueName, nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(&read[0]), &capacity));
    EXPECT_EQ(size, capacity);
    EXPECT_EQ(c.data, read.substr(0, size));
  }
  // The empty name is the default value.
  EXPECT_EQ("Korvane", TextValue(HKEY_CLASSES_ROOT, "Values", ""));
}

// RegSetValueA stores only REG_SZ text. Given a subkey name, it writes the default value of that
// subkey, creating the subkey if it does not exist.
TEST_F(Registry, SetValueACreatesTheSubkeyAndIgnoresItsLengthArgument) {
  OwnedKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{X}", key.Receive()));
  // The caller passes a 260-byte length for a short name; only the string is stored.
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueA(key.Get(), nullptr, REG_SZ, "Name", 260));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueA(key.Get(), "InprocServer32", REG_SZ, "/x.so", 6));
  DWORD size = 0;
  // The empty name reads the default value set through a null subkey name. Its size is 5 ("Name"
  // plus terminator), not the 260 passed in.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key.Get(), "", nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(5u, size);
  EXPECT_EQ("/x.so", TextValue(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32", nullptr));
  // Any type other than REG_SZ is refused, and so is null data, even with a zero length.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueA(key.Get(), nullptr, REG_DWORD, "1", 2));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueA(key.Get(), nullptr, REG_SZ, nullptr, 0));
}

// The cases check how the size argument is read and written. With capacity 7 the text fits
// exactly. With 6 the call reports ERROR_MORE_DATA and writes back the 7 bytes needed. A null
// buffer succeeds and just reports 7. "TEXT" finds "Text" regardless of case. The failing lookups
// leave the size at its input of 8.
TEST_F(Registry, QueryReportsMissingValuesAndShortBuffers) {
  OwnedKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "Q", key.Receive()));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.Get(), "Text", 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>("abcdef"), 7));
  // Eight bytes hold "abcdef" plus its terminator, and no case passes a capacity above 8.
  char buffer[8];
  DWORD reserved = 0;
  struct Case {
    const char* value;
    DWORD capacity;
    bool passBuffer;
    LPDWORD reserved;
    LONG expected;
    DWORD sizeAfter;
  };
  const Case cases[] = {
      {"Text", 7, true, nullptr, ERROR_SUCCESS, 7},
      {"Text", 6, true, nullptr, ERROR_MORE_DATA, 7},
      {"Text", 0, false, nullptr, ERROR_SUCCESS, 7},
      {"TEXT", 8, true, nullptr, ERROR_SUCCESS, 7},
      {"Other", 8, true, nullptr, ERROR_FILE_NOT_FOUND, 8},
      {"", 8, true, nullptr, ERROR_FILE_NOT_FOUND, 8},  // a default value never set
      {"Text", 8, true, &reserved, ERROR_INVALID_PARAMETER, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " capacity " << c.capacity);
    DWORD size = c.capacity;
    EXPECT_EQ(c.expected,
              RegQueryValueExA(key.Get(), c.value, c.reserved, nullptr,
                               c.passBuffer ? reinterpret_cast<BYTE*>(buffer) : nullptr, &size));
    EXPECT_EQ(c.sizeAfter, size);
  }
  // A buffer without a size pointer is refused.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExA(key.Get(), "Text", nullptr, nullptr,
                                                      reinterpret_cast<BYTE*>(buffer), nullptr));
}

// Three spellings of the same path must reach one key, and two spellings of the value name must
// reach one value. The later write therefore overwrites "Both", and a third spelling reads back
// "Apartment".
TEST_F(Registry, NamesIgnoreCaseAndKeepTheirSpelling) {
  OwnedKey first, second, opened;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{AbC}\\InprocServer32", first.Receive()));
  // This call opens the key created above instead of making a second one, so its handle sees the
  // same InprocServer32 child.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "clsid\\{ABC}", second.Receive()));
  ASSERT_EQ(ERROR_SUCCESS,
            OpenKey(HKEY_CLASSES_ROOT, "Clsid\\{abc}\\INPROCSERVER32", KEY_ALL_ACCESS, &opened));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(first.Get(), "ThreadingModel", 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>("Both"), 5));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(opened.Get(), "THREADINGMODEL", 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>("Apartment"), 10));
  EXPECT_EQ("Apartment",
            TextValue(HKEY_CLASSES_ROOT, "CLSID\\{abc}\\InprocServer32", "threadingmodel"));
  // One key each, listed with the spelling it was created with.
  char name[64];
  // The length is in/out: it goes in as the buffer size and comes back as the name length, so it
  // is reset before each call.
  DWORD length = sizeof name;
  EXPECT_EQ(ERROR_SUCCESS,
            RegEnumKeyExA(HKEY_CLASSES_ROOT, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ("CLSID", name);
  length = sizeof name;
  // Index 1 ends the listing, so HKEY_CLASSES_ROOT holds only the one CLSID key, listed as first
  // spelled.
  EXPECT_EQ(ERROR_NO_MORE_ITEMS,
            RegEnumKeyExA(HKEY_CLASSES_ROOT, 1, name, &length, nullptr, nullptr, nullptr, nullptr));
  length = sizeof name;
  EXPECT_EQ(ERROR_SUCCESS,
            RegEnumKeyExA(second.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ("InprocServer32", name);
}

// Creating "gamma\\deeper" also creates the intermediate "gamma". Only direct children are listed,
// so "deeper" never appears under Parent.
TEST_F(Registry, EnumeratesSubkeysInAlphabeticalOrder) {
  OwnedKey parent;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "Parent", parent.Receive()));
  for (const char* child : {"beta", "Alpha", "gamma\\deeper"}) {
    OwnedKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(parent.Get(), child, key.Receive()));
  }
  const char* expected[] = {"Alpha", "beta", "gamma"};
  for (DWORD index = 0; index < 3; ++index) {
    char name[16];
    DWORD length = sizeof name;
    FILETIME written = {};
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(parent.Get(), index, name, &length, nullptr, nullptr,
                                           nullptr, &written));
    EXPECT_STREQ(expected[index], name);
    EXPECT_EQ(std::strlen(expected[index]), length);  // without the terminator
    // A nonzero high word shows the last-write time was filled in.
    EXPECT_NE(0u, written.dwHighDateTime);
  }
  // Five bytes cannot hold "Alpha" plus its terminator, so the call returns ERROR_MORE_DATA.
  char small[5];
  DWORD length = sizeof small;  // "Alpha" needs 6 bytes with its terminator
  EXPECT_EQ(ERROR_MORE_DATA,
            RegEnumKeyExA(parent.Get(), 0, small, &length, nullptr, nullptr, nullptr, nullptr));
  char name[16];
  length = sizeof name;
  EXPECT_EQ(ERROR_NO_MORE_ITEMS,
            RegEnumKeyExA(parent.Get(), 3, name, &length, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(Registry, DeleteRefusesKeysWithSubkeys) {
  OwnedKey leaf;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "Tree\\Branch\\Leaf", leaf.Receive()));
  struct Case {
    const char* path;
    LONG expected;
  };
  // Order matters here. Tree and Branch are refused while they have children. The leaf is deleted
  // through a different-case spelling, after which the same path is not found. Only then can
  // Branch and Tree, now childless, be deleted.
  const Case cases[] = {
      {"Tree", ERROR_ACCESS_DENIED},
      {"Tree\\Branch", ERROR_ACCESS_DENIED},
      {"Tree\\Missing", ERROR_FILE_NOT_FOUND},
      {"Tree\\branch\\LEAF", ERROR_SUCCESS},
      {"Tree\\Branch\\Leaf", ERROR_FILE_NOT_FOUND},
      {"Tree\\Branch", ERROR_SUCCESS},
      {"Tree", ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.expected, RegDeleteKeyA(HKEY_CLASSES_ROOT, c.path));
  }
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Tree"));
  // A null path is refused. An empty path on a root names the root itself, which cannot be
  // deleted.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyA(HKEY_CLASSES_ROOT, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CLASSES_ROOT, ""));

  // A handle whose key is gone answers ERROR_KEY_DELETED.
  char name[16];
  DWORD length = sizeof name;
  DWORD size = 0;
  // The leaf handle opened at the start stays open after its key is deleted.
  OwnedKey child;
  EXPECT_EQ(ERROR_KEY_DELETED,
            RegQueryValueExA(leaf.Get(), nullptr, nullptr, nullptr, nullptr, &size));
  // Creating a child through the dead handle fails rather than rebuilding the deleted path.
  EXPECT_EQ(ERROR_KEY_DELETED, RegCreateKeyA(leaf.Get(), "Child", child.Receive()));
  EXPECT_EQ(ERROR_KEY_DELETED,
            RegEnumKeyExA(leaf.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Tree"));  // nothing was recreated
}

// A null name and an empty name reach the same default value, so the second delete finds nothing.
// Unlike a root, an ordinary key's own handle with an empty path deletes that key.
TEST_F(Registry, DeletingAKeyThroughItsOwnHandleAndDeletingValues) {
  OwnedKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "Self", key.Receive()));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(key.Get(), nullptr, REG_SZ, "x", 2));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key.Get(), nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(key.Get(), ""));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key.Get(), ""));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Self"));
}

TEST_F(Registry, BadHandlesAndPathsAreRefused) {
  HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345670));
  // The result is preset to a non-null value so the test can see that a failed create writes null
  // into it.
  HKEY result = reinterpret_cast<HKEY>(static_cast<uintptr_t>(1));
  DWORD size = 0;
  char name[8];
  DWORD length = sizeof name;
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCreateKeyA(bogus, "A", &result));
  EXPECT_EQ(nullptr, result);
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA(bogus, "A", 0, KEY_READ, &result));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegSetValueA(bogus, nullptr, REG_SZ, "x", 2));
  EXPECT_EQ(ERROR_INVALID_HANDLE,
            RegQueryValueExA(bogus, nullptr, nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(ERROR_INVALID_HANDLE,
            RegEnumKeyExA(bogus, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegDeleteKeyA(bogus, "A"));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(bogus));
  // Closing a predefined root handle succeeds, unlike closing the arbitrary handle value above.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_CLASSES_ROOT));

  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "Closed", &key));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  // Once closed, a handle is refused by every function, including a second close.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegSetValueA(key, nullptr, REG_SZ, "x", 2));

  // A 256-character name is refused, as are paths with a leading, doubled or trailing backslash.
  std::string longName(256, 'n');
  for (const std::string& path :
       {std::string("\\Lead"), std::string("Double\\\\Slash"), std::string("Trail\\"), longName}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), &result));
  }
  length = sizeof name;
  EXPECT_EQ(ERROR_SUCCESS,
            RegEnumKeyExA(HKEY_CLASSES_ROOT, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  // Index 0 of the root still yields "Closed", the key created above.
  EXPECT_STREQ("Closed", name);  // nothing else was created
}

// A KEY_READ handle may enumerate but not set values or create subkeys. A KEY_WRITE handle may set
// values but not query or enumerate.
TEST_F(Registry, AccessRightsOfOpenedKeysAreEnforced) {
  OwnedKey created, reader, writer;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "Rights\\Child", created.Receive()));
  ASSERT_EQ(ERROR_SUCCESS, OpenKey(HKEY_CLASSES_ROOT, "Rights", KEY_READ, &reader));
  ASSERT_EQ(ERROR_SUCCESS, OpenKey(HKEY_CLASSES_ROOT, "Rights", KEY_WRITE, &writer));
  HKEY child = nullptr;
  char name[16];
  DWORD length = sizeof name;
  DWORD size = 0;
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueA(reader.Get(), nullptr, REG_SZ, "x", 2));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyA(reader.Get(), "New", &child));
  EXPECT_EQ(ERROR_SUCCESS,
            RegEnumKeyExA(reader.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueA(writer.Get(), nullptr, REG_SZ, "x", 2));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            RegQueryValueExA(writer.Get(), nullptr, nullptr, nullptr, nullptr, &size));
  length = sizeof name;
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            RegEnumKeyExA(writer.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr));
}

// Each root holds its own tree. The path is found under HKEY_CURRENT_USER in another case, but not
// under the other roots.
TEST_F(Registry, RootsAreSeparateTrees) {
  OwnedKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Mine", key.Receive()));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "software\\mine"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Software"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software"));
}

// Only writes move the counter: the create adds 1 and the query adds nothing.
TEST_F(Registry, WritesAreCountedAndTheChosenOneFails) {
  OwnedKey key;
  ULONG before = PlatformRegistryWriteCount();
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "Counted", key.Receive()));
  DWORD size = 0;
  RegQueryValueExA(key.Get(), nullptr, nullptr, nullptr, nullptr, &size);  // reads do not count
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "Counted"));
  EXPECT_EQ(before + 1, PlatformRegistryWriteCount());

  // Arming with 2 lets the next write succeed and fails the second with the chosen code. The
  // failed write is still counted: three calls take the total from before + 1 to before + 4.
  PlatformRegistryFailWrite(2, ERROR_ACCESS_DENIED);
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueA(key.Get(), nullptr, REG_SZ, "one", 4));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueA(key.Get(), "Sub", REG_SZ, "two", 4));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Counted\\Sub"));  // the failed write changed nothing
  EXPECT_EQ(ERROR_SUCCESS,
            RegSetValueExA(key.Get(), "V", 0, REG_SZ, reinterpret_cast<const BYTE*>("3"), 2));
  EXPECT_EQ(before + 4, PlatformRegistryWriteCount());

  HKEY created = reinterpret_cast<HKEY>(static_cast<uintptr_t>(1));
  PlatformRegistryFailWrite(1, ERROR_CANTWRITE);
  EXPECT_EQ(ERROR_CANTWRITE, RegCreateKeyA(HKEY_CLASSES_ROOT, "Never", &created));
  // A failed create writes null into the result, replacing the preset value.
  EXPECT_EQ(nullptr, created);
  // A later call replaces the armed failure. Arming with zero leaves nothing armed, so the delete
  // succeeds.
  PlatformRegistryFailWrite(1, ERROR_ACCESS_DENIED);
  PlatformRegistryFailWrite(0, 0);  // disarmed
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Counted"));
}

// Four threads each create 100 uniquely named keys under Shared. Each sets a key's text with a
// zero length, which RegSetValueA ignores, and reads it back. The unchecked root enumeration runs
// reads alongside the other threads' writes.
TEST_F(Registry, ConcurrentClientsKeepEveryKey) {
  const int kThreads = 4;
  const int kRounds = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) {
        std::string path = "Shared\\T" + std::to_string(t) + "_" + std::to_string(i);
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), &key));
        std::string value = std::to_string(i);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(key, nullptr, REG_SZ, value.c_str(), 0));
        char name[32];
        DWORD length = sizeof name;
        RegEnumKeyExA(HKEY_CLASSES_ROOT, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(value, TextValue(HKEY_CLASSES_ROOT, path.c_str(), nullptr));
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        // Odd rounds delete their key, so 50 of each thread's 100 keys remain, 200 in all.
        if (i % 2) {
          EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str()));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  OwnedKey shared;
  ASSERT_EQ(ERROR_SUCCESS, OpenKey(HKEY_CLASSES_ROOT, "Shared", KEY_READ, &shared));
  DWORD count = 0;
  char name[32];
  DWORD length = sizeof name;
  // The loop counts successful enumerations and stops at the first failure. The length is reset
  // after each success because the call overwrites it with the name's length, which would
  // otherwise shrink the next capacity.
  while (RegEnumKeyExA(shared.Get(), count, name, &length, nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS) {
    ++count;
    length = sizeof name;
  }
  EXPECT_EQ(static_cast<DWORD>(kThreads * kRounds / 2), count);
}

}  // namespace
