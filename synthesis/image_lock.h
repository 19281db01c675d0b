#pragma once
// A picture held locked for as long as one object lives, unlocked however
// the code using its pixels ends.
#include "imaging/image_services.h"

namespace synthesis {

class ImageLock {
public:
    ImageLock(imaging::Image& image, imaging::LockMode mode) : image_(image) { status_ = image_.Lock(mode, &view_); }
    ~ImageLock() {
        if (status_ == imaging::Status::Ok) image_.Unlock();
    }
    ImageLock(const ImageLock&) = delete;
    ImageLock& operator=(const ImageLock&) = delete;

    bool Locked() const { return status_ == imaging::Status::Ok && view_.data != nullptr; }
    const imaging::PixelView& View() const { return view_; }

private:
    imaging::Image& image_;
    imaging::PixelView view_{};
    imaging::Status status_;
};

}  // namespace synthesis
