#pragma once

#include <QColor>
#include <QPoint>

#include <functional>

class QObject;
class QWidget;

namespace velka {

// Duration of every effect in milliseconds; read when an effect starts.
extern quint16 AnimationDuration;

// Runs once when an effect ends, with the animated widget; never inside the call that started it
// and never for an effect that was cancelled or could not start.
using EffectAction = std::function<void(QWidget*)>;

// Each effect returns at once and runs on the user-interface thread's timer. Starting an effect
// on a widget first stops any effect still running on it, where it stands, without its action.
// The result tells whether the effect started.
bool AnimateColor(QWidget* control, const QColor& target, EffectAction done = {});
bool AnimateSlide(QWidget* control, int target, bool vertical, EffectAction done = {});
bool AnimateShake(QWidget* form);
bool AnimateAlpha(QWidget* form, int target, EffectAction done = {});

bool IsAnimating(const QObject* object);
// Stops the effect on the object where it stands; its action does not run.
void StopEffect(const QObject* object);

// A widget's background colour as the colour effect sees it: the palette's Window role, filled
// by the widget itself (autoFillBackground). Widgets animated this way take no background from a
// style sheet.
void SetBackgroundColor(QWidget* widget, const QColor& color);
QColor BackgroundColor(const QWidget* widget);

// Per-window opacity 0 (invisible) to 255 (opaque). Only a window with opacity switched on (the
// dynamic property "alphaBlend") can fade.
void SetAlphaBlend(QWidget* window, bool on);
bool AlphaBlend(const QWidget* window);
void SetAlpha(QWidget* window, int alpha);
int Alpha(const QWidget* window);

// The pixel column just right of the panel and the row just below it still count as inside.
bool IsMouseOutside(const QWidget* panel);
bool IsMouseOutside(const QWidget* panel, const QPoint& globalPos);

// The window that SuspendRedraw/ResumeRedraw use when given none (the main window).
void SetMainForm(QWidget* form);
QWidget* MainForm();
void SuspendRedraw(QWidget* window = nullptr);
void ResumeRedraw(QWidget* window = nullptr, bool erase = false);

// Hands the window to the system's own interactive move, as a press on its title bar would.
void DragWindow(QWidget* form);
// DragWindow on the active window when it is neither maximised nor minimised; returns the window
// it handed over, or null.
QWidget* DragActiveWindow();

} // namespace velka
