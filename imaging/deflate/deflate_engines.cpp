// The choice between the deflate engines, and how each is described in the
// zlib header.
#include "imaging/deflate/deflate_engines.h"

namespace imaging::detail {

std::unique_ptr<StripDeflater> MakeStripDeflater(DeflateEngine engine, int level) {
    switch (engine) {
    case DeflateEngine::Isal: return MakeIsalDeflater(level);
    case DeflateEngine::Zlib: return MakeZlibDeflater(level);
    case DeflateEngine::Libdeflate: return MakeLibdeflateDeflater(level);
    }
    return nullptr;
}

int HeaderLevelField(DeflateEngine engine, int level) {
    switch (engine) {
    // ISA-L's levels are all fast ones by zlib's measure.
    case DeflateEngine::Isal: return IsalLevel(level) <= 1 ? 0 : 1;
    case DeflateEngine::Zlib: level = ZlibLevel(level); break;
    // As libdeflate's own zlib wrapper describes its levels.
    case DeflateEngine::Libdeflate: level = LibdeflateLevel(level); break;
    }
    return level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
}

}  // namespace imaging::detail
