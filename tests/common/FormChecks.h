// Checks of a form as a user meets it: its named controls, showing it, centring, captions that
// fit, the Tab order, accessible names and the text a control shows.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

namespace testsupport {

// The form's control of that name and type. A missing one ends the test program at once, as
// every check after it would only crash.
template<class T>
T *requireChild(const QObject *form, const char *name)
{
    T *widget = form->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("%s has no %s named %s", form->metaObject()->className(), T::staticMetaObject.className(), name);
    return widget;
}

// Shows the window and waits until it is on screen (showActive: and has the keyboard).
bool showExposed(QWidget *window);
bool showActive(QWidget *window);

// Empty while the window's frame is centred on its screen's available area to two pixels;
// otherwise how far off it is.
QString offCentre(const QWidget *window);

// Empty while the label shows its text whole (a wrapping label at its width); otherwise what it
// needs and what it has.
QString clipping(const QLabel *label);

// Empty unless the label has a control (buddy) and ends where that control begins or beyond;
// then the label's name. For captions that stand left of their control.
QString reachesIntoBuddy(const QLabel *label);

// For a _data function: the columns "from" and "to", and a row for each control of the Tab
// cycle, named after it, leading to the next one (from the last back to the first).
void addTabCycleRows(const QStringList &cycle);

// Puts the focus on the form's control named from and presses Tab: the name of the control
// that has the focus then, or a note in angle brackets where from did not take the focus.
QString tabFrom(QWidget *form, const QString &from);

// Puts the focus on start and presses Alt+key on the form: the widget that has the focus then.
QWidget *focusAfterAlt(QWidget *form, QWidget *start, int key);

// The name assistive tools announce for the control ("<not accessible>" without an interface).
QString accessibleName(QWidget *control);

// Walks the Tab cycle of window (shown and active) from its first control and checks every
// control on screen (buttons, edits, lists, drop-down lists, spin boxes): one line for each that
// Tab never reaches, for each that assistive tools would announce without a name, and for each
// with a caption (a label whose buddy it is) that they would announce by another name than the
// caption's, its colon aside (a drop-down list by its choice); empty when every control passes.
QStringList keyboardAndNameFaults(QWidget *window);

// What a control shows: a drop-down list's current choice, a group's title, a memo's text,
// anything else's "text" property.
QString shownText(const QWidget *widget);

} // namespace testsupport
