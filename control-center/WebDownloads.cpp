// WebDownloads: the web view's downloads: where to save each, its progress, cancel, the outcome.
#include "WebDownloads.h"
#include "ui_WebDownloads.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QWebEngineDownloadRequest>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvik::cc {

namespace {

// A name beside finalPath that no file has yet, for the download while it runs.
QString partPathFor(const QString &finalPath)
{
    QString candidate = finalPath + QStringLiteral(".part");
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = finalPath + QStringLiteral(".%1.part").arg(n);
    return candidate;
}

QString sizeText(qint64 bytes)
{
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

DownloadsWindow::DownloadsWindow(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DownloadsWindow)
{
    ui->setupUi(this);
    setModal(false);
    downloadList = ui->downloadList;
    cancelButton = ui->cancelButton;
    closeButton = ui->closeButton;
    downloadList->header()->resizeSection(0, 200);
    cancelButton->setEnabled(false);

    connect(cancelButton, &QPushButton::clicked, this, &DownloadsWindow::cancelSelected);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(downloadList, &QTreeWidget::currentItemChanged, this, &DownloadsWindow::updateCancelButton);
}

DownloadsWindow::~DownloadsWindow()
{
    // Quietly: nothing is shown or said any more.
    for (Entry *e : std::as_const(m_entries)) {
        if (!e->ended) {
            e->ended = true;
            if (e->request)
                e->request->cancel();
            QFile::remove(e->partPath);
        }
    }
    qDeleteAll(m_entries);
    delete ui;
}

void DownloadsWindow::start(QWebEngineDownloadRequest *download)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    QString name = QFileInfo(download->downloadFileName()).fileName();
    if (name.isEmpty())
        name = download->suggestedFileName();

    QFileDialog dialog(parentWidget(), tr("Save As"));
    dialog.setObjectName(QStringLiteral("saveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(folder.isEmpty() ? QDir::homePath() : folder);
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        download->cancel();
        return;
    }

    auto *entry = new Entry;
    entry->request = download;
    entry->finalPath = dialog.selectedFiles().constFirst();
    entry->partPath = partPathFor(entry->finalPath);
    entry->row = new QTreeWidgetItem(downloadList, {QFileInfo(entry->finalPath).fileName(), tr("Starting")});
    entry->row->setToolTip(0, entry->finalPath);
    entry->clock.start();
    m_entries.append(entry);

    const QFileInfo part(entry->partPath);
    download->setDownloadDirectory(part.absolutePath());
    download->setDownloadFileName(part.fileName());
    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this, [this, entry] { showProgress(entry); });
    connect(download, &QWebEngineDownloadRequest::totalBytesChanged, this, [this, entry] { showProgress(entry); });
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, entry] { finish(entry); });
    // An interrupted download the engine could resume is not "finished": it ends here too.
    connect(download, &QWebEngineDownloadRequest::stateChanged, this, [this, entry] { finish(entry); });
    download->accept();

    downloadList->setCurrentItem(entry->row);
    updateCancelButton();
    show();
    raise();
}

int DownloadsWindow::runningCount() const
{
    int n = 0;
    for (const Entry *e : m_entries)
        n += e->ended ? 0 : 1;
    return n;
}

void DownloadsWindow::cancelAll()
{
    for (Entry *e : std::as_const(m_entries)) {
        if (!e->ended) {
            if (e->request)
                e->request->cancel();
            end(e, false, tr("Cancelled"), QString());
        }
    }
}

void DownloadsWindow::showProgress(Entry *entry)
{
    if (entry->ended || !entry->request)
        return;
    const qint64 received = entry->request->receivedBytes();
    const qint64 total = entry->request->totalBytes();
    const qint64 ms = qMax<qint64>(1, entry->clock.elapsed());
    const QString rate = tr("%1/s").arg(sizeText(received * 1000 / ms));
    entry->row->setText(1, total > 0 ? tr("%1 of %2, %3").arg(sizeText(received), sizeText(total), rate)
                                     : tr("%1, %2").arg(sizeText(received), rate));
}

void DownloadsWindow::finish(Entry *entry)
{
    QWebEngineDownloadRequest *request = entry->request;
    if (!request || (!request->isFinished() && request->state() != QWebEngineDownloadRequest::DownloadInterrupted))
        return;
    if (entry->ended) {
        // Ended here first (cancelled): the engine may have written on until now.
        if (!entry->ok && !entry->keepPart)
            QFile::remove(entry->partPath);
        return;
    }
    switch (request->state()) {
    case QWebEngineDownloadRequest::DownloadCompleted: {
        // Whole: now it may take the chosen name, replacing a file the user chose to replace.
        const QByteArray from = QFile::encodeName(entry->partPath);
        const QByteArray to = QFile::encodeName(entry->finalPath);
        if (std::rename(from.constData(), to.constData()) != 0) {
            // The data is all there: it stays under its temporary name, and the user learns
            // where and why (a file of another user at the chosen name in a shared folder, a
            // folder of that name...), to move it by hand.
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            const QString finalName = QFileInfo(entry->finalPath).fileName();
            const QString partName = QFileInfo(entry->partPath).fileName();
            entry->keepPart = true;
            end(entry, false, tr("Saved as %1: could not rename it to %2: %3").arg(partName, finalName, why),
                tr("the data is kept in %1: it could not be renamed to %2: %3").arg(entry->partPath, finalName, why));
            entry->row->setToolTip(0, entry->partPath);
        } else {
            end(entry, true, tr("Finished, %1").arg(sizeText(request->receivedBytes())), QString());
        }
        break;
    }
    case QWebEngineDownloadRequest::DownloadInterrupted: {
        const QString reason = request->interruptReasonString();
        // No resuming later: the partial file goes.
        entry->ended = true;
        request->cancel();
        entry->ended = false;
        end(entry, false, tr("Failed: %1").arg(reason), reason);
        break;
    }
    default:
        end(entry, false, tr("Cancelled"), QString());
        break;
    }
}

void DownloadsWindow::end(Entry *entry, bool ok, const QString &state, const QString &reason)
{
    if (entry->ended)
        return;
    entry->ended = true;
    entry->ok = ok;
    if (!ok && !entry->keepPart)
        QFile::remove(entry->partPath);
    entry->row->setText(1, state);
    entry->row->setToolTip(1, state);
    updateCancelButton();
    if (ok || !reason.isEmpty()) {
        // Finished or failed: the user is told. A cancel was the user's own doing.
        show();
        raise();
    }
    emit downloadEnded(entry->finalPath, ok, ok ? QString() : (reason.isEmpty() ? state : reason));
}

void DownloadsWindow::cancelSelected()
{
    Entry *entry = entryOf(downloadList->currentItem());
    if (!entry || entry->ended)
        return;
    if (entry->request)
        entry->request->cancel();
    end(entry, false, tr("Cancelled"), QString());
}

void DownloadsWindow::updateCancelButton()
{
    const Entry *entry = entryOf(downloadList->currentItem());
    cancelButton->setEnabled(entry && !entry->ended);
}

DownloadsWindow::Entry *DownloadsWindow::entryOf(QTreeWidgetItem *row) const
{
    for (Entry *e : m_entries) {
        if (e->row == row)
            return e;
    }
    return nullptr;
}

} // namespace tarvik::cc
