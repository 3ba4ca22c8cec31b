// Internal: the registry's file format: the tree as text with a checksum line, and
// back.
#pragma once

#include <string>

#include "registry_tree.h"

namespace platform {

// Text form of the tree, with a header line and a trailing checksum line so that a
// damaged file is recognised.
std::string SerializeRegistry(const RegistryTree& tree);

// Appends the checksum line that covers every byte of `text` (the file's last line).
void AppendRegistryChecksum(std::string* text);

// Parses SerializeRegistry's text into `tree`. On failure answers false and sets
// `error` to a description (with the line number); `tree` is then unspecified.
bool ParseRegistry(const std::string& text, RegistryTree* tree, std::string* error);

}  // namespace platform
