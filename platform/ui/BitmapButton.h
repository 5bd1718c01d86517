#pragma once
// A push button drawn only with pictures (CBitmapButton): normal, pressed and focused
// pictures from the picture resources compiled into the program, drawn at the button's
// top-left corner at their own size. A click sends WM_COMMAND with the button's id to
// the dialog that holds it.
#include <memory>

namespace platform::ui {

class Dialog;

class BitmapButton {
public:
    BitmapButton();
    ~BitmapButton();
    BitmapButton(const BitmapButton&) = delete;
    BitmapButton& operator=(const BitmapButton&) = delete;

    // Creates the button in parent, hidden, above every other control of it.
    bool Create(Dialog& parent, int id);
    // Resource ids; 0 for none (the normal picture stands in).
    bool LoadBitmaps(int normalId, int pressedId, int focusedId, int disabledId);
    void MoveWindow(int x, int y, int width, int height);
    void ShowWindow(bool show);
    bool IsVisible() const;

    // Whether the mouse pointer is over the button now (the window under the cursor).
    bool IsUnderCursor() const;
    bool HasFocus() const;
    void SetFocus();

    int Id() const { return m_id; }

    struct Native;

private:
    std::unique_ptr<Native> m_native;
    int m_id = 0;
};

} // namespace platform::ui
