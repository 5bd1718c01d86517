#pragma once
// A dialog window: a borderless top-level window whose events arrive at WindowProc as
// Windows messages. The default handling (Dialog::WindowProc) is what the dialog
// framework does with a message the window does not handle itself.
//
// Events and what they become:
//   creation                       WM_CREATE (a result of -1 refuses the window)
//   every change of position       WM_MOVE, lParam = MakePointParam(left, top)
//   left mouse button pressed      WM_LBUTTONDOWN, lParam = point in the window
//   key pressed                    PreTranslateMessage(WM_KEYDOWN, VK_...) first
//   close request of the desktop   WM_CLOSE to the window itself (its key, window menu
//                                  or taskbar entry), by default the cancel command
//   click of a picture button      WM_COMMAND, wParam = the button's id
// Default handling: WM_CLOSE and WM_COMMAND IDCANCEL call OnCancel, WM_COMMAND IDOK
// calls OnOK, WM_NCLBUTTONDOWN with HTCAPTION starts moving the window while the left
// button is still held.
#include "platform/Messages.h"
#include "platform/ui/UiMessages.h"

#include <memory>
#include <string>

namespace platform::ui {

struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class Picture;

class Dialog : public Window {
public:
    Dialog();
    ~Dialog() override;

    // Creates the window, hidden. With an owner the window is an owned pop-up that
    // stays above it and has no taskbar entry. Sends WM_CREATE, then runs
    // OnInitDialog. False when creation was refused.
    bool Create(Dialog* owner);
    // Creates the window without owner, runs OnInitDialog, centres the window when
    // OnInitDialog left its top-left corner where it was, shows it and runs the
    // message loop until EndDialog or PostQuitMessage; then destroys the window.
    int DoModal();
    void EndDialog(int result);
    void DestroyWindow();
    bool IsCreated() const;
    Dialog* GetOwner() const { return m_owner; }

    void ShowWindow(bool show);
    void Minimize();
    // Position and size in screen pixels. Sizes below 1 x 1 become 1 x 1 (a window
    // has at least one pixel), with nothing of it visible.
    void MoveWindow(int x, int y, int width, int height);
    ScreenRect GetWindowRect() const;
    void CenterWindow();
    void SetTitle(const std::wstring& title);
    // The window's icon from the picture resource id (PNG compiled into the program).
    void SetIconResource(int resourceId);
    // Gives the keyboard focus to the window itself, away from its controls.
    void SetFocusToSelf();

    // Shows the picture with its per-pixel alpha as the window's whole look and shape
    // (UpdateLayeredWindow): fully transparent pixels are see-through and let clicks
    // through; without a compositor the shape is cut from the alpha.
    void UpdateLayeredWindow(const Picture& picture);
    // The window's own background is see-through, as a colour-keyed dialog painted
    // in its key colour: only its controls show and take clicks.
    void SetKeyColourTransparent();

    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // Called by the layer for each key press and each posted system command before it
    // is dispatched; true swallows it.
    virtual bool PreTranslateMessage(const MSG& msg);

    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() {}
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    struct Native; // the window layer's side

    Native* NativeWindow() const { return m_native.get(); }

private:
    bool CreateNative(Dialog* owner);
    // The system's half of WM_NCLBUTTONDOWN on the caption.
    void MoveWhileButtonHeld();

    std::unique_ptr<Native> m_native;
    Dialog* m_owner = nullptr;
    bool m_modal = false;
};

} // namespace platform::ui
