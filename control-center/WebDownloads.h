// WebDownloads: the web view's downloads: where to save each, its progress, cancel, the outcome.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWebEngineDownloadRequest;

namespace tarvik::cc {

namespace Ui {
class DownloadsWindow;
}

// A small modeless window listing the downloads of this run: file, state (bytes, rate, or how it
// ended, with the reason) and a Cancel button for the selected running one.
//
// A download is written under a temporary name beside the chosen file ("<name>.part", made
// unique) and renamed to the chosen name only once it is complete, so a cancelled or failed
// download leaves nothing half-written under the name the user chose. A complete download that
// cannot take that name keeps its temporary file, and its row says where it is and why.
class DownloadsWindow : public QDialog {
    Q_OBJECT
public:
    explicit DownloadsWindow(QWidget *parent = nullptr);
    ~DownloadsWindow() override;

    // Asks where to save the download (a file dialog in the user's download folder with the
    // server's file name) and starts it; a cancelled dialog cancels the download.
    void start(QWebEngineDownloadRequest *download);
    int runningCount() const;
    // Cancels every running download (their temporary files are removed).
    void cancelAll();

    QTreeWidget *downloadList; // one row per download: file name, state
    QPushButton *cancelButton;
    QPushButton *closeButton;

Q_SIGNALS:
    // A download ended: saved at path (ok), or not (cancelled or failed, with the reason).
    void downloadEnded(const QString &path, bool ok, const QString &reason);

private:
    struct Entry {
        QPointer<QWebEngineDownloadRequest> request;
        QString finalPath;
        QString partPath;
        QTreeWidgetItem *row = nullptr;
        QElapsedTimer clock;
        bool ended = false;
        bool ok = false;
        bool keepPart = false; // complete, but it could not take the chosen name
    };

    void showProgress(Entry *entry);
    void finish(Entry *entry);
    void end(Entry *entry, bool ok, const QString &state, const QString &reason);
    void cancelSelected();
    void updateCancelButton();
    Entry *entryOf(QTreeWidgetItem *row) const;

    Ui::DownloadsWindow *ui;
    QList<Entry *> m_entries;
};

} // namespace tarvik::cc
