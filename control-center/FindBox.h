// FindBox: the web view's modeless find-in-page box over QWebEnginePage::findText.
#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWebEnginePage;

namespace tarvik::cc {

// A small modeless box: "Find what" with Find Next (Enter), Find Previous, Match case and Close.
// It searches the page it was given; closing it only hides it and clears the highlight, so the
// web view keeps one box and shows it again on the next Find.
class FindBox : public QDialog {
    Q_OBJECT
public:
    explicit FindBox(QWebEnginePage *page, QWidget *parent = nullptr);

    // Shows the box, brings it to the front and selects the search text for typing over.
    void popUp();

    QLineEdit *findEdit;
    QPushButton *nextButton;
    QPushButton *previousButton;
    QCheckBox *matchCaseBox;
    QPushButton *closeButton;
    QLabel *resultLabel; // "Not found", or which match of how many is selected

public Q_SLOTS:
    void findNext();
    void findPrevious();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void find(bool backward);

    QPointer<QWebEnginePage> m_page;
};

} // namespace tarvik::cc
