#pragma once
// A plain INI text file read and rewritten whole on each call, keeping every line the user wrote
// (comments, blank lines, order, line ends) except the one value that is written. Sections and
// keys match without regard to ASCII case, as INI readers have always done.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

// A settings file that is not read: not a regular file (a FIFO, a device, a folder), or larger
// than IniFile::kMaxBytes. It is left as it is.
struct EIniRefused : std::runtime_error {
  enum TReason { NotRegular, TooLarge };
  EIniRefused(std::string Path, TReason Reason)
      : std::runtime_error(Path + (Reason == NotRegular ? ": not a regular file" : ": larger than 1 MiB")),
        Path(std::move(Path)),
        Reason(Reason) {}
  std::string Path;
  TReason Reason;
};

// Removes blanks and control characters (bytes 0 to 32) at both ends, as INI readers trim.
std::string TrimBlanks(const std::string& s);

class IniFile {
 public:
  // No settings file is larger; one that is is refused (EIniRefused).
  static constexpr std::size_t kMaxBytes = 1 << 20;

  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // The value text under section/key, trimmed; nothing when the file, section or key is missing.
  // \throws EIniRefused when the file is there but not read (see there)
  std::optional<std::string> ReadString(const std::string& section, const std::string& key) const;

  // Creates the file, section and key as needed; replaces an existing value in place. A symbolic
  // link is written through; the file keeps its mode and, where the system allows, its owner.
  // Throws std::runtime_error("Unable to write to <path>") when the file cannot be written, a file
  // without write permission or one refused for reading included.
  void WriteString(const std::string& section, const std::string& key, const std::string& value) const;

 private:
  std::string path_;
};
