// Helpers for the registry tests: an owned key handle, value and file reading, and a
// fixture that gives each test a fresh in-memory registry.
#pragma once

#include <gtest/gtest.h>
#include <registry_test_controls.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

// Closes its key on scope exit.
class OwnedKey {
 public:
  OwnedKey() = default;
  ~OwnedKey() {
    if (key_) RegCloseKey(key_);
  }
  OwnedKey(const OwnedKey&) = delete;
  OwnedKey& operator=(const OwnedKey&) = delete;
  HKEY* Receive() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

inline LONG OpenKey(HKEY root, const char* path, REGSAM access, OwnedKey* key) {
  return RegOpenKeyExA(root, path, 0, access, key->Receive());
}

inline bool KeyExists(HKEY root, const char* path) {
  OwnedKey key;
  return OpenKey(root, path, KEY_READ, &key) == ERROR_SUCCESS;
}

// The text of a REG_SZ value, or a marker naming the failure.
inline std::string TextValue(HKEY root, const char* path, const char* value) {
  OwnedKey key;
  LONG status = OpenKey(root, path, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return "<open failed " + std::to_string(status) + ">";
  char data[512] = {};
  DWORD size = sizeof data - 1;
  DWORD type = 0;
  status = RegQueryValueExA(key.Get(), value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  if (status != ERROR_SUCCESS) return "<query failed " + std::to_string(status) + ">";
  if (type != REG_SZ) return "<type " + std::to_string(type) + ">";
  return std::string(data);
}

inline DWORD DwordValue(HKEY root, const char* path, const char* value) {
  OwnedKey key;
  DWORD data = 0xDEADBEEF;
  DWORD size = sizeof data;
  if (OpenKey(root, path, KEY_READ, &key) == ERROR_SUCCESS) {
    RegQueryValueExA(key.Get(), value, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
  }
  return data;
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Each test starts with an empty in-memory registry and leaves one behind.
class FreshRegistry : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr)); }
  void TearDown() override {
    PlatformRegistryFailWrite(0, 0);
    PlatformRegistryUseFile(nullptr);
  }
};
