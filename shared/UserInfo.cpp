// UserInfo: the user name and password that an address carries, taken out of what is shown.
#include "UserInfo.h"

namespace tarvik {

namespace {

bool isSchemeChar(QChar c, bool first)
{
    const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    if (first)
        return letter;
    return letter || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-')
           || c == QLatin1Char('.');
}

} // namespace

QString AddressWithoutUserInfo(const QString &text)
{
    // Read as text, not parsed as a URL: a caption or status text that only looks like an address
    // keeps everything but what stands between "://" and the authority's last "@".
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0)
        return text;
    for (qsizetype i = 0; i < schemeEnd; ++i) {
        if (!isSchemeChar(text.at(i), i == 0))
            return text;
    }
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = text.size();
    for (qsizetype i = authorityStart; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
            authorityEnd = i;
            break;
        }
    }
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    if (at < authorityStart)
        return text;
    return text.left(authorityStart) + text.mid(at + 1);
}

std::string AddressWithoutUserInfo(const std::string &text)
{
    return AddressWithoutUserInfo(QString::fromStdString(text)).toStdString();
}

} // namespace tarvik
