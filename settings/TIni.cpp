#include "TIni.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "IniFile.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxValueChars = 2047;

}  // namespace

// The rest of the tree reads files through POSIX calls too; another system gets its own lookup here.
std::string ExecutablePath() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string DefaultIniFileName() {
  const fs::path exe(ExecutablePath());
  const std::string name = exe.stem().string() + ".ini";
  const fs::path beside = exe.parent_path() / name;
  // Only a file already there makes a portable install: a folder that happens to be writable
  // (/usr/bin to root) is no place to create one.
  std::error_code ec;
  if (!exe.empty() && fs::exists(beside, ec)) return beside.string();

  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = fs::path(home) / ".config";
  } else {
    return beside.string();
  }
  return (config / "brevanto" / name).string();
}

std::optional<std::int32_t> IniTextToInt(std::string text) {
  if (text.size() > kMaxValueChars) text.resize(kMaxValueChars);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.replace(0, 2, "$");

  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i < text.size() && text[i] == '$') {
    // Hexadecimal is a 32-bit pattern: $FFFFFFFF is -1.
    ++i;
    if (i == text.size()) return std::nullopt;
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return std::nullopt;
      v = v * 16 + static_cast<std::uint64_t>(d);
      if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value)) : value;
  }
  if (i == text.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > 2147483648LL) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

TIni::TIni(const std::string& fileName) : iniFileName_(fileName) {
  if (TrimBlanks(fileName).empty()) iniFileName_ = DefaultIniFileName();
}

TIni::~TIni() = default;

IniFile& TIni::File() {
  if (!iniFile_) iniFile_ = std::make_unique<IniFile>(iniFileName_);
  return *iniFile_;
}

std::int32_t TIni::ReadInteger(const std::string& key) {
  auto text = File().ReadString(Section, key);
  if (!text) return DefaultValue;
  return IniTextToInt(*text).value_or(DefaultValue);
}

void TIni::WriteInteger(const std::string& key, std::int32_t value) {
  // The per-user folder may not exist yet; the portable folder always does.
  const fs::path folder = fs::path(iniFileName_).parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::exists(folder, ec)) fs::create_directories(folder, ec);
  File().WriteString(Section, key, std::to_string(value));
}
