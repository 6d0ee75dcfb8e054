#pragma once
#include <QPushButton>

// A push button that Enter presses as Space does while it has the focus.
//
// QPushButton leaves Enter to a dialog's default button, and the window is
// not a dialog: without this, Enter on the focused Start (which has the focus
// when the window opens) would do nothing.
class Button : public QPushButton {
    Q_OBJECT

public:
    explicit Button(const QString& text, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
