#pragma once
// Writing a whole file so that it appears complete or not at all: the bytes go to a temporary file
// beside the target, which replaces the target only once they are all written and on the disk.
// Where the file system allows, that file has no name until it is complete, so not even a killed
// process leaves it behind; elsewhere it is a hidden file that a failed write removes and that
// RemoveUnfinishedFiles removes for a process that a signal ends. Any thread.

#include <functional>
#include <memory>
#include <string>

#include "TFileStream.h"

// What a write does when FileName is a symbolic link.
enum class TLinks {
  Follow,   // replaces the file it points to, and the link stays (as cp writes a name it is given)
  Replace,  // replaces the link itself (as rename does), for a name the program makes in a folder,
            // whose file must not land outside it
};

// Creates FileName, or replaces it, with what Write writes to the stream it is given (a file
// stream positioned at 0, whose errors name FileName). A symbolic link is treated as Links says;
// an existing file keeps its mode and, where the process may set it, its owner. Fails before calling Write
// when the target could not be created as a file: a folder, a device or anything else that is not a regular
// file, an existing file without write permission, or the very file that Source reads (however it is named).
// \throws EFCreateError naming FileName; whatever Write throws; EWriteError
void WriteFileAtomically(const std::string& FileName, const std::function<void(TStream&)>& Write,
                         const TStream* Source = nullptr, TLinks Links = TLinks::Follow);

// The same write in steps, for a writer that prepares several files at once and publishes them
// in an order of its own: the constructor makes the file (with the checks above), Stream takes
// its bytes, Sync puts them on the disk (on any thread, so that several files reach the disk
// together), and Commit makes it replace FileName. Destroyed before Commit, it leaves nothing.
// One thread at a time per object.
class TPendingFile {
 public:
  // \throws EFCreateError as WriteFileAtomically does before it writes
  explicit TPendingFile(const std::string& FileName, const TStream* Source = nullptr,
                        TLinks Links = TLinks::Follow);
  ~TPendingFile();
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  TFileStream& Stream();  // at 0, its errors naming FileName
  void StartSync();       // after the last write, ahead of Sync; \throws EWriteError
  void Sync();            // after the last write; \throws EWriteError
  void Commit();          // syncs unless Sync did; \throws EWriteError, EFCreateError

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// Removes the named temporary files of the writes under way. For a handler of a signal that ends
// the process: async-signal-safe, it only calls unlink.
void RemoveUnfinishedFiles() noexcept;

// Removes from Folder the hidden temporary files that writes of files named there left when their
// process ended without removing them (killed, or a crash): those of a target name that Owns
// accepts, that no process holds for writing. A write holds a lock on its temporary file while it
// exists, so a write under way elsewhere keeps its file. Returns how many went.
std::size_t RemoveStaleTempFiles(const std::string& Folder,
                                 const std::function<bool(const std::string& Name)>& Owns);
