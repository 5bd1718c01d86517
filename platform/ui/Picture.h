#pragma once
// A picture loaded from a file in any format the system reads (PNG with alpha above
// all), as GDI+ loads an image. A picture that could not be read has size 0 x 0.
#include <memory>
#include <string>

namespace platform::ui {

class Picture {
public:
    Picture();
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // path in Windows form. False (and size 0 x 0) when the file is missing or not a
    // picture.
    bool Load(const std::wstring& path);
    int Width() const;
    int Height() const;

    struct Native;
    Native* NativePicture() const { return m_native.get(); }

private:
    std::unique_ptr<Native> m_native;
};

} // namespace platform::ui
