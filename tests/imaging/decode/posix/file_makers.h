#pragma once
// How the Linux decoders' tables make their files: a function of the path,
// and such a file edited after it is written (a byte inserted, a header
// changed, the end cut off).
#include <functional>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/picture_files.h"

namespace decodetest {

using testsupport::Bytes;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using FileMaker = std::function<bool(const std::string&)>;

// Writes with `write`, then hands the bytes to `edit`.
inline FileMaker Edited(FileMaker write, std::function<bool(Bytes*)> edit) {
    return [write, edit](const std::string& p) {
        if (!write(p)) return false;
        Bytes bytes = ReadFileBytes(p);
        if (!edit(&bytes)) return false;
        return WriteFileBytes(p, bytes);
    };
}

}  // namespace decodetest
