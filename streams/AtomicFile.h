#pragma once
// Writing a whole file so that it appears complete or not at all: the bytes go to a temporary file
// beside the target, which replaces the target only once they are all written. A failed write
// leaves an earlier file of that name as it was and no temporary file behind. Any thread.

#include <functional>
#include <string>

class TStream;

// Creates FileName, or replaces it, with what Write writes to the stream it is given (a file
// stream positioned at 0). Fails before calling Write when the target could not be created as a
// file (a folder, or an existing file without write permission).
// \throws EFCreateError naming FileName; whatever Write throws; EWriteError
void WriteFileAtomically(const std::string& FileName, const std::function<void(TStream&)>& Write);
