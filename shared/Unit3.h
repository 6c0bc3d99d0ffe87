// Unit3: the settings dialog (TForm3), where the user enters the hosting account.
#pragma once

#include "AccountStore.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace tarvik {

namespace Ui {
class TForm3;
}

// The single, long-lived settings dialog of each program. Shown modelessly; closing it only hides
// it. Every time it becomes visible it loads the account from config.ini into its edits; "Save
// Settings" writes them back once none is empty.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);
    ~TForm3() override;

    // Called by "Lost Key" after the dialog has hidden itself: the program opens its lost key
    // dialog here. Unset, the button only hides the dialog.
    std::function<void()> lostKeyHandler;

public slots:
    void FormShow();
    void Button1Click();
    void Button2Click();
    void Button3Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TForm3> ui;
    // The account as last loaded: a field left as shown saves these very bytes.
    AccountSettings m_loaded;
};

} // namespace tarvik
