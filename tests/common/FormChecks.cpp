// Checks of a form as a user meets it.
#include "FormChecks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTextEdit>

namespace testsupport {

bool showExposed(QWidget *window)
{
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

bool showActive(QWidget *window)
{
    if (!showExposed(window))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

QString offCentre(const QWidget *window)
{
    const QPoint off = window->frameGeometry().center() - window->screen()->availableGeometry().center();
    if (off.manhattanLength() <= 2)
        return QString();
    return QStringLiteral("off centre by %1, %2").arg(off.x()).arg(off.y());
}

QString clipping(const QLabel *label)
{
    const QSize needed = label->wordWrap() ? QSize(label->width(), label->heightForWidth(label->width()))
                                           : label->sizeHint();
    if (needed.width() <= label->width() && needed.height() <= label->height())
        return QString();
    return QStringLiteral("%1 needs %2 x %3, has %4 x %5 (font %6)")
        .arg(label->objectName())
        .arg(needed.width())
        .arg(needed.height())
        .arg(label->width())
        .arg(label->height())
        .arg(QFontInfo(label->font()).family());
}

QString reachesIntoBuddy(const QLabel *label)
{
    const QWidget *buddy = label->buddy();
    if (!buddy || label->geometry().right() < buddy->geometry().left())
        return QString();
    return label->objectName() + QStringLiteral(" reaches into ") + buddy->objectName();
}

void addTabCycleRows(const QStringList &cycle)
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    for (int i = 0; i < cycle.size(); ++i)
        QTest::newRow(qPrintable(cycle[i])) << cycle[i] << cycle[(i + 1) % cycle.size()];
}

QString tabFrom(QWidget *form, const QString &from)
{
    requireChild<QWidget>(form, from.toLatin1().constData())->setFocus(Qt::OtherFocusReason);
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->objectName() != from)
        return QStringLiteral("<%1 did not take the focus>").arg(from);
    QTest::keyClick(focus, Qt::Key_Tab);
    focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("<no focus>");
}

QWidget *focusAfterAlt(QWidget *form, QWidget *start, int key)
{
    start->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(form, Qt::Key(key), Qt::AltModifier);
    return QApplication::focusWidget();
}

QString accessibleName(QWidget *control)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
    return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<not accessible>");
}

namespace {

bool isControl(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget)
           || qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget)
           || qobject_cast<const QAbstractItemView *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)
           || qobject_cast<const QTextEdit *>(widget);
}

// The control a widget belongs to: itself, or the control it is a part of (a spin box's edit).
QWidget *controlOf(QWidget *widget, QWidget *window)
{
    QWidget *control = nullptr;
    for (QWidget *w = widget; w && w != window; w = w->parentWidget()) {
        if (isControl(w))
            control = w;
    }
    return control;
}

// A caption as a name: "Find what:" and "Find what" say the same.
QString withoutColon(const QString &text)
{
    QString out = text.trimmed();
    if (out.endsWith(QLatin1Char(':')))
        out.chop(1);
    return out.trimmed();
}

} // namespace

QStringList keyboardAndNameFaults(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->isVisibleTo(window) && widget->isEnabled() && controlOf(widget, window) == widget)
            controls << widget;
    }
    QSet<QWidget *> reached;
    if (!controls.isEmpty()) {
        controls.first()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 2 * controls.size() + 2; ++i) {
            if (QWidget *focus = QApplication::focusWidget())
                reached.insert(controlOf(focus, window));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        }
    }
    // A control with a caption (a label whose buddy it is) is announced by that caption (its
    // colon aside).
    QHash<QWidget *, QString> captions;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->buddy())
            captions.insert(label->buddy(), QString(label->text()).remove(QRegularExpression(QStringLiteral("&(?!&)"))));
    }
    QStringList faults;
    for (QWidget *control : controls) {
        const QString name = control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                                             : control->objectName();
        if (!reached.contains(control))
            faults << name + QStringLiteral(": not reached with Tab");
        const QString announced = accessibleName(control);
        if (announced.trimmed().isEmpty())
            faults << name + QStringLiteral(": no accessible name");
        else if (captions.contains(control) && withoutColon(announced) != withoutColon(captions.value(control)))
            faults << name + QStringLiteral(": named \"%1\", not by its caption \"%2\"").arg(announced, captions.value(control));
    }
    return faults;
}

QString shownText(const QWidget *widget)
{
    if (auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentText();
    if (auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title();
    if (auto *memo = qobject_cast<const QPlainTextEdit *>(widget))
        return memo->toPlainText();
    return widget->property("text").toString();
}

} // namespace testsupport
