// brevanto-cli split: cuts an MP3 file into consecutive pieces in one walk, each piece the frames
// that cut gives for its range, written as cut writes one; or many files, several at once, each
// into a folder of its own.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AtomicFile.h"
#include "CliCommand.h"
#include "CliScan.h"
#include "LRCHandle.h"
#include "Mp3Split.h"
#include "PlayerReady.h"
#include "TFileStream.h"
#include "TWorkerPool.h"

namespace {

// The message names the point at fault, shortened: the list itself may be very long.
std::vector<std::int32_t> ParsePoints(const std::string& text) {
  std::vector<std::int32_t> points;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    const std::string message = "--at-ms needs rising whole numbers of milliseconds above 0, not '" +
                                (item.size() > 40 ? item.substr(0, 40) + "..." : item) + "' (point " +
                                std::to_string(points.size() + 1) + ")";
    const auto value = static_cast<std::int32_t>(
        cli::ParseIntegerOption(item, 1, std::numeric_limits<std::int32_t>::max(), message));
    if (!points.empty() && value <= points.back()) throw cli::UsageError(message);
    points.push_back(value);
    if (comma == std::string::npos) return points;
    from = comma + 1;
  }
}

// The ranges of one file's split, and for the modes that read lyrics each piece's line text.
struct TSplitPlan {
  TSplitLayout Layout;
  std::vector<std::string> Texts;  // by piece index; empty for the other modes
};

// A piece from each lyric line's start to the next line's start, the last to the file's end;
// nothing when the file holds no timed line.
std::optional<TSplitPlan> LyricLines(const std::string& fileName) {
  TFileStream in(fileName, TFileStream::fmOpenRead, 0, 0);
  TLyricHandle store;
  store.LoadFromStream(in);
  store.SortByStart();
  if (!store.HasItems()) return std::nullopt;
  std::vector<std::int32_t> starts;
  std::vector<std::string> texts;
  for (int i = 0; i < store.Count(); ++i) {
    starts.push_back(store.GetItem(i).StartMs);
    texts.push_back(store.GetItem(i).Text);
  }
  return TSplitPlan{TSplitLayout::FromStarts(std::move(starts)), std::move(texts)};
}

// The LRC file beside an MP3 file, as the window finds it: the last extension made ".lrc".
std::string LyricFileBeside(const std::string& src) {
  const std::size_t slash = src.find_last_of('/');
  const std::size_t dot = src.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? src.substr(0, dot) : src) + ".lrc";
}

// The lines of the LRC file beside Src when it holds any; a file that is there but cannot be
// read is a failure, not a reason to scan.
std::optional<TSplitPlan> LyricLinesBeside(const std::string& src) {
  const std::string lrc = LyricFileBeside(src);
  struct stat st {};
  if (::stat(lrc.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  return LyricLines(lrc);
}

// One piece per sentence: the lines of the LRC file beside Src, else what the level scan finds.
TSplitPlan Sentences(const std::string& src) {
  if (std::optional<TSplitPlan> lines = LyricLinesBeside(src)) return std::move(*lines);
#ifdef BREVANTO_CLI_LEAN
  throw std::logic_error("the level scan runs in brevanto-cli-engine");
#else
  // A file of bytes that do not decode finds nothing; one that cannot be read fails here.
  { const TFileStream readable(src, TFileStream::fmOpenRead, 0, 0); }
  std::vector<std::int32_t> starts = cli::ScanSentenceStarts(src);
  if (starts.empty()) throw std::runtime_error("no sentence found in " + src);
  return TSplitPlan{TSplitLayout::FromStarts(std::move(starts)), {}};
#endif
}

// NNN.mp3, or with a text "NNN text.mp3".
std::string PieceName(std::int64_t Index, std::int64_t Count, const std::string& Text = {}) {
  return SplitPieceName(Index, Count, Text);
}

// The destination folder is made when it does not exist yet, with the missing folders above it,
// as mkdir -p makes them.
void MakeFolder(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0 || errno != ENOENT)
    return;  // anything else shows on the first piece
  const std::size_t end = dir.find_last_not_of('/');
  const std::size_t slash = end == std::string::npos ? std::string::npos : dir.rfind('/', end);
  if (slash != std::string::npos && slash > 0) MakeFolder(dir.substr(0, slash));
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) throw EFCreateError(dir, std::strerror(errno));
}

// A name of a split's numbering, of any width, with or without a text: 001.mp3, 0042.mp3,
// "007 Good morning.mp3". A folder of such a name is no piece (writing over it fails as it always
// did).
bool IsNumberedName(const std::string& name) {
  const std::size_t digits = static_cast<std::size_t>(
      std::find_if(name.begin(), name.end(), [](char c) { return c < '0' || c > '9'; }) - name.begin());
  if (digits < 3 || name.size() < digits + 4 || name.compare(name.size() - 4, 4, ".mp3") != 0) return false;
  return name.size() == digits + 4 || (name[digits] == ' ' && name.size() > digits + 5);
}

std::vector<std::string> NumberedNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(std::filesystem::path(dir.empty() ? "." : dir), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (IsNumberedName(name) && it->symlink_status(typeError).type() != std::filesystem::file_type::directory)
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A few names for a message: all of up to three, else the first and the last.
std::string NamesText(const std::vector<std::string>& names) {
  if (names.size() > 3) return names.front() + ", ..., " + names.back();
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Held for the whole split, so that a second split into the folder is refused rather than mixing
// its pieces with this one's. A folder that cannot be locked (some network file systems) is
// written unlocked.
class TFolderLock {
 public:
  explicit TFolderLock(const std::string& dir)
      : fd_(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd_);
      throw std::runtime_error(dir + ": another split is writing into this folder");
    }
  }
  ~TFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  int fd_;
};

// Beyond this many, the pieces without a frame are told in one line.
constexpr std::int64_t kSkipsToldOneByOne = 10;

// What the options ask of every file's split, whichever mode lays out its pieces.
struct TSplitOptions {
  bool Overwrite = false;     // replace the pieces of an earlier split
  bool Clean = false;         // and remove those of its pieces that this split does not write
  bool NameFromText = false;  // name each piece after its lyric line too
  bool PlayerReady = false;   // pieces as cut --player-ready makes them, numbered in their tracks
};

// A piece without a frame is told in Notes and passed over; the split fails only when no piece
// has one, or when a piece cannot be written. A folder that already holds numbered pieces is
// refused unless they are to be overwritten; those this split does not write then stay and are
// told, or are removed once every piece is written. Returns how many pieces it wrote.
std::size_t WritePieces(TFileStream& source, const TSplitPlan& plan, const std::string& dir,
                        const TSplitOptions& options, std::ostream& notes, const std::string& noteStart) {
  const TSplitLayout& layout = plan.Layout;
  const std::vector<TMp3Piece> pieces = FindMp3Pieces(source, layout, TWalkOptions::InBlocks());
  if (pieces.empty()) throw std::runtime_error("no audio frame starts in any piece's range");
  const std::int64_t count = layout.Count(pieces.back().Index);
  const auto nameOf = [&](std::int64_t i) {
    const bool texts = options.NameFromText && static_cast<std::size_t>(i) < plan.Texts.size();
    return PieceName(i, count, texts ? plan.Texts[static_cast<std::size_t>(i)] : std::string());
  };
  MakeFolder(dir);
  const TFolderLock lock(dir);
  // Left by a split that was killed (a file system without unnamed files): no one writes them now.
  RemoveStaleTempFiles(dir.empty() ? "." : dir, IsNumberedName);

  std::vector<std::string> earlier = NumberedNames(dir);
  if (!earlier.empty() && !options.Overwrite)
    throw std::runtime_error(dir + " already holds pieces of a split (" + NamesText(earlier) +
                             "): give --overwrite to replace them");
  std::vector<std::string> written;
  for (const TMp3Piece& piece : pieces) written.push_back(nameOf(piece.Index));
  std::sort(written.begin(), written.end());
  std::vector<std::string> others;
  std::set_difference(earlier.begin(), earlier.end(), written.begin(), written.end(),
                      std::back_inserter(others));

  const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  const std::int64_t skipped = count - static_cast<std::int64_t>(pieces.size());
  const auto pathOf = [&](std::int64_t i) { return folder + nameOf(i); };
  const auto tellSkipped = [&](std::int64_t i) {
    if (skipped > kSkipsToldOneByOne) return;
    notes << noteStart << cli::EscapeControls(nameOf(i)) << " skipped: no audio frame starts in ["
          << layout.StartMs(i) << ", "
          << (layout.IsLast(i) ? std::string("the end")
                               : std::to_string(layout.StartMs(i) + layout.LengthMs(i)))
          << ") ms\n";
  };
  if (options.PlayerReady) {
    // Titled by its name without ".mp3".
    WritePlayerReadyPieces(
        source, layout, pieces, count, pathOf,
        [&](std::int64_t i) {
          const std::string name = nameOf(i);
          return name.substr(0, name.size() - 4);
        },
        tellSkipped,
        [&](std::int64_t i, const std::string& note) {
          notes << noteStart << cli::EscapeControls(nameOf(i)) << ": " << note << "\n";
        });
  } else {
    WriteMp3Pieces(source, pieces, count, pathOf, tellSkipped);
  }
  if (skipped > kSkipsToldOneByOne)
    notes << noteStart << skipped << " pieces skipped: no audio frame starts in their range\n";
  if (others.empty()) return pieces.size();
  if (options.Clean) {
    for (const std::string& name : others)
      if (::unlink((folder + name).c_str()) != 0 && errno != ENOENT)
        throw EFCreateError(folder + name, std::strerror(errno));
    notes << noteStart << others.size() << " pieces of an earlier split removed ("
          << cli::EscapeControls(NamesText(others)) << ")\n";
  } else {
    notes << noteStart << others.size() << " pieces of an earlier split kept ("
          << cli::EscapeControls(NamesText(others)) << "): --clean removes them\n";
  }
  return pieces.size();
}

// The mode that lays out the pieces of every file: --every-ms, --at-ms, --lrc or --sentences.
struct TSplitMode {
  std::string Name;
  std::string Value;
};

TSplitPlan PlanFor(const TSplitMode& mode, const std::string& src) {
  if (mode.Name == "--every-ms") {
    return {TSplitLayout::Every(static_cast<std::int32_t>(cli::ParseIntegerOption(
                mode.Value, 1, std::numeric_limits<std::int32_t>::max(),
                "--every-ms needs a whole number of milliseconds above 0, not '" + mode.Value + "'"))),
            {}};
  }
  if (mode.Name == "--at-ms") {
    std::vector<std::int32_t> starts = ParsePoints(mode.Value);
    starts.insert(starts.begin(), 0);
    return {TSplitLayout::FromStarts(std::move(starts)), {}};
  }
  if (mode.Name == "--sentences") return Sentences(src);
  std::optional<TSplitPlan> lines = LyricLines(mode.Value);
  if (!lines) throw std::runtime_error("no timed lyric line in " + mode.Value);
  return std::move(*lines);
}

// Every mode and every option goes through here, for one file into its folder.
std::size_t SplitFile(const std::string& src, const std::string& dir, const TSplitMode& mode,
                      const TSplitOptions& options, std::ostream& notes, const std::string& noteStart) {
  // A wrong value is found before the source is opened.
  if (mode.Name == "--every-ms" || mode.Name == "--at-ms") static_cast<void>(PlanFor(mode, src));
  TFileStream source(src, TFileStream::fmOpenRead);
  return WritePieces(source, PlanFor(mode, src), dir, options, notes, noteStart);
}

bool EndsWithMp3(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'm' && (tail[2] | 0x20) == 'p' && tail[3] == '3';
}

// The files a SRC stands for: itself, or the "*.mp3" files (any case) of a folder, of its
// folders below too when Recurse, in name order. A folder link below is not followed.
std::vector<std::string> SourcesOf(const std::string& src, bool recurse) {
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::path(src), error)) return {src};
  std::vector<std::string> files;
  const auto take = [&](const std::filesystem::directory_entry& entry) {
    std::error_code typeError;
    if (EndsWithMp3(entry.path().filename().string()) && entry.is_regular_file(typeError))
      files.push_back(entry.path().string());
  };
  const std::filesystem::path folder(src);
  if (recurse) {
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
      take(*it);
  } else {
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
      take(*it);
  }
  if (error) throw EFOpenError(src, error.message());
  std::sort(files.begin(), files.end());
  return files;
}

// A file's name without its folder and its last extension: the name of its pieces' folder.
std::string FolderNameOf(const std::string& src) {
  std::string name = std::filesystem::path(src).filename().string();
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// One file of a run of many.
struct TSplitJob {
  std::string Source;
  std::string Folder;  // where its pieces go
  std::string Failure;
  std::size_t Pieces = 0;
};

// The progress line while files are split, on a terminal only: it is redrawn in place.
class TProgressLine {
 public:
  explicit TProgressLine(std::size_t Total) : total_(Total), shown_(::isatty(STDERR_FILENO) == 1) {}
  // Writes the lines of a finished file above the progress line, then the line anew.
  void FileDone(const std::string& Lines) {
    ++done_;
    if (!shown_) {
      std::cerr << Lines << std::flush;
      return;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        elapsed * static_cast<double>(total_ - done_) / static_cast<double>(done_));
    std::cerr << "\r\033[K" << Lines;
    if (done_ < total_)
      std::cerr << done_ << "/" << total_ << " files, about " << left.count() / 60 << ":"
                << (left.count() % 60 < 10 ? "0" : "") << left.count() % 60 << " left";
    std::cerr << std::flush;
  }

 private:
  const std::size_t total_;
  const bool shown_;
  std::size_t done_ = 0;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Splits the files on Workers threads, each file into its own folder; one line per file on
// standard error as it ends. A file that fails stops none of the others. Exit 1 when any failed.
int SplitFiles(std::vector<TSplitJob>& jobs, const TSplitMode& mode, const TSplitOptions& options,
               unsigned workers) {
  std::mutex told;
  TProgressLine progress(jobs.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      TSplitJob& job = jobs[i];
      const std::string shown = cli::EscapeControls(job.Source);
      std::ostringstream lines;
      if (job.Failure.empty()) {
        try {
          job.Pieces =
              SplitFile(job.Source, job.Folder, mode, options, lines, "brevanto-cli split: " + shown + ": ");
        } catch (const std::exception& e) {
          job.Failure = DescribeError(e);
        }
      }
      if (job.Failure.empty())
        lines << shown << ": " << job.Pieces << (job.Pieces == 1 ? " piece\n" : " pieces\n");
      else
        lines << "brevanto-cli split: " << shown << ": " << cli::EscapeControls(job.Failure) << "\n";
      const std::lock_guard<std::mutex> lock(told);
      progress.FileDone(lines.str());
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < std::min<std::size_t>(workers, jobs.size()); ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  return std::any_of(jobs.begin(), jobs.end(), [](const TSplitJob& job) { return !job.Failure.empty(); }) ? 1
                                                                                                          : 0;
}

int RunSplit(const cli::Args& args) {
  TSplitMode mode;
  TSplitOptions options;
  std::vector<std::string> files;
  std::optional<std::string> out;
  bool recurse = false;
  unsigned workers = TWorkerPool::UsableCpus();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--every-ms" || a == "--at-ms" || a == "--lrc" || a == "--sentences") {
      if (!mode.Name.empty()) throw cli::UsageError("give one of --every-ms, --at-ms, --lrc and --sentences");
      if (a != "--sentences" && i + 1 >= args.size()) throw cli::UsageError(a + " needs a value");
      mode.Name = a;
      if (a != "--sentences") mode.Value = args[++i];
    } else if (a == "--overwrite") {
      options.Overwrite = true;
    } else if (a == "--clean") {
      options.Clean = true;
    } else if (a == "--player-ready") {
      options.PlayerReady = true;
    } else if (a == "--name-from-text") {
      options.NameFromText = true;
    } else if (a == "--out") {
      if (i + 1 >= args.size()) throw cli::UsageError("--out needs a value");
      out = args[++i];
    } else if (a == "-r") {
      recurse = true;
    } else if (a == "-j") {
      if (i + 1 >= args.size()) throw cli::UsageError("-j needs a value");
      workers = static_cast<unsigned>(cli::ParseIntegerOption(
          args[i + 1], 1, 1024,
          "-j needs a whole number of files at once from 1 to 1024, not '" + args[i + 1] + "'"));
      ++i;
    } else if (a.size() > 1 && a[0] == '-' && a != "--") {
      throw cli::UsageError("unknown option '" + a + "'");
    } else if (a == "--") {
      files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else {
      files.push_back(a);
    }
  }
  if (mode.Name.empty()) throw cli::UsageError("give one of --every-ms, --at-ms, --lrc and --sentences");
  if (out ? files.empty() : files.size() != 2)
    throw cli::UsageError(out ? "expected SRC... with --out DIR"
                              : "expected SRC and DESTDIR, or SRC... --out DIR");
  if (options.Clean && !options.Overwrite) throw cli::UsageError("--clean goes with --overwrite");
  if (options.NameFromText && mode.Name != "--lrc" && mode.Name != "--sentences")
    throw cli::UsageError("--name-from-text goes with --lrc or --sentences");
  if (recurse && !out) throw cli::UsageError("-r goes with --out DIR");
  if (mode.Name == "--every-ms" || mode.Name == "--at-ms") static_cast<void>(PlanFor(mode, ""));

  std::vector<TSplitJob> jobs;
  if (!out) {
    jobs.push_back({files[0], files[1], {}, 0});
  } else {
    std::vector<std::pair<std::string, std::string>> folders;  // folder name, its first source
    for (const std::string& src : files) {
      std::vector<std::string> found;
      try {
        found = SourcesOf(src, recurse);
      } catch (const std::exception& e) {
        jobs.push_back({src, {}, DescribeError(e), 0});
        continue;
      }
      if (found.empty()) jobs.push_back({src, {}, "no .mp3 file in this folder", 0});
      for (const std::string& file : found) {
        const std::string name = FolderNameOf(file);
        const std::string folder = (out->empty() || out->back() == '/' ? *out : *out + "/") + name;
        const auto same =
            std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == name; });
        if (same != folders.end()) {
          jobs.push_back(
              {file, folder, "its pieces would go into " + folder + " with those of " + same->second, 0});
          continue;
        }
        folders.emplace_back(name, file);
        jobs.push_back({file, folder, {}, 0});
      }
    }
  }
#ifdef BREVANTO_CLI_LEAN
  // Only the engine program can scan, and it takes the whole run, before anything is written.
  if (mode.Name == "--sentences") {
    for (const TSplitJob& job : jobs) {
      bool hasLines = true;
      try {
        hasLines = job.Failure.empty() && LyricLinesBeside(job.Source).has_value();
      } catch (const std::exception&) {
        // an LRC file that cannot be read fails that file, in either program
      }
      if (job.Failure.empty() && !hasLines) return cli::HandOverToEngine();
    }
  }
#endif
  if (!out) {
    SplitFile(files[0], files[1], mode, options, std::cerr, "brevanto-cli split: ");
    return 0;
  }
  MakeFolder(*out);
  return SplitFiles(jobs, mode, options, workers);
}

}  // namespace

BREVANTO_CLI_COMMAND(
    "split",
    "split SRC DESTDIR (--every-ms N | --at-ms T1,T2,... | --lrc FILE.lrc | --sentences) [--name-from-text] "
    "[--overwrite [--clean]] [--player-ready]; or SRC... --out DIR [-r] [-j N] in place of SRC DESTDIR",
    "cut SRC in one pass into DESTDIR/001.mp3, 002.mp3, ...: pieces of N ms, pieces between "
    "the points T (from 0 to T1, ..., the last to the end), one per lyric line (to the next "
    "line's start) or one per sentence (the lines of the LRC file beside SRC, else the sentence "
    "starts the level scan finds); --name-from-text names the pieces \"001 text.mp3\" after their "
    "lines; each piece is what cut gives for its range; a piece in which no frame "
    "starts is skipped with a note on standard error; a symbolic link named as a piece is "
    "replaced, not followed; a DESTDIR that already holds numbered pieces is refused unless "
    "--overwrite is given, and the earlier pieces this split does not write are then kept and "
    "told on standard error, or removed with --clean; a second split into DESTDIR while one "
    "runs is refused; exit 1 when no piece has a frame or a piece cannot be written (the "
    "pieces written before it stay); --player-ready makes each piece as cut --player-ready does, "
    "the pieces following one another to the sample, each tagged with its track n/total. With "
    "--out, every SRC (a folder: its *.mp3 files, with -r those below it too) goes into DIR/NAME/ "
    "after its name without extension, N files at once (-j, default one per CPU), one line per file "
    "on standard error as it ends; exit 1 when any failed, the others' pieces written",
    RunSplit, {"--every-ms", "--at-ms", "--lrc", "--out", "-j"});
