// clickEnabled: clicking a named button or action only where it is there and enabled.
#include "ClickEnabled.h"

#include <QAbstractButton>
#include <QAction>
#include <QtDebug>

namespace testsupport {

bool clickEnabled(const QObject *root, const QString &name)
{
    const char *form = root->metaObject()->className();
    if (auto *button = root->findChild<QAbstractButton *>(name)) {
        if (!button->isEnabled()) {
            qWarning("%s: the button %s is disabled", form, qPrintable(name));
            return false;
        }
        button->click();
        return true;
    }
    if (auto *action = root->findChild<QAction *>(name)) {
        if (!action->isEnabled()) {
            qWarning("%s: the action %s is disabled", form, qPrintable(name));
            return false;
        }
        action->trigger();
        return true;
    }
    qWarning("%s has no button or action named %s", form, qPrintable(name));
    return false;
}

bool clickEnabled(const QObject *root, const char *name)
{
    return clickEnabled(root, QString::fromLatin1(name));
}

} // namespace testsupport
