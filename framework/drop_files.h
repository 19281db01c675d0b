#pragma once
// DropFiles: the owner of one WM_DROPFILES message's handle, and the paths
// it carries.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "framework/handles.h"

namespace plinth {

namespace handle_kinds {
struct Drop {
    using Handle = HDROP;
    static Handle None() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { DragFinish(handle); }
};
}  // namespace handle_kinds

// Owns the handle of one WM_DROPFILES message; DragFinish runs exactly once,
// when the object is destroyed.
class DropFiles {
public:
    explicit DropFiles(HDROP drop) : drop_(drop) {}
    DropFiles(const DropFiles&) = delete;
    DropFiles& operator=(const DropFiles&) = delete;
    virtual ~DropFiles() = default;

    // DragQueryFileW: the full path of dropped file `index`; empty when there
    // is no such file.
    std::wstring GetFile(UINT index) const;

private:
    UniqueHandle<handle_kinds::Drop> drop_;
};

}  // namespace plinth
