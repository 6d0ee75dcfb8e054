#pragma once
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "LogBox.h"

// The log box at its place in the window's size, shown, active and focused:
// the base of the box's tests and of its editor's.
class ShownLogBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.resize(377, 153);
        log.show();
        // Asked of the platform, not only of Qt: on an X server without a
        // window manager nobody else gives a new window the focus.
        log.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&log));
        log.setFocus();
    }

    // The action of menu whose text starts with label; nullptr when none does.
    static QAction* MenuAction(QMenu& menu, const QString& label)
    {
        for (QAction* action : menu.actions()) {
            if (action->text().startsWith(label))
                return action;
        }
        return nullptr;
    }

    LogBox log;
};
