// Helpers shared by the test binaries: temporary directories, whole-file
// reads and writes, and running a program as a separate process.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

/// Whether the tests run under AddressSanitizer, whose shadow memory takes
/// more address space than any `ulimit -v` a test would set.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

using Bytes = std::vector<std::uint8_t>;

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
void writeText(const std::filesystem::path& path, const std::string& text);

/// Every regular file below `root` with its bytes, by its path relative to
/// `root`.
std::map<std::string, Bytes> filesBelow(const std::filesystem::path& root);

/// Sets the modification (and access) time of `path` itself, a link
/// included; throws when it cannot.
void setModified(const std::filesystem::path& path, std::time_t when);

/// `text` without its trailing blanks.
std::string trimmed(std::string text);

/// Deterministic bytes that differ from seed to seed.
Bytes patternBytes(std::size_t length, std::uint32_t seed);

struct RunResult {
    int exitCode = -1;  ///< exit status, or 128 + signal number
    std::string out;    ///< standard output
    std::string err;    ///< standard error
};

struct RunOptions {
    std::filesystem::path cwd;               ///< empty: the test's own directory
    std::string input;                       ///< bytes piped to standard input
    std::map<std::string, std::string> env;  ///< set on top of the test's environment
    std::vector<std::string> unsetEnv;       ///< removed from the environment
    int timeoutSeconds = 60;                 ///< killed after this, exit code 128 + 9
};

/// Options for a run in `home`: the working directory, $HOME and drive C:.
RunOptions inHome(const std::filesystem::path& home);

/// Runs `program` with `args` (argv[1..]) and waits for it. Standard input
/// is a pipe carrying `input`, closed after it; no terminal is involved.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

}  // namespace testsupport
