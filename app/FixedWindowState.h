#pragma once

class QWidget;

// Keeps a fixed-size top-level window out of the maximised and full-screen
// states under Wayland. Call it once the native window exists.
//
// Where the compositor draws no title bars (weston, GNOME), Qt draws its
// own, and that one offers a maximise button whatever the window's flags and
// size limits. A compositor that maximises the window then (weston does)
// demands its new size, which a window of fixed size never takes, and ends
// the program's connection with a protocol error. The request cannot be
// taken back once sent, so the window is taken off the screen and put back,
// as a new surface in its normal state, before the compositor's answer must
// be obeyed. Elsewhere the window manager honours the fixed size itself.
void KeepOutOfMaximised(QWidget& window);
