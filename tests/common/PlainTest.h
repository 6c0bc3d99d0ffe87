// PlainTest: a small test harness without Qt for the plain C++ layer (cases, checks, table rows).
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

// Usage:
//
//     PLAIN_TEST(checksumOfKnownMessages)
//     {
//         for (const Row &row : rows) {
//             plaintest::RowScope scope(row.name); // failures name the row
//             CHECK_EQ(checksum(row.bytes), row.expected);
//         }
//     }
//     int main() { return plaintest::runAll(); }
//
// A failed check prints what failed and where, and the case goes on; the program's exit status is
// 1 when any check failed, so ctest sees it.
namespace plaintest {

struct Case {
    const char *name;
    void (*run)();
};

inline std::vector<Case> &cases()
{
    static std::vector<Case> all;
    return all;
}

inline int &failures()
{
    static int count = 0;
    return count;
}

inline std::string &currentRow()
{
    static std::string row;
    return row;
}

struct Register {
    Register(const char *name, void (*run)()) { cases().push_back({name, run}); }
};

// Names the table row the checks in its scope belong to.
class RowScope {
public:
    explicit RowScope(std::string name) { currentRow() = std::move(name); }
    ~RowScope() { currentRow().clear(); }
    RowScope(const RowScope &) = delete;
    RowScope &operator=(const RowScope &) = delete;
};

inline bool report(bool ok, const std::string &what, const char *file, int line)
{
    if (!ok) {
        ++failures();
        const std::string &row = currentRow();
        std::fprintf(stderr, "   FAIL%s%s%s: %s\n        at %s:%d\n", row.empty() ? "" : " [", row.c_str(),
                     row.empty() ? "" : "]", what.c_str(), file, line);
    }
    return ok;
}

// Numbers (bytes and enumerations too) print as numbers, anything else as itself.
template<class T>
auto printable(const T &value)
{
    if constexpr (std::is_enum_v<T> || std::is_integral_v<T>)
        return static_cast<long long>(value);
    else
        return value;
}

template<class A, class B>
bool checkEqual(const A &actual, const B &expected, const char *actualText, const char *expectedText,
                const char *file, int line)
{
    if (actual == expected)
        return true;
    std::ostringstream what;
    what << actualText << " == " << expectedText << "\n        actual:   " << printable(actual)
         << "\n        expected: " << printable(expected);
    return report(false, what.str(), file, line);
}

// Runs every case; 0 when all passed.
inline int runAll()
{
    int failedCases = 0;
    for (const Case &c : cases()) {
        const int before = failures();
        c.run();
        const bool passed = failures() == before;
        failedCases += passed ? 0 : 1;
        std::printf("%s: %s\n", passed ? "PASS" : "FAIL", c.name);
    }
    std::printf("Totals: %zu passed, %d failed\n", cases().size() - size_t(failedCases), failedCases);
    return failedCases == 0 ? 0 : 1;
}

} // namespace plaintest

#define PLAIN_TEST(name)                                              \
    static void name();                                               \
    static const plaintest::Register name##Registration(#name, name); \
    static void name()

#define CHECK(condition) plaintest::report(bool(condition), #condition, __FILE__, __LINE__)
#define CHECK_EQ(actual, expected) plaintest::checkEqual((actual), (expected), #actual, #expected, __FILE__, __LINE__)
