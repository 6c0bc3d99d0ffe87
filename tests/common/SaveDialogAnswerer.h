// SaveDialogAnswerer: answers the save dialog of a web view's download, for the tests that download.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <utility>

namespace testsupport {

// Answers the save dialog of a download with path (or cancels it for an empty path), noting the
// folder and the file name it offered.
class SaveDialogAnswerer : public QObject {
public:
    explicit SaveDialogAnswerer(QString path)
        : m_path(std::move(path))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog == m_last)
                return;
            m_last = dialog;
            offeredFolder = dialog->directory().absolutePath();
            offeredFiles = dialog->selectedFiles();
            ++shown;
            if (m_path.isEmpty()) {
                dialog->reject();
            } else {
                // Typed into the name field, as a user would (the dialog may still be reading
                // its folder, and would select its own suggestion again).
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                name->setText(m_path);
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        m_timer.start(20);
    }
    QString offeredFolder;
    QStringList offeredFiles;
    int shown = 0;

private:
    QString m_path;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

} // namespace testsupport
