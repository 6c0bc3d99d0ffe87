// WebProfile: where the web view keeps the configured account's browsing profile between runs.
#pragma once

#include <QString>

namespace tarvik::cc {

// The web view's profile (cookies, site data, cache) of one account lives in a folder of its own
// under the user's private folder (beside the password key), readable by the owner only. Each
// folder holds a file "account" with the account it belongs to, sealed with the user's key, so
// neither the account nor its password can be read from the folder's name or contents.
class WebProfileStore {
public:
    // The store under folder (created owner-only on first use).
    explicit WebProfileStore(QString folder);
    // The current user's store: "web/" beside the password key.
    static WebProfileStore ForCurrentUser();

    // The folder of account's profile (an opaque text, empty for no account): the one kept from
    // an earlier run, or a new empty one. Every other account's folder is removed, so a changed
    // account never finds its predecessor's cookies. An empty account keeps no folder and gets an
    // empty answer, as does a store that cannot be written (the caller then keeps the profile in
    // memory only).
    QString FolderFor(const QString &account) const;

    const QString &Folder() const { return m_folder; }

private:
    QString m_folder;
};

} // namespace tarvik::cc
