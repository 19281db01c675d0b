// The paths of one drop of files.
#include "framework/drop_files.h"

#include <vector>

namespace plinth {

std::wstring DropFiles::GetFile(UINT index) const {
    // DragQueryFileW's count is not trusted as a length: for index 0xFFFFFFFF
    // it is the number of files, and nothing is written.
    std::vector<wchar_t> buffer(32768, L'\0');
    DragQueryFileW(drop_.get(), index, buffer.data(), static_cast<UINT>(buffer.size()));
    buffer.back() = L'\0';
    return std::wstring(buffer.data());
}

}  // namespace plinth
