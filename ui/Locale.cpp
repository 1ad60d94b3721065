/*
 * Switches the keyboard layout through the platform layer and registers font substitutions so that
 * the faces the windows request fall back to installed ones.
 */
#include "Locale.h"

#include "KeyboardLayout.h"

#include <QFont>
#include <QStringList>

namespace velka {

QString SwitchKeyboardLayout(quint16 langId)
{
    platform::ActivateKeyboardLayout(langId);
    // Any id other than LangRussian, LangEnglish included, gives "EN".
    return langId == LangRussian ? QStringLiteral("РУ") : QStringLiteral("EN");
}

void InstallFontFallbacks()
{
    static bool installed = false;
    // The static flag makes later calls return at once, so the substitutions are inserted only on
    // the first call.
    if (installed)
        return;
    installed = true;
    // Liberation Sans comes closest to Tahoma's width, so captions fit their fixed boxes.
    const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                              QStringLiteral("Noto Sans")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), sans);
    QFont::insertSubstitutions(
        QStringLiteral("Myriad Pro"),
        {QStringLiteral("Noto Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
}

} // namespace velka
