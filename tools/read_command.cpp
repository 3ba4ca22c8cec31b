/*
 * Runs the `read` command: each file is opened as a stream, connected to the filter, and read
 * block by block through the reader the connection hands out (synchronous or queued), with SHA-256
 * computed as it goes. Without a checksum list, ReadFiles prints a checksum line per file, hashes
 * the file again straight from disk, and fails the file when the size or hash differs. With a
 * list, CheckList parses each line, digests the named file the same way and prints OK or FAILED.
 * Failures that FileLevel accepts are reported and the loop goes on; any other ToolFailure, and
 * any failed write to standard output, ends the whole run.
 */
#include "read_command.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "checksum_lines.h"
#include "exit_codes.h"
#include "progress_bar.h"
#include "sha256.h"
#include "text_format.h"

namespace streampull_tool {

namespace {

// One file pulled through the filter.
struct FilterDigest {
  std::string hex;
  int64_t size = 0;
  // Wall time of the block loop only: the hashing inside it counts, but opening the connection and
  // finishing the hash do not.
  double seconds = 0;
  int32_t blockSize = 0;
  // The buffer count the allocator granted, reported as the number of samples.
  long samples = 0;
};

// Failures that belong to one file (the next file may do better); every other failure
// would repeat for each file.
bool FileLevel(int code) {
  // kExitDifferent is file-level too, so one mismatching file is reported and the next file is
  // still read.
  return code == kExitFileUnreadable || code == kExitFileEmpty || code == kExitDifferent;
}

// Hashes blocks in index order from 0 to BlockCount; `result.size` sums the lengths actually
// handed back, so it is the total that is compared with the direct read.
FilterDigest DigestThroughFilter(const std::string& file, const ReadOptions& options) {
  CheckInputFile(file);
  ComPtr<IStream> stream = OpenFileStream(file);
  FilterConnection connection(options.connection, stream.Get(), file);
  std::unique_ptr<ByteReader> reader =
      connection.OpenReader(options.sync ? ReadMode::kSynchronous : ReadMode::kQueued);
  FilterDigest result;
  result.blockSize = reader->BlockSize();
  result.samples = connection.Granted().cBuffers;
  Sha256 hash;
  ProgressBar progress("read", reader->Size());
  auto started = std::chrono::steady_clock::now();
  for (int64_t index = 0; index < reader->BlockCount(); ++index) {
    int32_t length = 0;
    const uint8_t* bytes = reader->Block(index, &length);
    hash.Update(bytes, static_cast<size_t>(length));
    result.size += length;
    progress.Update(result.size);
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Drops the reader before the progress line ends and the hash is finished, so whatever its
  // destructor does (the queued reader flushes and gives its samples back) happens before the
  // result is used.
  reader.reset();
  progress.Finish();
  result.hex = hash.FinishHex();
  return result;
}

// The name in a line of standard error: escaped like a checksum line's when it holds a
// newline or carriage return, so that it cannot start or overwrite a line.
std::string ShownName(const std::string& name) {
  if (name.find_first_of("\n\r") == std::string::npos) return name;
  // With an empty hash, a sha256sum line for an escaped name is the backslash marker and two
  // spaces followed by the name, so dropping three characters leaves only the escaped name.
  std::string line = ChecksumLine("", name);
  return line.substr(3);
}

// `read FILE...`: one checksum line per file, the rest on standard error.
int ReadFiles(const ReadOptions& options) {
  int exitCode = kExitOk;
  for (const std::string& file : options.files) {
    int code = kExitOk;
    try {
      FilterDigest digest = DigestThroughFilter(file, options);
      // The checksum line is written before the direct comparison, so a file that then differs
      // still has its line on standard output.
      WriteOut(ChecksumLine(digest.hex, file) + "\n");
      const std::string name = ShownName(file);
      std::fprintf(
          stderr,
          "%s: %s through the filter at %.1f MiB/s, hashing included (%s reads, %s of %s)\n",
          name.c_str(), FileSizeText(digest.size).c_str(),
          digest.seconds > 0 ? digest.size / digest.seconds / (1024.0 * 1024.0) : 0.0,
          options.sync ? "synchronous" : "queued",
          Count(digest.samples, "sample", "samples").c_str(), SizeText(digest.blockSize).c_str());
      uint64_t directSize = 0;
      const std::string direct = Sha256OfFile(file, &directSize);
      // Both hash and size must agree; the throw lands in the catch below and is reported like any
      // other file-level failure.
      if (direct != digest.hex || directSize != static_cast<uint64_t>(digest.size)) {
        throw ToolFailure(kExitDifferent,
                          name +
                              ": the bytes read through the filter differ from the file read "
                              "directly, which has " +
                              FileSizeText(static_cast<int64_t>(directSize)) + ", SHA-256 " +
                              direct);
      }
      std::fprintf(stderr, "%s: identical to the file read directly (same size and SHA-256)\n",
                   name.c_str());
    } catch (const OutputFailure&) {
      throw;
    } catch (const ToolFailure& failure) {
      if (!FileLevel(failure.Code())) throw;
      ReportError(failure.what());
      code = failure.Code();
    }
    // Only the first failing file sets the exit code; later failures are still reported.
    if (exitCode == kExitOk) exitCode = code;
  }
  return exitCode;
}

// Reads one line (without its newline) of `list`; false at the end.
bool NextLine(std::FILE* list, std::string* line) {
  line->clear();
  int c;
  while ((c = std::fgetc(list)) != EOF && c != '\n') *line += static_cast<char>(c);
  // A last line without a newline still counts, and an empty line in the middle returns true; for
  // "a\n\nb" the calls give "a", "", "b", then false.
  return c != EOF || !line->empty();
}

std::string Lines(long count, const char* what) {
  return Count(count, "line is", "lines are") + " " + what;
}

// `read --check LIST`: sha256sum -c through the filter.
int CheckList(const ReadOptions& options) {
  const bool standardInput = options.checkList == "-";
  UniqueFile opened;  // null for standard input, which stays open
  // "-" reads the list from standard input, which is never closed here; for a named file a failed
  // open leaves `list` null, and errno says why.
  if (!standardInput) opened = OpenFile(options.checkList, "rb");
  std::FILE* list = standardInput ? stdin : opened.get();
  const std::string listName = standardInput ? "standard input" : options.checkList;
  if (!list) {
    throw ToolFailure(kExitFileUnreadable,
                      "cannot open the checksum list " + listName + ": " + std::strerror(errno));
  }

  ChecksumListParser parser;
  long entries = 0, improper = 0, unreadable = 0, mismatched = 0;
  std::string line, name, expected;
  while (NextLine(list, &line)) {
    // Ignored lines are skipped without counting; improper ones are counted for the warning but
    // nothing is checked for them.
    switch (parser.Parse(line, &name, &expected)) {
      case ChecksumListParser::Line::kIgnored:
        continue;
      case ChecksumListParser::Line::kImproper:
        ++improper;
        continue;
      case ChecksumListParser::Line::kEntry:
        break;
    }
    ++entries;
    FilterDigest digest;
    try {
      // Only the digest is inside the try, so a failed write of the OK or FAILED line is not taken
      // for an unreadable file.
      digest = DigestThroughFilter(name, options);
    } catch (const ToolFailure& failure) {
      if (!FileLevel(failure.Code())) throw;
      ReportError(failure.what());
      WriteOut(CheckedName(name) + ": FAILED open or read\n");
      ++unreadable;
      continue;
    }
    const bool match = digest.hex == expected;
    if (!match) ++mismatched;
    WriteOut(CheckedName(name) + (match ? ": OK\n" : ": FAILED\n"));
  }
  // Checked after the loop because NextLine also returns false when a read fails.
  if (std::ferror(list)) {
    throw ToolFailure(kExitFileUnreadable,
                      "cannot read the checksum list " + listName + ": " + std::strerror(errno));
  }
  // As with sha256sum -c, a list without a single valid entry fails even though nothing
  // mismatched.
  if (entries == 0) {
    ReportError(listName + ": no properly formatted checksum lines found");
    return kExitDifferent;
  }
  if (improper > 0) ReportError("WARNING: " + Lines(improper, "improperly formatted"));
  if (unreadable > 0) {
    ReportError("WARNING: " + Count(unreadable, "listed file", "listed files") +
                " could not be read");
  }
  if (mismatched > 0) {
    ReportError("WARNING: " + Count(mismatched, "computed checksum", "computed checksums") +
                " did NOT match");
  }
  // Improper lines only warn; the exit code is kExitDifferent only for an unreadable or
  // mismatching file.
  return unreadable > 0 || mismatched > 0 ? kExitDifferent : kExitOk;
}

}  // namespace

int RunRead(const ReadOptions& options) {
  // A non-empty --check list selects verification, and the file list is then not read.
  return options.checkList.empty() ? ReadFiles(options) : CheckList(options);
}

}  // namespace streampull_tool
