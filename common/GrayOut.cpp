/*
 * Covers every screen with a dim overlay window that takes no focus or input, and removes the
 * overlays again. The set lives in one file-level owner, so a second ShowGrayOut or HideGrayOut
 * does nothing. ShowGrayOut builds and shows one window per screen and lets queued events run
 * after each one. HideGrayOut drops the owner, which destroys every window. GrayOutWindows lists
 * the windows the owner now holds.
 */
#include "GrayOut.h"
#include "Effects.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

namespace velka {

namespace {
using Overlays = std::vector<std::unique_ptr<QWidget>>;
std::unique_ptr<Overlays> overlays;
} // namespace

void ShowGrayOut()
{
    if (overlays)
        return;
    overlays = std::make_unique<Overlays>();
    const Overlays* set = overlays.get();
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        auto owned = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint |
                                                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
        QWidget* w = owned.get();
        overlays->push_back(std::move(owned));
        w->setObjectName(QStringLiteral("GrayOut"));
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        SetAlphaBlend(w, true);
        SetAlpha(w, 64);
        SetBackgroundColor(w, Qt::black);
        w->setEnabled(false);
        w->winId(); // the native window exists, so it can be put on its screen before it is shown
        w->windowHandle()->setScreen(screen);
        w->setGeometry(screen->geometry());
        w->show();
        w->raise();
        // Paint now; other queued events may run here, HideGrayOut among them.
        QCoreApplication::processEvents();
        // If HideGrayOut ran inside processEvents, this set and its windows are already destroyed,
        // so the loop must stop before it touches them.
        if (overlays.get() != set)
            return;
    }
}

void HideGrayOut()
{
    std::unique_ptr<Overlays> set = std::move(overlays);
    overlays.reset();
    set.reset();
}

QList<QWidget*> GrayOutWindows()
{
    QList<QWidget*> list;
    if (overlays)
        for (const auto& w : *overlays)
            list.append(w.get());
    return list;
}

} // namespace velka
