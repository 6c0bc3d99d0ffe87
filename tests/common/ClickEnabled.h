// clickEnabled: a click on a form's button or action by name that fails the test, rather than
// crash or do nothing, where the control is missing or disabled.
#pragma once

#include <QString>

class QObject;

namespace testsupport {

// Clicks the button (QAbstractButton) named name under root, or else triggers the action
// (QAction) of that name, as a user would: only where it is there and enabled. Otherwise it
// clicks nothing, says in the test's log which control and why, and returns false. Use it as
// QVERIFY(clickEnabled(&form, "expandbtn")): a test then fails at the missing or disabled control
// instead of crashing on a null pointer, or going on as if a disabled button had been clicked.
[[nodiscard]] bool clickEnabled(const QObject *root, const QString &name);
[[nodiscard]] bool clickEnabled(const QObject *root, const char *name);

} // namespace testsupport
