/*
 * Turns images into the forms the window layer uses: a PNG resource into a GDI+ bitmap, and a GDI+
 * bitmap into a DIB section. Both functions need GDI+ started, which InitWindowing does, and the
 * caller owns what they return.
 */
#include "platform/win32/ui/NativeTypes.h"

#include "platform/win32/ui/GdiPlus.h"

#include <shlwapi.h>

namespace platform::ui {

std::unique_ptr<Gdiplus::Bitmap> LoadResourceBitmap(int resourceId) {
    if (resourceId <= 0)
        return nullptr;
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(10));
    HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    const DWORD size = found ? ::SizeofResource(module, found) : 0;
    if (!bytes || size == 0)
        return nullptr;
    // The stream holds its own copy of the bytes; its one reference is released below.
    IStream* stream = ::SHCreateMemStream(static_cast<const BYTE*>(bytes), size);
    if (!stream)
        return nullptr;
    // GDI+ reads the stream again while the bitmap lives: the pixels are copied out.
    std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream));
    std::unique_ptr<Gdiplus::Bitmap> copy;
    if (decoded && decoded->GetLastStatus() == Gdiplus::Ok) {
        copy = std::make_unique<Gdiplus::Bitmap>(decoded->GetWidth(), decoded->GetHeight(),
                                                 PixelFormat32bppPARGB);
        Gdiplus::Graphics graphics(copy.get());
        graphics.DrawImage(decoded.get(), 0, 0, decoded->GetWidth(), decoded->GetHeight());
    }
    // The decoded image goes before the stream it may still read from.
    decoded.reset();
    stream->Release();
    if (copy && copy->GetLastStatus() != Gdiplus::Ok)
        copy.reset();
    return copy;
}

HBITMAP PremultipliedBitmap(Gdiplus::Bitmap& bitmap, int& width, int& height) {
    // Both sizes are set even when null is returned, so only a non-null result makes them
    // meaningful.
    width = static_cast<int>(bitmap.GetWidth());
    height = static_cast<int>(bitmap.GetHeight());
    if (width <= 0 || height <= 0)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib || !bits)
        return nullptr;
    // GDI+ writes the pixels straight into the section, premultiplied as
    // UpdateLayeredWindow and AlphaBlend expect.
    Gdiplus::BitmapData data{};
    data.Width = static_cast<UINT>(width);
    data.Height = static_cast<UINT>(height);
    // Rows of 32-bit pixels need no padding: 3 pixels take 12 bytes, already a multiple of four.
    data.Stride = width * 4;
    data.PixelFormat = PixelFormat32bppPARGB;
    data.Scan0 = bits;
    Gdiplus::Rect rect(0, 0, width, height);
    // The user-buffer flag makes GDI+ fill data.Scan0 instead of a buffer of its own, so data must
    // be complete before the call. Asking for PARGB converts other source formats on the way.
    const Gdiplus::Status status =
        bitmap.LockBits(&rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                        PixelFormat32bppPARGB, &data);
    if (status != Gdiplus::Ok) {
        ::DeleteObject(dib);
        return nullptr;
    }
    // A read-only lock writes nothing back; the pixels stay in the section.
    bitmap.UnlockBits(&data);
    return dib;
}

} // namespace platform::ui
