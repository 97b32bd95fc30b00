// A window's controls as a test finds them: by their names, which every control has (the window's design names).
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <gtest/gtest.h>

// The control of `window` called `name`; a missing one fails the test and gives nullptr.
template <class Control> Control* controlOf(const QObject& window, const char* name)
{
    auto* control = window.findChild<Control*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << "no control " << name;
    return control;
}

// Runs what a timer's tick runs, without waiting for it.
inline void tick(QTimer* timer)
{
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}
