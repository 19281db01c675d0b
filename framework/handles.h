#pragma once
// Owners for Win32, GDI and COM handles: one movable, non-copyable template
// over the call that releases each kind, and guards that put back what
// SelectObject and SelectPalette replaced. Header-only: Windows code outside
// the dialog framework uses it without linking that.
#include <windows.h>

#include <utility>

namespace plinth {

// Owns one handle of the kind `Kind` describes: its type, the value that
// means "none" and the call that releases it. Closed exactly once, when the
// owner ends or is given another handle.
template <typename Kind>
class UniqueHandle {
public:
    using Handle = typename Kind::Handle;

    UniqueHandle() noexcept = default;
    // Takes a handle as the call that made it returned it, failure included.
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Kind::None(); }

    // Hands the handle over without closing it.
    [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, Kind::None()); }
    // Closes the handle held, if any, and holds `handle` instead.
    void reset(Handle handle = Kind::None()) noexcept {
        const Handle previous = std::exchange(handle_, handle);
        if (previous != Kind::None()) Kind::Close(previous);
    }
    // For calls that return a handle through a pointer: closes the one held
    // and lets the call write the new one.
    Handle* put() noexcept {
        reset();
        return &handle_;
    }

private:
    Handle handle_ = Kind::None();
};

namespace handle_kinds {

// Processes, threads, events: null when there is none.
struct KernelObject {
    using Handle = HANDLE;
    static Handle None() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { CloseHandle(handle); }
};

// CreateFileW answers INVALID_HANDLE_VALUE, not null, when it fails.
struct File {
    using Handle = HANDLE;
    static Handle None() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) noexcept { CloseHandle(handle); }
};

// A device context made by CreateCompatibleDC or CreateDCW.
struct MemoryDc {
    using Handle = HDC;
    static Handle None() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { DeleteDC(handle); }
};

// The screen's device context from GetDC(nullptr), which is released, not
// deleted.
struct ScreenDc {
    using Handle = HDC;
    static Handle None() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ReleaseDC(nullptr, handle); }
};

// Bitmaps, palettes, brushes, pens, fonts, regions.
template <typename GdiHandle>
struct GdiObject {
    using Handle = GdiHandle;
    static Handle None() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { DeleteObject(handle); }
};

struct GlobalMemory {
    using Handle = HGLOBAL;
    static Handle None() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { GlobalFree(handle); }
};

// One reference to a COM object.
template <typename Interface>
struct ComReference {
    using Handle = Interface*;
    static Handle None() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { handle->Release(); }
};

}  // namespace handle_kinds

using UniqueKernelHandle = UniqueHandle<handle_kinds::KernelObject>;
using UniqueFile = UniqueHandle<handle_kinds::File>;
using UniqueMemoryDc = UniqueHandle<handle_kinds::MemoryDc>;
using UniqueScreenDc = UniqueHandle<handle_kinds::ScreenDc>;
template <typename GdiHandle>
using UniqueGdiObject = UniqueHandle<handle_kinds::GdiObject<GdiHandle>>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;
using UniquePalette = UniqueGdiObject<HPALETTE>;
using UniqueGlobal = UniqueHandle<handle_kinds::GlobalMemory>;
template <typename Interface>
using UniqueCom = UniqueHandle<handle_kinds::ComReference<Interface>>;

// Selects a bitmap, brush, pen or font into a device context and selects
// back what it replaced when the guard ends, so that neither object is left
// selected when its owner deletes it. Declare it after the owners of the
// context and the object.
class ObjectSelection {
public:
    ObjectSelection(HDC context, HGDIOBJ object) noexcept
        : context_(context), previous_(SelectObject(context, object)) {}
    ~ObjectSelection() {
        if (*this) SelectObject(context_, previous_);
    }
    ObjectSelection(const ObjectSelection&) = delete;
    ObjectSelection& operator=(const ObjectSelection&) = delete;

    // False when SelectObject failed: nothing was selected, nothing will be
    // put back.
    explicit operator bool() const noexcept { return previous_ != nullptr && previous_ != HGDI_ERROR; }

private:
    HDC context_;
    HGDIOBJ previous_;
};

// The same for a logical palette, which only SelectPalette selects (as a
// foreground palette).
class PaletteSelection {
public:
    PaletteSelection(HDC context, HPALETTE palette) noexcept
        : context_(context), previous_(SelectPalette(context, palette, FALSE)) {}
    ~PaletteSelection() {
        if (*this) SelectPalette(context_, previous_, FALSE);
    }
    PaletteSelection(const PaletteSelection&) = delete;
    PaletteSelection& operator=(const PaletteSelection&) = delete;

    explicit operator bool() const noexcept { return previous_ != nullptr; }

private:
    HDC context_;
    HPALETTE previous_;
};

}  // namespace plinth
