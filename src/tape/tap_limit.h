// How much of a file is read as a TAP file: far above any real tape (a whole Oric memory is 64 KB),
// so that an endless input (/dev/zero, a pipe that never ends) is refused instead of read for ever.
#pragma once
#include <cstddef>

/// Bytes of a TAP file read at most; a longer file is refused.
constexpr size_t TAP_SIZE_LIMIT = size_t(64) << 20;
