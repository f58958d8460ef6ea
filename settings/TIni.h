#pragma once
// Integer settings in the program's INI file. Created for one read or one write and freed at once
// (the window reads the chart scale at start-up and writes it from the settings command).
// Window thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class IniFile;

class TIni {
 public:
  // An empty name (after trimming blanks and control characters) means the program's own file,
  // see DefaultIniFileName. Creation touches no file.
  explicit TIni(const std::string& fileName);
  ~TIni();
  TIni(const TIni&) = delete;
  TIni& operator=(const TIni&) = delete;

  // The integer under Key in Section; DefaultValue when the file, section or key is missing or
  // the text is no 32-bit integer (decimal with a sign, or hexadecimal after "$", "0x" or "0X").
  // \throws EIniRefused (IniFile.h) when the file is there but not a regular file of at most 1 MiB
  std::int32_t ReadInteger(const std::string& key);
  // \throws std::runtime_error "Unable to write to <IniFileName>" when the file cannot be written.
  void WriteInteger(const std::string& key, std::int32_t value);

  const std::string& IniFileName() const { return iniFileName_; }

  std::string Section;
  std::int32_t DefaultValue = 0;

 private:
  IniFile& File();

  std::unique_ptr<IniFile> iniFile_;
  std::string iniFileName_;
};

// The executable's name with ".ini": beside the executable when such a file is already there (a
// portable install), else in $XDG_CONFIG_HOME/brevanto (default ~/.config/brevanto).
std::string DefaultIniFileName();
// The full path of the running executable; empty when it cannot be found.
std::string ExecutablePath();

// How an INI value text converts: what ReadInteger does after reading. Exposed for the tests.
std::optional<std::int32_t> IniTextToInt(std::string text);
