// plinth::UniqueHandle and the selection guards: every handle released
// exactly once, whatever ends its owner, and what a DC had selected put back.
#include <windows.h>

#include <fstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/handles.h"
#include "tests/support/temp_folder.h"

namespace {

// A kind whose "handles" are numbers, so the owner's bookkeeping shows
// without the platform: -1 is none, and every close is noted.
std::vector<int> gClosed;
// Supplies what UniqueHandle needs from a kind: the Handle type, the value meaning none, and how
// to close one.
struct NumberKind {
    using Handle = int;
    static Handle None() noexcept { return -1; }
    static void Close(Handle handle) noexcept { gClosed.push_back(handle); }
};
using Number = plinth::UniqueHandle<NumberKind>;

static_assert(!std::is_copy_constructible_v<Number> && !std::is_copy_assignable_v<Number>,
              "a copy would close the handle twice");
// Moves must not throw, so an owner can be moved out of or into place without risking a handle
// that is held twice or lost.
static_assert(std::is_nothrow_move_constructible_v<Number> && std::is_nothrow_move_assignable_v<Number>);

// Each case's owners are locals of its lambda, so all of them have ended when steps() returns and
// gClosed holds every close in order.
TEST(UniqueHandleTest, ClosesEachHandleExactlyOnce) {
    struct Case {
        const char* name;
        void (*steps)();
        std::vector<int> closed;  // in order, once every owner has ended
    };
    const Case kCases[] = {
        {"owner ends", [] { Number owner(7); }, {7}},
        {"none is never closed",
         [] {
             // A default owner and one given -1 both hold none, so neither logs a close.
             Number owner;
             Number failed(-1);
         },
         {}},
        {"reset closes the old one",
         [] {
             Number owner(7);
             // reset(8) closes 7 at once; 8 is closed when the owner ends, giving {7, 8}.
             owner.reset(8);
         },
         {7, 8}},
        {"reset to none",
         [] {
             Number owner(7);
             owner.reset();
             // Resetting an owner that already holds none closes nothing a second time.
             owner.reset();
         },
         {7}},
        {"released is not closed",
         [] {
             Number owner(7);
             // release gives up 7 without closing it and leaves the owner holding none.
             EXPECT_EQ(owner.release(), 7);
         },
         {}},
        {"moved: closed by the new owner only",
         [] {
             Number first(7);
             Number second(std::move(first));
             EXPECT_FALSE(first);
             EXPECT_EQ(second.get(), 7);
         },
         {7}},
        {"move-assigned over a handle",
         [] {
             Number first(7);
             Number second(8);
             // The inner check shows 8 is closed before 7 is taken over; 7 is closed later when
             // second ends, while first now holds none.
             second = std::move(first);
             EXPECT_EQ(gClosed, std::vector<int>{8});
         },
         {8, 7}},
        {"moved onto itself",
         [] {
             Number owner(7);
             Number& same = owner;
             // Moving onto itself must neither close 7 early nor leave it as none, so exactly one
             // close happens at the end.
             owner = std::move(same);
             EXPECT_EQ(owner.get(), 7);
         },
         {7}},
        {"put closes the old one, the written one later",
         [] {
             Number owner(7);
             *owner.put() = 9;
             // put closes the held 7 before exposing the slot; the 9 written through it is owned
             // and closed when the owner ends.
             EXPECT_EQ(gClosed, std::vector<int>{7});
         },
         {7, 9}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // gClosed is shared by every case, so it is emptied before each one.
        gClosed.clear();
        c.steps();
        EXPECT_EQ(gClosed, c.closed);
    }
}

TEST(UniqueHandleTest, TellsAHandleFromNone) {
    EXPECT_FALSE(Number());
    EXPECT_FALSE(Number(-1));
    EXPECT_TRUE(Number(0));  // 0 is a handle for this kind; only -1 is none
    // The temporary Number(0) above closed 0 into the log; clearing it keeps that entry out of
    // later tests.
    gClosed.clear();
}

// Real handles of each kind: alive while owned, gone once the owner ends.
template <typename Owner, typename Alive>
void ExpectReleasedWithItsOwner(const char* kind, typename Owner::Handle handle, Alive alive) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(alive(handle)) << "not made";
    { const Owner owner(handle); }
    // The probe that said the handle was alive before the owner existed must now say it is gone.
    EXPECT_FALSE(alive(handle));
}

TEST(UniqueHandleTest, ReleasesEachKindOfHandle) {
    ExpectReleasedWithItsOwner<plinth::UniqueKernelHandle>("event", CreateEventW(nullptr, TRUE, FALSE, nullptr),
                                                           [](HANDLE handle) {
                                                               DWORD flags = 0;
                                                               // GetHandleInformation fails on a handle that has
                                                               // been closed.
                                                               return GetHandleInformation(handle, &flags) != FALSE;
                                                           });
    ExpectReleasedWithItsOwner<plinth::UniqueBitmap>("bitmap", CreateBitmap(4, 4, 1, 32, nullptr), [](HBITMAP bitmap) {
        return GetObjectType(bitmap) == OBJ_BITMAP;
    });
    ExpectReleasedWithItsOwner<plinth::UniqueMemoryDc>("memory DC", CreateCompatibleDC(nullptr),
                                                       [](HDC dc) { return GetObjectType(dc) == OBJ_MEMDC; });
    // The screen DC is borrowed only to make the palette and is given back with ReleaseDC, not
    // through an owner.
    HDC screen = GetDC(nullptr);
    ExpectReleasedWithItsOwner<plinth::UniquePalette>(
        "palette", CreateHalftonePalette(screen), [](HPALETTE palette) { return GetObjectType(palette) == OBJ_PAL; });
    ReleaseDC(nullptr, screen);
    // GlobalSize answers 0 for a memory handle that has been freed.
    ExpectReleasedWithItsOwner<plinth::UniqueGlobal>("global memory", GlobalAlloc(GMEM_MOVEABLE, 64),
                                                     [](HGLOBAL memory) { return GlobalSize(memory) != 0; });
}

TEST(UniqueHandleTest, FileIsClosedWithItsOwner) {
    const testsupport::TempFolder folder;
    const std::wstring path = folder / std::wstring(L"held.txt");
    std::ofstream(path.c_str()) << "held";
    // A failed open is INVALID_HANDLE_VALUE, which counts as no file.
    const plinth::UniqueFile missing(CreateFileW((folder / std::wstring(L"missing.txt")).c_str(), GENERIC_READ, 0,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(missing);
    {
        // Opened without sharing, the file cannot be deleted while it is open.
        const plinth::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        // The open handle without sharing blocks deletion; the delete after the block succeeds
        // only if the owner really closed it.
        EXPECT_FALSE(DeleteFileW(path.c_str()));
    }
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

// Counts references as a COM object does.
struct FakeInterface {
    // Starts at one reference, as an object handed to its first owner; reaching 0 means Release
    // ran exactly once despite two owners.
    int references = 1;
    ULONG Release() { return static_cast<ULONG>(--references); }
};

TEST(UniqueHandleTest, ComReferenceIsReleasedOnce) {
    FakeInterface object;
    {
        plinth::UniqueCom<FakeInterface> first(&object);
        const plinth::UniqueCom<FakeInterface> second(std::move(first));
    }
    EXPECT_EQ(object.references, 0);
}

TEST(SelectionGuardTest, PutsBackWhatTheContextHadSelected) {
    const plinth::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    const plinth::UniqueBitmap bitmap(CreateBitmap(4, 4, 1, 32, nullptr));
    ASSERT_TRUE(bitmap);
    const HGDIOBJ original = GetCurrentObject(dc.get(), OBJ_BITMAP);
    // A new memory DC starts with its own default bitmap, so the later comparison with original
    // tells a restore from no change.
    ASSERT_NE(original, bitmap.get());
    {
        const plinth::ObjectSelection selection(dc.get(), bitmap.get());
        EXPECT_TRUE(selection);
        EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), bitmap.get());
    }
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), original);
    {
        // Nothing selected, nothing to put back.
        const plinth::ObjectSelection failed(dc.get(), nullptr);
        // Selecting null fails and tests false; its end must leave the DC's bitmap untouched.
        EXPECT_FALSE(failed);
    }
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), original);
}

TEST(SelectionGuardTest, PutsBackThePaletteTheContextHad) {
    const plinth::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    const plinth::UniquePalette palette(CreateHalftonePalette(dc.get()));
    ASSERT_TRUE(palette);
    const HGDIOBJ original = GetCurrentObject(dc.get(), OBJ_PAL);
    ASSERT_NE(original, palette.get());
    {
        const plinth::PaletteSelection selection(dc.get(), palette.get());
        EXPECT_TRUE(selection);
        EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_PAL), palette.get());
    }
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_PAL), original);
}

}  // namespace
