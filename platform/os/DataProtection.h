// DataProtection: protects short secrets (passwords) for the current user with a per-user key.
#pragma once

#include <string>

namespace tarvik {

// A secret-box (XSalsa20-Poly1305) under a random key kept in the user's configuration folder,
// readable by the owner only. The key is created on first use by Protect. A key file owned by
// another user is never used; one that others may read is made owner-only when it is used.
//
// A protected value is text: a fixed prefix followed by base64 of nonce and cipher text, so it
// can stand as an INI value. A value without the prefix is a clear value and is returned as is by
// Unprotect. A protected value that cannot be opened (no key, another user's key, damaged text)
// reads as empty.
class DataProtection {
public:
    // The key file at keyFilePath (created with its folder on first Protect).
    explicit DataProtection(std::string keyFilePath);

    // The current user's key: $XDG_CONFIG_HOME/tarvik/secret.key, or ~/.config/tarvik/secret.key.
    static DataProtection ForCurrentUser();
    static std::string DefaultKeyFilePath();

    // Empty stays empty. Throws std::runtime_error when the key cannot be created or read. A key
    // that is damaged (or not the user's own) is moved aside to DamagedKeyFilePath() and a new
    // one made; *keyReplaced then says so, since values sealed with the old key are lost.
    std::string Protect(const std::string &clear, bool *keyReplaced = nullptr) const;
    std::string Unprotect(const std::string &stored) const;
    static bool IsProtected(const std::string &stored);
    // The length of the value Protect makes of a clear text of clearSize bytes.
    static std::size_t ProtectedSize(std::size_t clearSize);

    const std::string &KeyFilePath() const { return m_keyFilePath; }
    std::string DamagedKeyFilePath() const;

private:
    std::string m_keyFilePath;
};

} // namespace tarvik
