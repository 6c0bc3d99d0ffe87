// WebProfile: where the web view keeps the configured account's browsing profile between runs.
#include "WebProfile.h"

#include "DataProtection.h"
#include "FilePlaces.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

namespace tarvik::cc {

namespace {

const char *const AccountFileName = "account";

QString accountOf(const DataProtection &protection, const QString &profileFolder)
{
    QFile file(profileFolder + QLatin1Char('/') + QLatin1String(AccountFileName));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray stored = file.read(64 * 1024);
    try {
        return QString::fromStdString(protection.Unprotect(stored.toStdString()));
    } catch (const std::exception &) {
        return QString();
    }
}

} // namespace

WebProfileStore::WebProfileStore(QString folder)
    : m_folder(std::move(folder))
{
}

WebProfileStore WebProfileStore::ForCurrentUser()
{
    const QString key = QString::fromStdString(DataProtection::DefaultKeyFilePath());
    return WebProfileStore(QFileInfo(key).absolutePath() + QStringLiteral("/web"));
}

QString WebProfileStore::FolderFor(const QString &account) const
{
    const DataProtection protection = DataProtection::ForCurrentUser();
    QDir store(m_folder);
    QString kept;
    if (store.exists()) {
        // Only the folders this store made (plain names, no links) are looked at or removed.
        const QFileInfoList entries = store.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo &entry : entries) {
            if (kept.isNull() && !account.isEmpty() && accountOf(protection, entry.absoluteFilePath()) == account)
                kept = entry.absoluteFilePath();
            else
                QDir(entry.absoluteFilePath()).removeRecursively();
        }
    }
    if (account.isEmpty())
        return QString();
    if (!MakePrivateFolder(m_folder.toStdString() + '/'))
        return QString();
    // The store and the profile folders are the owner's alone, whatever the umask.
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!kept.isNull())
        return kept;

    const QString name = QString::number(QRandomGenerator::system()->generate64(), 16);
    const QString folder = m_folder + QLatin1Char('/') + name;
    if (!MakePrivateFolder(folder.toStdString() + '/'))
        return QString();
    std::string sealed;
    try {
        sealed = protection.Protect(account.toStdString());
    } catch (const std::exception &) {
        QDir(folder).removeRecursively();
        return QString();
    }
    QSaveFile file(folder + QLatin1Char('/') + QLatin1String(AccountFileName));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(sealed.data(), qint64(sealed.size())) != qint64(sealed.size()) || !file.commit()) {
        QDir(folder).removeRecursively();
        return QString();
    }
    return folder;
}

} // namespace tarvik::cc
