#pragma once
// Start of the window half of the layer: the toolkit, and the message-box presenter
// that shows modal dialogs on the UI thread.
namespace platform::ui {

// Initialises the window system for this (the UI) thread. False when no display can
// be opened; windows cannot be created then.
bool InitWindowing(int& argc, char**& argv);
bool WindowingAvailable();

// Message boxes become modal dialogs on the UI thread; from another thread the box is
// shown on the UI thread while the caller waits for the answer. The non-interactive
// setting VARNOQ_MESSAGEBOX still answers first.
void InstallMessageBoxPresenter();

} // namespace platform::ui
