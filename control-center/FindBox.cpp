// FindBox: the web view's modeless find-in-page box over QWebEnginePage::findText.
#include "FindBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>

namespace tarvik::cc {

FindBox::FindBox(QWebEnginePage *page, QWidget *parent)
    : QDialog(parent)
    , m_page(page)
{
    setObjectName(QStringLiteral("FindBox"));
    setWindowTitle(tr("Find"));
    setModal(false);

    auto *findLabel = new QLabel(tr("Fin&d what:"), this);
    findEdit = new QLineEdit(this);
    findEdit->setObjectName(QStringLiteral("findEdit"));
    findEdit->setAccessibleName(tr("Find what"));
    findLabel->setBuddy(findEdit);

    matchCaseBox = new QCheckBox(tr("Match &case"), this);
    matchCaseBox->setObjectName(QStringLiteral("matchCaseBox"));

    resultLabel = new QLabel(this);
    resultLabel->setObjectName(QStringLiteral("resultLabel"));
    resultLabel->setAccessibleName(tr("Find result"));

    nextButton = new QPushButton(tr("Find &Next"), this);
    nextButton->setObjectName(QStringLiteral("nextButton"));
    nextButton->setDefault(true); // Enter in the text field finds the next match
    previousButton = new QPushButton(tr("Find &Previous"), this);
    previousButton->setObjectName(QStringLiteral("previousButton"));
    previousButton->setAutoDefault(false);
    closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAutoDefault(false);

    auto *fields = new QGridLayout;
    fields->addWidget(findLabel, 0, 0);
    fields->addWidget(findEdit, 0, 1);
    fields->addWidget(matchCaseBox, 1, 1);
    fields->addWidget(resultLabel, 2, 1);
    fields->setColumnStretch(1, 1);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(nextButton);
    buttons->addWidget(previousButton);
    buttons->addWidget(closeButton);
    buttons->addStretch(1);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);

    setTabOrder(findEdit, matchCaseBox);
    setTabOrder(matchCaseBox, nextButton);
    setTabOrder(nextButton, previousButton);
    setTabOrder(previousButton, closeButton);

    connect(nextButton, &QPushButton::clicked, this, &FindBox::findNext);
    connect(previousButton, &QPushButton::clicked, this, &FindBox::findPrevious);
    connect(closeButton, &QPushButton::clicked, this, &FindBox::hide);
    connect(findEdit, &QLineEdit::textChanged, resultLabel, &QLabel::clear);
}

void FindBox::popUp()
{
    show();
    raise();
    activateWindow();
    findEdit->setFocus(Qt::OtherFocusReason);
    findEdit->selectAll();
}

void FindBox::findNext()
{
    find(false);
}

void FindBox::findPrevious()
{
    find(true);
}

void FindBox::find(bool backward)
{
    const QString text = findEdit->text();
    if (!m_page || text.isEmpty())
        return;
    QWebEnginePage::FindFlags flags;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    if (matchCaseBox->isChecked())
        flags |= QWebEnginePage::FindCaseSensitively;
    QPointer<QLabel> label = resultLabel;
    m_page->findText(text, flags, [label](const QWebEngineFindTextResult &result) {
        if (!label)
            return;
        if (result.numberOfMatches() == 0)
            label->setText(tr("Not found"));
        else
            label->setText(tr("%1 of %2").arg(result.activeMatch()).arg(result.numberOfMatches()));
    });
}

void FindBox::hideEvent(QHideEvent *event)
{
    // Leaving the box ends the search: the page drops its highlight.
    if (m_page)
        m_page->findText(QString());
    resultLabel->clear();
    QDialog::hideEvent(event);
}

} // namespace tarvik::cc
