// Fonts: font substitution for the families named in the forms.
#include "Fonts.h"

#include <QFont>
#include <QStringList>

namespace tarvik {

// Registers fallbacks in QFont's substitution table: when a named family is not installed, the
// families of its list are tried in order.
void InstallFontSubstitutions()
{
    // The two families of close metrics come first; the generic "Sans Serif" is the last resort.
    const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                              QStringLiteral("Sans Serif")};
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), sans);
    QFont::insertSubstitutions(QStringLiteral("Small Fonts"), sans);
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
                               {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"),
                                QStringLiteral("Monospace")});
}

} // namespace tarvik
