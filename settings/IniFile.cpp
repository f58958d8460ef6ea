#include "IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Line {
  std::string text;  // without its line end
  std::string end;   // "\n", "\r\n" or "" for a last line without one
};

std::vector<Line> SplitLines(const std::string& data) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t nl = data.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back({data.substr(start), ""});
      break;
    }
    std::size_t textEnd = (nl > start && data[nl - 1] == '\r') ? nl - 1 : nl;
    lines.push_back({data.substr(start, textEnd - start), data.substr(textEnd, nl + 1 - textEnd)});
    start = nl + 1;
  }
  return lines;
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

bool IsComment(const std::string& trimmed) {
  return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
}

// "[name]" gives name; anything else gives nothing.
std::optional<std::string> SectionName(const std::string& text) {
  std::string t = TrimBlanks(text);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  std::size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return TrimBlanks(t.substr(1, close - 1));
}

// "key = value" gives key and value, both trimmed.
std::optional<std::pair<std::string, std::string>> KeyValue(const std::string& text) {
  std::string t = TrimBlanks(text);
  if (t.empty() || IsComment(t)) return std::nullopt;
  std::size_t eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return std::make_pair(TrimBlanks(t.substr(0, eq)), TrimBlanks(t.substr(eq + 1)));
}

// The file's bytes; nothing when it cannot be opened. Only a regular file of at most
// IniFile::kMaxBytes is read: a FIFO would block start-up and a device could grow without bound.
std::optional<std::string> ReadAll(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::string data;
  bool tooLarge = regular && st.st_size > static_cast<off_t>(IniFile::kMaxBytes);
  bool failed = false;
  if (regular && !tooLarge) {
    // One byte more than the bound, to see a file that grew since fstat.
    data.resize(IniFile::kMaxBytes + 1);
    std::size_t got = 0;
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = n < 0;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    tooLarge = got > IniFile::kMaxBytes;
    data.resize(got);
  }
  ::close(fd);
  if (!regular) throw EIniRefused(path, EIniRefused::NotRegular);
  if (tooLarge) throw EIniRefused(path, EIniRefused::TooLarge);
  if (failed) return std::nullopt;
  return data;
}

[[noreturn]] void FailWrite(const std::string& path) {
  throw std::runtime_error("Unable to write to " + path);
}

// The file a path names once its symbolic links are followed, so that the write replaces the file
// the link points to and the link itself stays. A dangling link gives the file it would create.
std::string FollowLinks(const std::string& path) {
  fs::path p(path);
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p.string();
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) FailWrite(path);
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  FailWrite(path);  // a loop of links
}

std::string TempNameBeside(const std::string& target) {
  const fs::path t(target);
  static std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%012llx.tmp~",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  return (t.parent_path() / ("." + t.filename().string().substr(0, 200) + suffix)).string();
}

bool WriteFully(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return ::fsync(fd) == 0;
}

// Writes beside the target and renames over it, so a failed write never leaves a cut-short file.
// The rename would replace a file the user may not write, so that is refused first; the new file
// takes the old one's mode and, where the system lets us, its owner.
void WriteAll(const std::string& path, const std::string& data) {
  const std::string target = FollowLinks(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && (S_ISDIR(old.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)) {
    FailWrite(path);
  }

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = TempNameBeside(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) FailWrite(path);

  bool written = true;
  if (exists) {
    // Only root may give a file away, others may keep its group; failing both, the file becomes
    // the writer's, as an editor's save makes it.
    const bool ownerKept =
        ::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    static_cast<void>(ownerKept);
    written = ::fchmod(fd, old.st_mode & 07777) == 0;
  }
  written = written && WriteFully(fd, data);
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    FailWrite(path);
  }
}

}  // namespace

std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::optional<std::string> IniFile::ReadString(const std::string& section, const std::string& key) const {
  auto data = ReadAll(path_);
  if (!data) return std::nullopt;
  bool inSection = false;
  for (const Line& line : SplitLines(*data)) {
    if (auto name = SectionName(line.text)) {
      inSection = SameName(*name, section);
      continue;
    }
    if (!inSection) continue;
    if (auto kv = KeyValue(line.text); kv && SameName(kv->first, key)) return kv->second;
  }
  return std::nullopt;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) const {
  std::vector<Line> lines;
  std::optional<std::string> data;
  try {
    data = ReadAll(path_);
  } catch (const EIniRefused&) {
    FailWrite(path_);  // a file refused for reading is left as it is
  }
  if (data) {
    lines = SplitLines(*data);
  } else {
    std::error_code ec;
    if (fs::exists(path_, ec)) FailWrite(path_);  // there but unreadable: never overwrite it blind
  }
  // New lines take the file's own line end.
  std::string eol = "\n";
  for (const Line& line : lines) {
    if (!line.end.empty()) {
      eol = line.end;
      break;
    }
  }

  std::optional<std::size_t> sectionLine, lastInSection, keyLine;
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i].text)) {
      if (inSection) break;
      inSection = SameName(*name, section);
      if (inSection) sectionLine = lastInSection = i;
      continue;
    }
    if (!inSection) continue;
    if (!TrimBlanks(lines[i].text).empty()) lastInSection = i;
    if (auto kv = KeyValue(lines[i].text); kv && SameName(kv->first, key)) {
      keyLine = i;
      break;
    }
  }

  const std::string entry = key + "=" + value;
  if (keyLine) {
    lines[*keyLine].text = entry;
  } else {
    const std::size_t insertAt = sectionLine ? *lastInSection + 1 : lines.size();
    if (insertAt == lines.size() && !lines.empty() && lines.back().end.empty()) lines.back().end = eol;
    if (sectionLine) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{entry, eol});
    } else {
      lines.push_back({"[" + section + "]", eol});
      lines.push_back({entry, eol});
    }
  }

  std::string out;
  for (const Line& line : lines) out += line.text + line.end;
  WriteAll(path_, out);
}
