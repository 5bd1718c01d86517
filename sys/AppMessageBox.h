#pragma once
// Application message boxes: the caption is the application's title, the executable's
// file name without its extension.
#include <string>
#include <vector>

void AppMessageBoxOk(const std::wstring& text);
// True when the user answered Yes. defaultNo makes No the default button.
bool AppMessageBoxYesNo(const std::wstring& text, bool defaultNo);

// For its lifetime on the calling thread, the texts of OK boxes are kept in boxes instead
// of shown, for the caller to show in an order of its own (files fetched together are
// told in the order of their list, whichever failed first).
class BoxesKeptForLater {
public:
    explicit BoxesKeptForLater(std::vector<std::wstring>& boxes);
    ~BoxesKeptForLater();
    BoxesKeptForLater(const BoxesKeptForLater&) = delete;
    BoxesKeptForLater& operator=(const BoxesKeptForLater&) = delete;

private:
    std::vector<std::wstring>* m_before;
};
