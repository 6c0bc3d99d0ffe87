// DataProtection: libsodium secret-box protection of passwords under a per-user key file.
#include "DataProtection.h"

#include "FileIo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

const char ProtectedPrefix[] = "{tarvik-sb1}";
const std::size_t ProtectedPrefixLength = sizeof ProtectedPrefix - 1;

void InitSodium()
{
    static const bool ready = ::sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("The cryptography library could not be initialised.");
}

// The key, wiped when it goes out of scope.
class Key {
public:
    Key() { std::memset(m_bytes, 0, sizeof m_bytes); }
    ~Key() { ::sodium_memzero(m_bytes, sizeof m_bytes); }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    unsigned char *data() { return m_bytes; }
    const unsigned char *data() const { return m_bytes; }
    static constexpr std::size_t size() { return crypto_secretbox_KEYBYTES; }

private:
    unsigned char m_bytes[crypto_secretbox_KEYBYTES];
};

std::string ErrorText(int error)
{
    return std::strerror(error);
}

enum class KeyRead {
    Ok,
    Missing,
    Damaged, // not a key: another size, not a regular file, or owned by another user
    Unusable // could not be read (error set)
};

// Reads the key file. Only a regular file of the key's size owned by the current user is a key;
// one that others may read or write is tightened to owner-only at once.
KeyRead ReadKey(const std::string &path, Key &key, int &error)
{
    error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return (errno == ENOENT || errno == ENOTDIR) ? KeyRead::Missing : KeyRead::Unusable;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return KeyRead::Unusable;
    }
    // A key planted by someone else may be known to them: never seal with it or trust it.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return KeyRead::Damaged;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
        error = errno;
        ::close(fd);
        return KeyRead::Unusable;
    }
    std::size_t got = 0;
    unsigned char extra = 0;
    bool failed = false;
    while (got < Key::size()) {
        const ssize_t n = ::read(fd, key.data() + got, Key::size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ssize_t more = 0;
    if (!failed && got == Key::size()) {
        do
            more = ::read(fd, &extra, 1);
        while (more < 0 && errno == EINTR);
        failed = more < 0;
    }
    error = failed ? errno : 0;
    ::close(fd);
    if (failed)
        return KeyRead::Unusable;
    return (got == Key::size() && more == 0) ? KeyRead::Ok : KeyRead::Damaged;
}

// Creates the folders of path that are missing, each readable by the owner only.
bool MakeFolders(const std::string &folder)
{
    if (folder.empty())
        return true;
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes a fresh key beside path and links it into place, so that a process racing to create
// the key either wins with a complete file or finds the winner's. Returns false with errno on
// failure, and sets raced when another process's key is already there.
bool CreateKeyFile(const std::string &path, const std::string &folder, bool &raced)
{
    raced = false;
    Key key;
    ::randombytes_buf(key.data(), Key::size());

    std::string temporary = (folder.empty() ? std::string(".") : folder) + "/.secret.key.XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd >= 0) {
        bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, key.data(), Key::size()) && ::fsync(fd) == 0;
        int error = errno;
        ok = ::close(fd) == 0 && ok;
        if (ok) {
            ok = ::link(temporary.c_str(), path.c_str()) == 0;
            error = errno;
        }
        ::unlink(temporary.c_str());
        if (ok)
            return true;
        if (error == EEXIST) {
            raced = true;
            return true;
        }
        if (error != EPERM && error != ENOSYS && error != EOPNOTSUPP) {
            errno = error;
            return false;
        }
    }

    // A file system without hard links: create the file exclusively and write it in place.
    const int direct = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (direct < 0) {
        if (errno == EEXIST) {
            raced = true;
            return true;
        }
        return false;
    }
    bool ok = WriteAll(direct, key.data(), Key::size()) && ::fsync(direct) == 0;
    const int error = errno;
    ok = ::close(direct) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        errno = error;
    }
    return ok;
}

// Moves a damaged key at path aside (path + ".damaged") and creates a new one in its place.
KeyRead ReplaceDamagedKey(const std::string &path, const std::string &folder, Key &key, int &error)
{
    // Two programs finding the damage at once: the folder's lock lets one of them replace the
    // key; the other finds the new key when it looks again under the lock.
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        error = errno;
        return KeyRead::Unusable;
    }
    while (::flock(folderFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    KeyRead state = ReadKey(path, key, error);
    if (state == KeyRead::Damaged) {
        bool raced = false;
        if (::rename(path.c_str(), (path + ".damaged").c_str()) != 0
            || !CreateKeyFile(path, folder, raced)) {
            error = errno;
            state = KeyRead::Unusable;
        } else {
            state = ReadKey(path, key, error);
        }
    }
    ::close(folderFd); // drops the lock
    return state;
}

std::string Base64(const unsigned char *data, std::size_t size)
{
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    ::sodium_bin2base64(&text[0], text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

} // namespace

DataProtection::DataProtection(std::string keyFilePath)
    : m_keyFilePath(std::move(keyFilePath))
{
}

DataProtection DataProtection::ForCurrentUser()
{
    return DataProtection(DefaultKeyFilePath());
}

std::string DataProtection::DefaultKeyFilePath()
{
    std::string base;
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char *home = std::getenv("HOME");
        if (home && home[0]) {
            base = home;
        } else if (const struct passwd *user = ::getpwuid(::getuid())) {
            if (user->pw_dir)
                base = user->pw_dir;
        }
        base += "/.config";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/tarvik/secret.key";
}

bool DataProtection::IsProtected(const std::string &stored)
{
    return stored.compare(0, ProtectedPrefixLength, ProtectedPrefix) == 0;
}

std::size_t DataProtection::ProtectedSize(std::size_t clearSize)
{
    if (clearSize == 0)
        return 0;
    const std::size_t box = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clearSize;
    return ProtectedPrefixLength + (box + 2) / 3 * 4;
}

std::string DataProtection::Protect(const std::string &clear, bool *keyReplaced) const
{
    if (keyReplaced)
        *keyReplaced = false;
    if (clear.empty())
        return std::string();
    InitSodium();

    const auto slash = m_keyFilePath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_keyFilePath.substr(0, slash);
    Key key;
    int error = 0;
    KeyRead state = ReadKey(m_keyFilePath, key, error);
    if (state == KeyRead::Damaged) {
        // Nothing sealed with a damaged key can be opened again, so it is kept aside for the
        // record and a new key takes its place; the caller tells the user.
        state = ReplaceDamagedKey(m_keyFilePath, folder, key, error);
        if (state == KeyRead::Ok && keyReplaced)
            *keyReplaced = true;
    }
    if (state == KeyRead::Missing) {
        bool raced = false;
        if (!MakeFolders(folder) || !CreateKeyFile(m_keyFilePath, folder, raced)) {
            const std::string reason = ErrorText(errno);
            throw std::runtime_error("Unable to create the password key " + m_keyFilePath + ": " + reason);
        }
        state = ReadKey(m_keyFilePath, key, error);
    }
    if (state != KeyRead::Ok) {
        if (error != 0)
            throw std::runtime_error("Unable to read the password key " + m_keyFilePath + ": "
                                     + ErrorText(error));
        throw std::runtime_error("The password key " + m_keyFilePath + " is damaged: it does not hold "
                                 + std::to_string(Key::size()) + " bytes.");
    }

    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size());
    unsigned char *nonce = box.data();
    ::randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    ::crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                            reinterpret_cast<const unsigned char *>(clear.data()), clear.size(), nonce,
                            key.data());
    return ProtectedPrefix + Base64(box.data(), box.size());
}

std::string DataProtection::DamagedKeyFilePath() const
{
    return m_keyFilePath + ".damaged";
}

std::string DataProtection::Unprotect(const std::string &stored) const
{
    if (!IsProtected(stored))
        return stored;
    InitSodium();

    const char *text = stored.data() + ProtectedPrefixLength;
    const std::size_t textLength = stored.size() - ProtectedPrefixLength;
    std::vector<unsigned char> box(textLength / 4 * 3 + 3);
    std::size_t boxLength = 0;
    const char *textEnd = nullptr;
    if (::sodium_base642bin(box.data(), box.size(), text, textLength, nullptr, &boxLength, &textEnd,
                            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || textEnd != text + textLength
        || boxLength < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::string();

    Key key;
    int error = 0;
    if (ReadKey(m_keyFilePath, key, error) != KeyRead::Ok)
        return std::string();

    const std::size_t clearLength = boxLength - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
    std::string clear(clearLength, '\0');
    if (::crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(&clear[0]),
                                     box.data() + crypto_secretbox_NONCEBYTES,
                                     boxLength - crypto_secretbox_NONCEBYTES, box.data(), key.data())
        != 0)
        return std::string();
    return clear;
}

} // namespace tarvik
