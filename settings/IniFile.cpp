#include "IniFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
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

std::optional<std::string> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

[[noreturn]] void FailWrite(const std::string& path) {
  throw std::runtime_error("Unable to write to " + path);
}

// Writes beside the target and renames over it, so a failed write never leaves a cut-short file.
void WriteAll(const std::string& path, const std::string& data) {
  std::error_code ec;
  const fs::path target(path);
  if (fs::exists(target, ec) && fs::is_directory(target, ec)) FailWrite(path);
  const fs::path temp = target.string() + ".tmp~";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) FailWrite(path);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      FailWrite(path);
    }
  }
  const auto perms = fs::status(target, ec).permissions();
  if (!ec) fs::permissions(temp, perms, ec);
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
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
  if (auto data = ReadAll(path_)) {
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
