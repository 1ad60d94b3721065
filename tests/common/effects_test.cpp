/*
 * Tests for the widget effects (slide, alpha fade, background recolour, shake), the per-screen
 * gray-out overlay and a few window helpers. Almost every effect test runs on the manual effect
 * clock, so values are checked at exact elapsed times: each effect eases quadratically from its
 * start value to its target over AnimationDuration, which is read when the effect starts. A newer
 * effect on a widget stops the older one where it stands and drops its action. The action runs
 * once, only on a tick, never inside the starting call.
 */
#include "EffectClock.h"
#include "Effects.h"
#include "GrayOut.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace velka;

namespace {

// Every effect test runs on the driven clock: time moves only when the test advances it.
class EffectsTest : public ::testing::Test {
protected:
    // Each test starts with a 300 ms duration and a 200x150 form with alpha blending on at 255.
    // Blending must be on, because AnimateAlpha on a form without it starts nothing. The 50x40
    // black panel is the form's child, so it is destroyed with the form.
    void SetUp() override
    {
        SetEffectClockManual(true);
        AnimationDuration = 300;
        form = std::make_unique<QWidget>();
        form->setGeometry(100, 100, 200, 150);
        SetAlphaBlend(form.get(), true);
        SetAlpha(form.get(), 255);
        panel = new QWidget(form.get());
        panel->setGeometry(0, 0, 50, 40);
        SetBackgroundColor(panel, QColor(0, 0, 0));
    }
    // The form is destroyed before the real clock returns, so no effect of this test is driven by
    // the real timer. The duration is reset because several tests change it.
    void TearDown() override
    {
        form.reset();
        AnimationDuration = 300;
        SetEffectClockManual(false);
    }
    // The counter is captured by reference, so it must outlive any effect whose action can still
    // run; every counter here is a local of a test whose effects end before it returns.
    EffectAction count(int& n)
    {
        return [&n](QWidget*) { ++n; };
    }

    std::unique_ptr<QWidget> form;
    QWidget* panel = nullptr;
};

// Values along the way: quadratic ease-in, halves rounded to the even neighbour, the end value
// exactly on the last tick, the action once.
enum class Kind { Slide, Alpha, Red };
// One row of the ease table: the start and target values, the elapsed time, the value expected
// then, and how many times the action should have run by that point.
struct EaseCase {
    const char* name;
    Kind kind;
    int from;
    int to;
    qint64 elapsed;
    int expected;
    int actions;
};

class EaseTest : public EffectsTest, public ::testing::WithParamInterface<EaseCase> {};

// Worked example: 0 to 10 at 150 of 300 ms gives p = 0.5 and 10 * 0.25 = 2.5, which rounds to the
// even 2; 0 to 14 gives 3.5, which rounds to 4. The extra 1000 ms at the end lets every row
// finish, so all of them must show exactly one action.
TEST_P(EaseTest, ValueAfterElapsedTime)
{
    const EaseCase& c = GetParam();
    int done = 0;
    int value = 0;
    switch (c.kind) {
    case Kind::Slide:
        panel->move(c.from, 7);
        ASSERT_TRUE(AnimateSlide(panel, c.to, false, count(done)));
        AdvanceEffectClock(c.elapsed);
        value = panel->x();
        EXPECT_EQ(panel->y(), 7);
        EXPECT_EQ(panel->size(), QSize(50, 40));
        break;
    case Kind::Alpha:
        SetAlpha(form.get(), c.from);
        ASSERT_TRUE(AnimateAlpha(form.get(), c.to, count(done)));
        AdvanceEffectClock(c.elapsed);
        value = Alpha(form.get());
        break;
    case Kind::Red:
        SetBackgroundColor(panel, QColor(c.from, 20, 30));
        ASSERT_TRUE(AnimateColor(panel, QColor(c.to, 20, 30), count(done)));
        AdvanceEffectClock(c.elapsed);
        value = BackgroundColor(panel).red();
        EXPECT_EQ(BackgroundColor(panel).green(), 20);
        EXPECT_EQ(BackgroundColor(panel).blue(), 30);
        break;
    }
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(done, c.actions);
    // Later ticks neither move the value nor run the action again.
    AdvanceEffectClock(1000);
    EXPECT_EQ(done, 1);
}

// The test names come from each row's name field, so every name must be unique and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(Effects, EaseTest,
                         ::testing::Values(EaseCase{"SlideStart", Kind::Slide, 0, 10, 0, 0, 0},
                                           EaseCase{"SlideHalfTimeIsQuarterWayHalfDown", Kind::Slide, 0, 10, 150, 2, 0},
                                           EaseCase{"SlideHalfUpToEven", Kind::Slide, 0, 14, 150, 4, 0},
                                           EaseCase{"SlideBackwards", Kind::Slide, 10, 0, 150, 8, 0},
                                           EaseCase{"SlideTenthOfTime", Kind::Slide, 0, 100, 30, 1, 0},
                                           EaseCase{"SlideJustBeforeEnd", Kind::Slide, 0, 1000, 299, 993, 0},
                                           EaseCase{"SlideEndsExactly", Kind::Slide, 0, 1000, 300, 1000, 1},
                                           EaseCase{"SlideLateTickStillEndsExactly", Kind::Slide, 3, 1001, 5000, 1001,
                                                    1},
                                           EaseCase{"AlphaFadeOutHalfTime", Kind::Alpha, 255, 0, 150, 191, 0},
                                           EaseCase{"AlphaFadeInHalfEven", Kind::Alpha, 0, 254, 150, 64, 0},
                                           EaseCase{"AlphaEnds", Kind::Alpha, 0, 255, 300, 255, 1},
                                           EaseCase{"ColourChannelHalfEven", Kind::Red, 0, 10, 150, 2, 0},
                                           EaseCase{"ColourChannelEnds", Kind::Red, 255, 21, 300, 21, 1}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// The first slide reaches 100 * 0.25 = 25 at half time. The second slide starts from 25 with its
// own full 300 ms, and at half time it stands at 25 - 6.25 = 18.75, shown as 19.
TEST_F(EffectsTest, NewerEffectStopsOlderWhereItStandsWithoutItsAction)
{
    int first = 0;
    int second = 0;
    panel->move(0, 0);
    AnimateSlide(panel, 100, false, count(first));
    AdvanceEffectClock(150);
    ASSERT_EQ(panel->x(), 25);

    AnimateSlide(panel, 0, false, count(second));
    EXPECT_EQ(panel->x(), 25); // stopped where it stood
    AdvanceEffectClock(150);   // the second slide runs its own full 300 ms from 25
    EXPECT_EQ(panel->x(), 19); // 25 - 25 * 0.25 = 18.75
    EXPECT_EQ(second, 0);
    AdvanceEffectClock(150);
    EXPECT_EQ(panel->x(), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// The fade reaches 255 - 63.75 = 191.25, shown as 191. The shake stops it there and does not
// restore the alpha, and the fade's action never runs.
TEST_F(EffectsTest, AnyNewEffectStopsAnotherKindOnTheSameObject)
{
    int fade = 0;
    AnimateAlpha(form.get(), 0, count(fade));
    AdvanceEffectClock(150);
    ASSERT_EQ(Alpha(form.get()), 191);
    AnimateShake(form.get());
    AdvanceEffectClock(1000);
    EXPECT_EQ(Alpha(form.get()), 191);
    EXPECT_EQ(fade, 0);
}

// The cases share one fixture, so alpha blending stays off after the second case. The later case
// and the alpha check still expect 255, because nothing changed it.
TEST_F(EffectsTest, NothingToChangeStartsNothingAndRunsNoAction)
{
    struct Case {
        const char* name;
        std::function<bool(EffectAction)> start;
    };
    const Case cases[] = {
        {"alpha already at target", [&](EffectAction a) { return AnimateAlpha(form.get(), 255, a); }},
        {"alpha switched off",
         [&](EffectAction a) {
             SetAlphaBlend(form.get(), false);
             return AnimateAlpha(form.get(), 0, a);
         }},
        {"colour already at target", [&](EffectAction a) { return AnimateColor(panel, QColor(0, 0, 0), a); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int done = 0;
        EXPECT_FALSE(c.start(count(done)));
        EXPECT_FALSE(IsAnimating(form.get()));
        EXPECT_FALSE(IsAnimating(panel));
        AdvanceEffectClock(1000);
        EXPECT_EQ(done, 0);
        EXPECT_EQ(Alpha(form.get()), 255);
    }
}

// No time passes before the second call, so the panel is still black and the call returns false.
// It still stops the orange recolour, which therefore never reaches its target or runs its action.
TEST_F(EffectsTest, EffectThatCannotStartStillStopsTheRunningOne)
{
    // Back to the colour it has: the running recolour must not go on to its old target.
    int done = 0;
    AnimateColor(panel, QColor(255, 128, 0), count(done));
    EXPECT_FALSE(AnimateColor(panel, QColor(0, 0, 0)));
    AdvanceEffectClock(1000);
    EXPECT_EQ(BackgroundColor(panel), QColor(0, 0, 0));
    EXPECT_EQ(done, 0);
}

// Unlike alpha and colour, a slide to the position it already has returns true and runs its action
// only when the full duration has passed.
TEST_F(EffectsTest, SlideToWhereItStandsTakesTheFullDuration)
{
    int done = 0;
    panel->move(30, 40);
    EXPECT_TRUE(AnimateSlide(panel, 40, true, count(done)));
    AdvanceEffectClock(299);
    EXPECT_EQ(done, 0);
    AdvanceEffectClock(1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(panel->pos(), QPoint(30, 40));
}

// At half time a vertical slide from 0 to 100 is at 25, and the x coordinate stays at 30.
TEST_F(EffectsTest, VerticalSlideKeepsLeftEdge)
{
    panel->move(30, 0);
    AnimateSlide(panel, 100, true);
    AdvanceEffectClock(150);
    EXPECT_EQ(panel->pos(), QPoint(30, 25));
}

TEST_F(EffectsTest, ShakeSwingsFivePixelsAndEndsExactlyWhereItStarted)
{
    // With 800 ms the offset is 5 * sin(4 * pi * p) on both axes. p = 1/8 and p = 3/8 fall on
    // whole milliseconds (100 and 300), which gives +5 and -5 exactly.
    AnimationDuration = 800; // whole milliseconds at the sine's peaks
    const QPoint start = form->pos();
    const QSize size = form->size();
    AnimateShake(form.get());
    AdvanceEffectClock(100); // p = 1/8: sin(pi/2)
    EXPECT_EQ(form->pos(), start + QPoint(5, 5));
    AdvanceEffectClock(200); // p = 3/8: sin(3 pi/2)
    EXPECT_EQ(form->pos(), start + QPoint(-5, -5));
    // The loop adds 460 ms, for 760 ms in all. Each sample must stay within five pixels, with
    // equal x and y offsets.
    for (int i = 0; i < 20; ++i) {
        AdvanceEffectClock(23);
        const QPoint offset = form->pos() - start;
        EXPECT_LE(std::abs(offset.x()), 5);
        EXPECT_EQ(offset.x(), offset.y());
    }
    AdvanceEffectClock(40); // 800 ms in all
    EXPECT_FALSE(IsAnimating(form.get()));
    EXPECT_EQ(form->pos(), start);
    EXPECT_EQ(form->size(), size);
}

// Even a zero duration leaves the alpha at 255 and the action unrun until the next tick, which
// then sets the target and runs the action.
TEST_F(EffectsTest, ActionNeverRunsInsideTheStartingCall)
{
    AnimationDuration = 0;
    int done = 0;
    AnimateAlpha(form.get(), 0, count(done));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Alpha(form.get()), 255);
    TickEffects();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Alpha(form.get()), 0);
}

// The duration is raised after the fade has started, and the fade still ends at 300 ms, so the
// fade kept the duration it read when it started.
TEST_F(EffectsTest, DurationIsReadWhenTheEffectStarts)
{
    int done = 0;
    AnimateAlpha(form.get(), 0, count(done));
    AnimationDuration = 5000;
    AdvanceEffectClock(300);
    EXPECT_EQ(done, 1);
}

// The action's own fade-in on the same form is not cancelled when the first fade finishes: alpha
// reads 0 with a new effect running, then 255 after another 300 ms.
TEST_F(EffectsTest, ActionMayStartTheNextEffectOnTheSameObject)
{
    int back = 0;
    AnimateAlpha(form.get(), 0, [&](QWidget* w) { AnimateAlpha(w, 255, count(back)); });
    AdvanceEffectClock(300);
    EXPECT_EQ(Alpha(form.get()), 0);
    EXPECT_TRUE(IsAnimating(form.get()));
    AdvanceEffectClock(300);
    EXPECT_EQ(Alpha(form.get()), 255);
    EXPECT_EQ(back, 1);
}

// Both effects increment the same counter. A count of 1 shows that the deleted widget's action
// never ran while the panel's did.
TEST_F(EffectsTest, DestroyedWidgetEndsItsEffectQuietly)
{
    int done = 0;
    auto* doomed = new QWidget(form.get());
    AnimateSlide(doomed, 100, false, count(done));
    AnimateColor(panel, QColor(9, 9, 9), count(done));
    delete doomed;
    AdvanceEffectClock(300);
    EXPECT_EQ(done, 1); // the panel's only
}

// This is the only effect test on the real timer. QTRY keeps processing events for up to 2000 ms
// until the 50 ms fade has run its action.
TEST_F(EffectsTest, TimerDrivesEffectsOnTheRealClock)
{
    SetEffectClockManual(false);
    AnimationDuration = 50;
    int done = 0;
    AnimateAlpha(form.get(), 0, count(done));
    EXPECT_EQ(done, 0);
    QTRY_COMPARE_WITH_TIMEOUT(done, 1, 2000);
    EXPECT_EQ(Alpha(form.get()), 0);
}

// Showing twice still yields one overlay per screen, in screen order, each matching its screen's
// geometry: black, alpha 64, disabled, visible, top-level, not stay-on-top. QPointer shows that
// hiding destroys the overlays, not only hides them.
TEST(GrayOut, OneOverlayPerScreenCoveringItsFullBounds)
{
    HideGrayOut(); // nothing shown: does nothing
    EXPECT_TRUE(GrayOutWindows().isEmpty());

    ShowGrayOut();
    ShowGrayOut();
    const auto screens = QGuiApplication::screens();
    const auto windows = GrayOutWindows();
    ASSERT_EQ(windows.size(), screens.size());
    QList<QPointer<QWidget>> watched;
    for (int i = 0; i < windows.size(); ++i) {
        QWidget* w = windows[i];
        watched.append(w);
        EXPECT_EQ(w->geometry(), screens[i]->geometry());
        EXPECT_EQ(Alpha(w), 64);
        EXPECT_EQ(BackgroundColor(w), QColor(Qt::black));
        EXPECT_FALSE(w->isEnabled());
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->isWindow());
        EXPECT_FALSE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    }
    HideGrayOut();
    EXPECT_TRUE(GrayOutWindows().isEmpty());
    for (const auto& w : watched)
        EXPECT_TRUE(w.isNull());
}

// The panel's 100x50 area spans offsets 0 to 99 and 0 to 49, yet offsets 100 and 50 still count as
// inside. Only 101, 51 or a negative offset counts as outside.
TEST(WindowHelpers, MouseOutsideCountsTheColumnAndRowJustPastThePanelAsInside)
{
    QWidget top;
    top.setGeometry(200, 150, 300, 300);
    QWidget panel(&top);
    panel.setGeometry(10, 20, 100, 50);
    top.show();
    const QPoint origin = panel.mapToGlobal(QPoint(0, 0));
    struct Case {
        int dx;
        int dy;
        bool outside;
    };
    const Case cases[] = {
        {0, 0, false},  {99, 0, false}, {100, 0, false}, {101, 0, true}, {0, 49, false},
        {0, 50, false}, {0, 51, true},  {-1, 0, true},   {0, -1, true},  {100, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        EXPECT_EQ(IsMouseOutside(&panel, origin + QPoint(c.dx, c.dy)), c.outside);
    }
}

// QTRY waits for the window system to activate and maximise the window. DragActiveWindow returns
// the active window only while it is not maximised.
TEST(WindowHelpers, DragActiveWindowLeavesMaximisedWindowAlone)
{
    QWidget w;
    w.setGeometry(50, 50, 200, 100);
    w.show();
    QApplication::setActiveWindow(&w);
    QTRY_COMPARE(QApplication::activeWindow(), &w);
    EXPECT_EQ(DragActiveWindow(), &w);
    w.showMaximized();
    QTRY_VERIFY(w.isMaximized());
    EXPECT_EQ(DragActiveWindow(), nullptr);
}

// SuspendRedraw and ResumeRedraw act on the window set by SetMainForm, and resuming with true
// re-enables the child too. With no main window, the last two calls only have to return.
TEST(WindowHelpers, RedrawResumesForWindowAndChildren)
{
    QWidget w;
    QWidget child(&w);
    SetMainForm(&w);
    SuspendRedraw();
    EXPECT_FALSE(w.updatesEnabled());
    EXPECT_FALSE(child.updatesEnabled());
    ResumeRedraw(nullptr, true);
    EXPECT_TRUE(w.updatesEnabled());
    EXPECT_TRUE(child.updatesEnabled());
    SetMainForm(nullptr);
    SuspendRedraw(); // no main window: nothing to do
    ResumeRedraw();
}

} // namespace
