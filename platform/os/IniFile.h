// IniFile: reads and writes an INI file with the semantics of the classic profile routines.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

// Raised when a value cannot be written. what() is the text shown to the user.
class IniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One INI file, opened afresh at every read and write; nothing is cached.
//
// - Sections and keys match without regard to ASCII case; the first matching section, and in it
//   the first matching key, is the one read and the one replaced.
// - A value is read with surrounding blanks (spaces, tabs) removed, and one matching pair of
//   quotes around the whole value removed; reads stop at 2,047 characters.
// - CR LF, LF and lone CR all end a line when read; written lines end with CR LF.
// - A replaced key keeps its line's place; a new key follows the last key line of its section; a
//   new section goes at the end of the file. Every other byte stays as it was.
// - A name or value holding CR or LF is refused (IniError), nothing written.
// - A write replaces the whole file at once (temporary file + rename) under an advisory lock;
//   where that fails: IniError("Unable to write to <path>"), followed by ": " and the reason
//   where the device itself failed the write ("No space left on the device"). The file written is owner-only
//   (0600), whatever mode an existing one had; root keeps an existing file's owner.
// - Only a regular file is read; anything else (a pipe, a device) reads as no file and cannot be
//   written. A file larger than MaxFileSize is not read: IniError("Unable to read <path>: ...").
class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string &FileName() const { return m_path; }

    // Missing file, section or key reads as def.
    std::string ReadString(const std::string &section, const std::string &key,
                           const std::string &def = std::string()) const;
    void WriteString(const std::string &section, const std::string &key, const std::string &value);
    // Writes several keys of one section, in this order, in one replacement of the file: a
    // reader, or a save cut off half-way, sees all of them or none. Each key is placed as
    // WriteString would place it; nothing is written when any name or value is refused.
    using Entries = std::vector<std::pair<std::string, std::string>>;
    void WriteStrings(const std::string &section, const Entries &entries);
    // Raises the IniError that WriteString raises for a name or value holding CR or LF; lets a
    // caller that writes several keys check them all before the first write.
    void CheckValue(const std::string &text) const;

    static constexpr std::size_t MaxValueLength = 2047;
    static constexpr std::size_t MaxFileSize = 1024 * 1024;

private:
    std::string m_path;
};

} // namespace tarvik
