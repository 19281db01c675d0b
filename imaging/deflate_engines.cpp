// The choice between the deflate engines, and how each is described in the
// zlib header.
#include "imaging/deflate_engines.h"

namespace imaging::detail {

std::unique_ptr<StripDeflater> MakeStripDeflater(DeflateEngine engine, int level) {
    return engine == DeflateEngine::Isal ? MakeIsalDeflater(level) : MakeZlibDeflater(level);
}

int HeaderLevelField(DeflateEngine engine, int level) {
    // ISA-L's levels are all fast ones by zlib's measure.
    if (engine == DeflateEngine::Isal) return IsalLevel(level) <= 1 ? 0 : 1;
    const int effective = ZlibLevel(level);
    return effective <= 1 ? 0 : effective <= 5 ? 1 : effective == 6 ? 2 : 3;
}

}  // namespace imaging::detail
