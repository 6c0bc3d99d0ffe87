// PasswordEdit: password edits that show "*" for each character.
#include "PasswordEdit.h"

#include <QLineEdit>
#include <QProxyStyle>

namespace tarvik {

namespace {

class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void UseStarPassword(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // Parented to the edit's window, created after the edit: it outlives the edit that uses it.
    auto *style = new StarPasswordStyle;
    style->setParent(edit->window());
    edit->setStyle(style);
}

} // namespace tarvik
