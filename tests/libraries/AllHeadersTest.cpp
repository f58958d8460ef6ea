// Every public header of every library, included together: two libraries that declare the same
// name, or a header that needs another one included before it, fail to compile here.

#include <gtest/gtest.h>

#include <type_traits>

#include "AllLibraryHeaders.inc"

namespace {

static_assert(std::is_base_of_v<EStreamError, EReadError>);
static_assert(std::is_base_of_v<EStreamError, EWriteError>);
static_assert(std::is_base_of_v<EStreamError, EFOpenError>);
static_assert(std::is_base_of_v<EStreamError, EFCreateError>);

TEST(LibraryHeaders, IncludeTogether) { SUCCEED(); }

}  // namespace
