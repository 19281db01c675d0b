#pragma once
// The PNG writer's words that its inner parts (strips, the pipeline) share
// with its callers: which deflate engine (deflate/), and how a write ended.
#include "imaging/deflate/engine_choice.h"

namespace imaging {

// How a write ended.
enum class PngWriteResult {
    Ok,
    InvalidSize,
    OutOfMemory,
    DeflateFailed,  // the deflate engine refused a strip, for another reason than memory
    ProducerFailed,
    CannotCreate,
    WriteFailed,
    TargetReadOnly,  // a file marked read-only (Windows) is not replaced
};

}  // namespace imaging
