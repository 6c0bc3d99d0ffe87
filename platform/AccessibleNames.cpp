// AccessibleNames: a drop-down list announced by its name, its choice as its value.
#include "AccessibleNames.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace tarvik {

namespace {

// What Qt's own interface for a drop-down list offers (its list and an editable one's edit as
// children, opening the list as an action), with the name it was given; without one, its choice,
// as Qt has it. Made for every drop-down list, whenever its name comes: the interface is made
// and kept at the list's first event, often before its name is set.
class NamedDropDownList : public QAccessibleWidget {
public:
    explicit NamedDropDownList(QComboBox *list)
        : QAccessibleWidget(list, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return list()->accessibleName().isEmpty() ? choice() : list()->accessibleName();
        if (kind == QAccessible::Value)
            return choice();
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return list()->lineEdit() ? 2 : 1; }
    QAccessibleInterface *child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(list()->view());
        if (index == 1 && list()->lineEdit())
            return QAccessible::queryAccessibleInterface(list()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        if (child->object() == list()->view())
            return 0;
        return list()->lineEdit() && child->object() == list()->lineEdit() ? 1 : -1;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            list()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox *list() const { return static_cast<QComboBox *>(object()); }
    QString choice() const { return list()->lineEdit() ? list()->lineEdit()->text() : list()->currentText(); }
};

QAccessibleInterface *namedDropDownList(const QString &, QObject *object)
{
    auto *list = qobject_cast<QComboBox *>(object);
    return list ? new NamedDropDownList(list) : nullptr;
}

} // namespace

void NameDropDownListsByAccessibleName()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(namedDropDownList);
}

} // namespace tarvik
