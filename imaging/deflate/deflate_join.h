#pragma once
// Joining whole raw deflate streams into one: a stream compressed on its own
// becomes a piece that another can follow. For engines that only compress
// whole buffers (libdeflate). Used by the PNG writer only.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging::detail {

// Rewrites the complete raw deflate stream in the first `*size` bytes of
// `stream` so that another may follow it: its last block is no longer
// marked final, and an empty stored block brings it to a byte boundary (as
// a sync flush ends a piece). `stream` is grown as needed; `*size` becomes
// the new length. False, with nothing changed, unless those bytes are
// exactly one complete deflate stream.
bool MakeJoinable(std::vector<std::uint8_t>* stream, std::size_t* size);

}  // namespace imaging::detail
