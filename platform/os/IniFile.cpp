// IniFile: INI reads and in-place edits over the file's bytes, saved by temporary file and rename.
#include "IniFile.h"

#include "FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

const char Utf8Bom[] = "\xEF\xBB\xBF";
const std::size_t Utf8BomLength = 3;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const char *a, std::size_t aLength, const std::string &b)
{
    if (aLength != b.size())
        return false;
    for (std::size_t i = 0; i < aLength; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// [begin, end) of text with the blanks around it removed.
void TrimBlanks(const std::string &text, std::size_t &begin, std::size_t &end)
{
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
}

std::string Trimmed(const std::string &text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    TrimBlanks(text, begin, end);
    return text.substr(begin, end - begin);
}

// One line of the file as it is read: what it says and where its bytes are.
struct Line {
    enum Kind { Other,
                Comment,
                Section,
                Key };

    Kind kind = Other;
    std::size_t start = 0;                    // first byte of the line
    std::size_t contentEnd = 0;               // first byte of the line end (or end of file)
    std::size_t next = 0;                     // first byte after the line end
    std::size_t nameBegin = 0, nameEnd = 0;   // section or key name, blanks removed
    std::size_t valueBegin = 0, valueEnd = 0; // key value, blanks removed
};

std::vector<Line> SplitLines(const std::string &text)
{
    std::vector<Line> lines;
    std::size_t pos = text.compare(0, Utf8BomLength, Utf8Bom) == 0 ? Utf8BomLength : 0;
    while (pos < text.size()) {
        Line line;
        line.start = pos;
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        line.contentEnd = end;
        if (end < text.size()) {
            if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
                line.next = end + 2;
            else
                line.next = end + 1;
        } else {
            line.next = end;
        }

        std::size_t first = pos;
        while (first < end && IsBlank(text[first]))
            ++first;
        if (first < end && text[first] == ';') {
            line.kind = Line::Comment;
        } else if (first < end && text[first] == '[') {
            // The name runs to the last ']' of the line; what follows it is ignored.
            std::size_t close = end;
            while (close > first + 1 && text[close - 1] != ']')
                --close;
            if (close > first + 1) {
                line.kind = Line::Section;
                line.nameBegin = first + 1;
                line.nameEnd = close - 1;
                TrimBlanks(text, line.nameBegin, line.nameEnd);
            }
        } else {
            const void *equals = std::memchr(text.data() + first, '=', end - first);
            if (equals) {
                const std::size_t at = static_cast<const char *>(equals) - text.data();
                line.kind = Line::Key;
                line.nameBegin = first;
                line.nameEnd = at;
                TrimBlanks(text, line.nameBegin, line.nameEnd);
                line.valueBegin = at + 1;
                line.valueEnd = end;
                TrimBlanks(text, line.valueBegin, line.valueEnd);
            }
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

// Where a key stands: its section's header (or lines.size()), the key line (or lines.size()),
// and the last key line of the section (or the header when it holds none).
struct Place {
    std::size_t section;
    std::size_t key;
    std::size_t lastKey;
};

Place Find(const std::string &text, const std::vector<Line> &lines, const std::string &section,
           const std::string &key)
{
    Place place{lines.size(), lines.size(), lines.size()};
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (line.kind == Line::Section
            && SameName(text.data() + line.nameBegin, line.nameEnd - line.nameBegin, section))
            break;
    }
    if (i == lines.size())
        return place;
    place.section = i;
    place.lastKey = i;
    for (++i; i < lines.size() && lines[i].kind != Line::Section; ++i) {
        const Line &line = lines[i];
        if (line.kind != Line::Key)
            continue;
        place.lastKey = i;
        if (place.key == lines.size()
            && SameName(text.data() + line.nameBegin, line.nameEnd - line.nameBegin, key))
            place.key = i;
    }
    return place;
}

// Closes a descriptor when the scope ends.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::string ChangedText(std::string text, const std::string &section, const std::string &key,
                        const std::string &value)
{
    const std::vector<Line> lines = SplitLines(text);
    const Place place = Find(text, lines, section, key);
    const std::string entry = key + "=" + value;

    if (place.key < lines.size()) {
        const Line &line = lines[place.key];
        text.replace(line.start, line.contentEnd - line.start, entry);
        return text;
    }
    if (place.section < lines.size()) {
        const Line &after = lines[place.lastKey];
        if (after.next == after.contentEnd) // the file's last line, without a line end
            text.insert(after.next, "\r\n" + entry + "\r\n");
        else
            text.insert(after.next, entry + "\r\n");
        return text;
    }
    const std::size_t bodyStart = text.compare(0, Utf8BomLength, Utf8Bom) == 0 ? Utf8BomLength : 0;
    if (text.size() > bodyStart && text.back() != '\n' && text.back() != '\r')
        text += "\r\n";
    text += "[" + section + "]\r\n" + entry + "\r\n";
    return text;
}

std::string TooLargeText(const std::string &path)
{
    return "Unable to read " + path + ": the file is larger than "
           + std::to_string(IniFile::MaxFileSize / (1024 * 1024)) + " MiB.";
}

// Reads the INI file at path whole into text; false where there is no file to read (missing,
// not a regular file, unreadable). One past the size limit is an error, named after name.
bool ReadIniText(const std::string &path, const std::string &name, std::string &text)
{
    switch (ReadRegularFile(path, IniFile::MaxFileSize, text)) {
    case FileRead::Ok:
        return true;
    case FileRead::TooLarge:
        throw IniError(TooLargeText(name));
    case FileRead::NotAFile:
    case FileRead::Failed:
        break;
    }
    return false;
}

} // namespace

IniFile::IniFile(std::string path)
    : m_path(std::move(path))
{
}

std::string IniFile::ReadString(const std::string &section, const std::string &key,
                                const std::string &def) const
{
    std::string text;
    if (!ReadIniText(m_path, m_path, text))
        return def;

    const std::vector<Line> lines = SplitLines(text);
    const Place place = Find(text, lines, Trimmed(section), Trimmed(key));
    if (place.key >= lines.size())
        return def;

    const Line &line = lines[place.key];
    std::size_t begin = line.valueBegin;
    std::size_t end = line.valueEnd;
    if (end - begin >= 2 && (text[begin] == '"' || text[begin] == '\'') && text[end - 1] == text[begin]) {
        ++begin;
        --end;
    }
    if (end - begin > MaxValueLength)
        end = begin + MaxValueLength;
    return text.substr(begin, end - begin);
}

void IniFile::CheckValue(const std::string &text) const
{
    if (text.find_first_of("\r\n") != std::string::npos)
        throw IniError("Unable to write to " + m_path + ": a name or value holds a line break");
}

void IniFile::WriteString(const std::string &section, const std::string &key, const std::string &value)
{
    WriteStrings(section, {{key, value}});
}

void IniFile::WriteStrings(const std::string &section, const Entries &entries)
{
    const std::string failure = "Unable to write to " + m_path;
    CheckValue(section);
    for (const auto &entry : entries) {
        CheckValue(entry.first);
        CheckValue(entry.second);
    }
    const std::string sectionName = Trimmed(section);

    // Edit the file a link points to, not the link.
    std::string target = m_path;
    if (char *resolved = ::realpath(m_path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : target.substr(0, slash);

    // Writers in every process take the folder's lock, since the file itself is replaced.
    Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0)
        throw IniError(failure);
    while (::flock(folderFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throw IniError(failure);
    }

    std::string text;
    struct stat original;
    const bool exists = ::stat(target.c_str(), &original) == 0;
    if (exists) {
        // Root passes every permission check, so for it a file without any write bit counts as
        // read-only too.
        const bool writable = ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0
                              && (::geteuid() != 0 || (original.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)));
        if (!S_ISREG(original.st_mode) || !writable)
            throw IniError(failure);
        if (!ReadIniText(target, m_path, text))
            throw IniError(failure);
    } else if (errno != ENOENT) {
        throw IniError(failure);
    }

    // The whole record goes in one replacement of the file: a reader sees all of it or none.
    for (const auto &entry : entries)
        text = ChangedText(std::move(text), sectionName, Trimmed(entry.first), entry.second);

    // The file holds sealed secrets and the user's account: owner-only, whatever mode an old one
    // had (a file others may read or write is exactly what must not go on). An existing one keeps
    // its owner when root writes it.
    const bool ok = exists ? ReplaceFile(target, text.data(), text.size(), 0600, original.st_uid, original.st_gid)
                           : ReplaceFile(target, text.data(), text.size(), 0600);
    if (!ok) {
        // A full disk or the like is not the user's doing: the reason tells what to free or fix.
        const char *reason = WriteFaultText(errno);
        throw IniError(reason ? failure + ": " + reason : failure);
    }
}

} // namespace tarvik
