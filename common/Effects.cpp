/*
 * Animates widgets from a single timer: a lazily created Engine, parented to the application,
 * keeps at most one Effect per widget, keyed by its address, and each Animate function first stops
 * that widget's effect, takes the start value from the widget and registers a step closure and a
 * finish closure. On each tick the Engine turns the clock into a progress from 0 to 1, calls the
 * step while the progress is below 1, and at 1 removes the effect, applies the end value and runs
 * the completion action. The clock is either real elapsed time with a 16 ms timer, or a manual
 * time for tests that only AdvanceEffectClock moves and ticks. The file also holds the palette,
 * opacity, pointer, main-window, redraw and window-move helpers that the effects and their callers
 * use.
 */
#include "Effects.h"
#include "EffectClock.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <vector>

namespace velka {

// Copied into each effect by Engine::start, so a change affects only effects started afterwards.
quint16 AnimationDuration = 300;

namespace {

constexpr int tickIntervalMs = 16; // about 60 ticks a second
const char* const alphaBlendProperty = "alphaBlend";

// While true, EffectClockNow returns manualNow and the Engine's timer stays stopped.
bool manualClock = false;
qint64 manualNow = 0;

// Starts on its first use, so real time counts from the first clock read in the process.
QElapsedTimer& realClock()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}

// Nearest whole number, halves to the even neighbour.
int roundHalfEven(double x)
{
    // Examples: 2.5 gives floor 2, half, even, so 2; 3.5 gives 4; -0.5 gives floor -1, which is
    // odd, so 0.
    double r = std::floor(x);
    const double frac = x - r;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0.0))
        r += 1.0;
    return static_cast<int>(r);
}

int ease(int from, int to, double eased)
{
    // Linear blend from `from` to `to` at fraction `eased`; e.g. 0 to 255 at 0.25 is 63.75, which
    // rounds to 64.
    return roundHalfEven(from + (to - from) * eased);
}

struct Effect {
    // Tells a replaced effect from the one that was snapshotted under the same widget address in
    // tick.
    quint64 id = 0;
    // Turns null when the widget is destroyed, and tick then drops the effect without finishing
    // it.
    QPointer<QWidget> widget;
    qint64 start = 0;
    quint16 duration = 0;
    std::function<void(double p)> step; // 0 <= p < 1
    std::function<void()> finish;       // applies the end value
    EffectAction done;
    // The connection to the widget's destroyed signal, cut when the effect ends or is stopped.
    QMetaObject::Connection watch;
};

class Engine : public QObject {
public:
    // The QPointer turns null when the application deletes its child Engine, so a later call
    // builds a new one.
    static Engine& instance()
    {
        static QPointer<Engine> engine;
        if (!engine)
            engine = new Engine(QCoreApplication::instance());
        return *engine;
    }

    void start(QWidget* widget, std::function<void(double)> step, std::function<void()> finish, EffectAction done)
    {
        Effect e;
        e.id = m_nextId++;
        e.widget = widget;
        e.start = EffectClockNow();
        e.duration = AnimationDuration;
        e.step = std::move(step);
        e.finish = std::move(finish);
        e.done = std::move(done);
        // The address may be reused by a later widget: forget the effect with its widget.
        e.watch = connect(widget, &QObject::destroyed, this, [this, widget] { m_effects.erase(widget); });
        // Assigning under the widget's address replaces any entry already there; the Animate
        // functions call StopEffect first, which also cuts the old watch.
        m_effects[widget] = std::move(e);
        reschedule();
    }

    void stop(const QObject* object)
    {
        auto it = m_effects.find(object);
        if (it == m_effects.end())
            return;
        disconnect(it->second.watch);
        m_effects.erase(it);
        reschedule();
    }

    bool running(const QObject* object) const { return m_effects.count(object) != 0; }

    void tick()
    {
        const qint64 now = EffectClockNow();
        // Keys and ids are copied first because step, finish and done may start or stop effects,
        // changing the map while it is walked.
        std::vector<std::pair<const QObject*, quint64>> current;
        current.reserve(m_effects.size());
        for (const auto& [object, effect] : m_effects)
            current.emplace_back(object, effect.id);

        for (const auto& [object, id] : current) {
            auto it = m_effects.find(object);
            // Stopped, or replaced by an effect a completion action of this tick started.
            if (it == m_effects.end() || it->second.id != id)
                continue;
            if (!it->second.widget) {
                m_effects.erase(it);
                continue;
            }
            const Effect& e = it->second;
            // A zero duration ends the effect on its first tick; e.g. duration 300 and 150 ms
            // elapsed give p = 0.5.
            const double p =
                e.duration == 0 ? 1.0 : std::clamp(static_cast<double>(now - e.start) / e.duration, 0.0, 1.0);
            if (p < 1.0) {
                e.step(p);
                continue;
            }
            // The effect is moved out and erased before finish and done run, so a done action that
            // starts a new effect on the same widget is not erased afterwards.
            Effect ended = std::move(it->second);
            m_effects.erase(it);
            disconnect(ended.watch);
            ended.finish();
            if (ended.done && ended.widget)
                ended.done(ended.widget);
        }
        reschedule();
    }

    void reschedule()
    {
        // The timer runs only while some effect exists and the clock is real; in manual mode only
        // AdvanceEffectClock or TickEffects move effects.
        if (!m_effects.empty() && !manualClock) {
            if (!m_timer.isActive())
                m_timer.start();
        } else {
            m_timer.stop();
        }
    }

private:
    explicit Engine(QObject* parent) : QObject(parent)
    {
        m_timer.setInterval(tickIntervalMs);
        // A precise timer keeps the ticks close to the 16 ms interval.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Engine::tick);
    }

    std::unordered_map<const QObject*, Effect> m_effects;
    QTimer m_timer;
    quint64 m_nextId = 1;
};

} // namespace

qint64 EffectClockNow()
{
    return manualClock ? manualNow : realClock().elapsed();
}

void SetEffectClockManual(bool manual)
{
    if (manual == manualClock)
        return;
    // Manual time starts from the real time so running effects keep their progress; leaving manual
    // mode goes back to the real clock's own reading.
    if (manual)
        manualNow = realClock().elapsed();
    manualClock = manual;
    Engine::instance().reschedule();
}

bool EffectClockIsManual()
{
    return manualClock;
}

void AdvanceEffectClock(qint64 ms)
{
    // Ignored with the real clock, where the timer drives the ticks.
    if (!manualClock)
        return;
    manualNow += ms;
    Engine::instance().tick();
}

void TickEffects()
{
    Engine::instance().tick();
}

bool IsAnimating(const QObject* object)
{
    return Engine::instance().running(object);
}

void StopEffect(const QObject* object)
{
    Engine::instance().stop(object);
}

bool AnimateColor(QWidget* control, const QColor& target, EffectAction done)
{
    if (!control)
        return false;
    // Any running effect is stopped before the comparison, so it stops even when no new effect
    // starts.
    StopEffect(control);
    const QRgb from = BackgroundColor(control).rgb();
    // rgb() leaves alpha out, so colours that differ only in alpha count as equal and return
    // false.
    const QRgb to = target.rgb();
    if (from == to)
        return false;
    // Each channel is eased on its own; e.g. red from 0 to 200 at p = 0.5 uses eased 0.25 and
    // gives 50.
    auto mix = [control, from, to](double eased) {
        auto channel = [eased](int a, int b) { return std::clamp(ease(a, b, eased), 0, 255); };
        SetBackgroundColor(control, QColor(channel(qRed(from), qRed(to)), channel(qGreen(from), qGreen(to)),
                                           channel(qBlue(from), qBlue(to))));
    };
    Engine::instance().start(
        control, [mix](double p) { mix(p * p); }, [mix] { mix(1.0); }, std::move(done));
    return true;
}

bool AnimateSlide(QWidget* control, int target, bool vertical, EffectAction done)
{
    if (!control)
        return false;
    StopEffect(control);
    const QPoint from = control->pos();
    // Only the chosen axis moves; the other coordinate stays where the widget stood.
    const QPoint to = vertical ? QPoint(from.x(), target) : QPoint(target, from.y());
    auto place = [control, from, to](double eased) {
        control->move(ease(from.x(), to.x(), eased), ease(from.y(), to.y(), eased));
    };
    Engine::instance().start(
        control, [place](double p) { place(p * p); }, [place] { place(1.0); }, std::move(done));
    return true;
}

bool AnimateShake(QWidget* form)
{
    if (!form)
        return false;
    StopEffect(form);
    const QPoint from = form->pos();
    auto step = [form, from](double p) {
        // Two full sine periods over the duration, at most 5 pixels each way, rounded up: p =
        // 0.125 gives 5, p = 0.375 gives -5. Both coordinates take the same offset, so the form
        // shakes diagonally.
        const int offset = static_cast<int>(std::ceil(std::sin(2.0 * p * 2.0 * std::numbers::pi) * 5.0));
        form->move(from.x() + offset, from.y() + offset);
    };
    // The finish closure puts the form back at its starting position, and a shake has no
    // completion action.
    Engine::instance().start(form, step, [form, from] { form->move(from); }, {});
    return true;
}

bool AnimateAlpha(QWidget* form, int target, EffectAction done)
{
    if (!form)
        return false;
    StopEffect(form);
    target = std::clamp(target, 0, 255);
    const int from = Alpha(form);
    // A window without the alphaBlend property on does not fade; the effect it had is still
    // stopped above.
    if (!AlphaBlend(form) || from == target)
        return false;
    auto set = [form, from, target](double eased) { SetAlpha(form, ease(from, target, eased)); };
    Engine::instance().start(
        form, [set](double p) { set(p * p); }, [set] { set(1.0); }, std::move(done));
    return true;
}

void SetBackgroundColor(QWidget* widget, const QColor& color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
    // Without auto-fill the widget would not paint the Window role, and the colour effect would
    // show nothing.
    widget->setAutoFillBackground(true);
}

QColor BackgroundColor(const QWidget* widget)
{
    return widget->palette().color(QPalette::Window);
}

void SetAlphaBlend(QWidget* window, bool on)
{
    window->setProperty(alphaBlendProperty, on);
}

bool AlphaBlend(const QWidget* window)
{
    return window->property(alphaBlendProperty).toBool();
}

void SetAlpha(QWidget* window, int alpha)
{
    alpha = std::clamp(alpha, 0, 255);
    // QWidget keeps the opacity as a truncated 0..255 number; the half step makes it keep exactly
    // the value set, so Alpha() reads back what was written.
    window->setWindowOpacity(alpha == 0 ? 0.0 : std::min(1.0, (alpha + 0.5) / 255.0));
}

int Alpha(const QWidget* window)
{
    // Rounds to the nearest step; e.g. an opacity of 0.5 reads back as 128.
    return static_cast<int>(std::lround(window->windowOpacity() * 255.0));
}

bool IsMouseOutside(const QWidget* panel)
{
    return IsMouseOutside(panel, QCursor::pos());
}

bool IsMouseOutside(const QWidget* panel, const QPoint& globalPos)
{
    const QPoint topLeft = panel->mapToGlobal(QPoint(0, 0));
    // right and bottom are one past the last pixel, so x == right still counts as inside; e.g. a
    // panel at global x 100 with width 50 spans 100 to 150.
    const int right = topLeft.x() + panel->width();
    const int bottom = topLeft.y() + panel->height();
    return globalPos.x() < topLeft.x() || globalPos.x() > right || globalPos.y() < topLeft.y() ||
           globalPos.y() > bottom;
}

namespace {
QPointer<QWidget>& mainForm()
{
    // A QPointer, so after the main window is destroyed MainForm returns null and the redraw
    // helpers do nothing.
    static QPointer<QWidget> form;
    return form;
}
} // namespace

void SetMainForm(QWidget* form)
{
    mainForm() = form;
}

QWidget* MainForm()
{
    return mainForm();
}

void SuspendRedraw(QWidget* window)
{
    if (!window)
        window = MainForm();
    if (window)
        window->setUpdatesEnabled(false);
}

void ResumeRedraw(QWidget* window, bool erase)
{
    // Qt always fills the background of an updated region, so the erase flag needs no extra step.
    Q_UNUSED(erase);
    if (!window)
        window = MainForm();
    if (!window)
        return;
    window->setUpdatesEnabled(true);
    window->update();
    // findChildren searches the whole subtree by default, so every descendant is scheduled for
    // repaint, not just the direct children.
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* child : children)
        child->update();
}

void DragWindow(QWidget* form)
{
    if (!form)
        return;
    QWidget* window = form->window();
    // An active mouse grab is released first so the system move can take the pointer.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    // A widget that has no native window yet has no handle, and nothing happens.
    if (QWindow* handle = window->windowHandle())
        handle->startSystemMove();
}

QWidget* DragActiveWindow()
{
    QWidget* window = QApplication::activeWindow();
    if (!window || window->isMaximized() || window->isMinimized())
        return nullptr;
    DragWindow(window);
    return window;
}

} // namespace velka
