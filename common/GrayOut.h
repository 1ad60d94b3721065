#pragma once

#include <QList>

class QWidget;

namespace velka {

// One dim overlay window per screen while the message window is up. ShowGrayOut does nothing when
// the overlays are already shown; HideGrayOut does nothing when none are.
void ShowGrayOut();
void HideGrayOut();
// The overlay windows now shown, in screen order (empty when hidden).
QList<QWidget*> GrayOutWindows();

} // namespace velka
