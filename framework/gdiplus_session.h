#pragma once
// InitGDIPlus: one GDI+ session, open for the owner's lifetime.
#include <windows.h>

namespace plinth::misc {

// Keeps a GDI+ session open for the object's lifetime. Whether the start
// succeeded is deliberately not examined: the program runs on without images.
class InitGDIPlus {
public:
    InitGDIPlus();
    InitGDIPlus(const InitGDIPlus&) = delete;
    InitGDIPlus& operator=(const InitGDIPlus&) = delete;
    virtual ~InitGDIPlus();

    // False when GdiplusStartup refused; images then fail to open.
    bool Started() const { return token_ != 0; }

private:
    ULONG_PTR token_ = 0;
};

}  // namespace plinth::misc
