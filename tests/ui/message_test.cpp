/*
 * Tests the modal message window TfrmMessage: its pages, sizes and centring, its fade in and out
 * on the manual effect clock, and the dimming overlay. It also checks how keys, buttons and a
 * system close become a single dialog result. MessageWindowTest runs ShowModalForm inside a real
 * modal loop and acts from a zero-interval timer once the window is visible and animating.
 * SignInWindowTest adds a real ServerFixture, a secrets file and a working folder shared by the
 * whole suite, plus a message hook that keeps error texts.
 */
#include "EffectClock.h"
#include "Effects.h"
#include "GrayOut.h"
#include "MessageBox.h"
#include "ProtectedStore.h"
#include "ServerFixture.h"
#include "ServerSession.h"
#include "Settings.h"
#include "TfrmMessage.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace velka;
using velka::test::ServerFixture;

namespace {

// The window runs its real modal loop; the test acts from inside it on the driven effect clock.
class MessageWindowTest : public ::testing::Test {
protected:
    // The clock goes manual before anything is shown, so each fade advances only through
    // AdvanceEffectClock.
    void SetUp() override
    {
        SetEffectClockManual(true);
        connect();
    }
    void TearDown() override
    {
        // Removes any dimming windows a failed test left behind before the next test starts.
        HideGrayOut();
        SetEffectClockManual(false);
    }
    void connect()
    {
        // Every finished signal appends its result, so tests can check that exactly one result was
        // emitted, not only what ShowModalForm returned.
        QObject::connect(&frm, &QDialog::finished, [this](int r) { results.append(r); });
    }

    // Shows the page modally and runs `act` once the window is up; a window that never closes
    // ends the loop with 99 after 10 s so the test fails instead of hanging.
    int run(TMsgType kind, const QString& title, const QString& text, const std::function<void()>& act)
    {
        // Acts once the window's show has finished (the overlay lets queued events run while
        // it appears) and its fade-in has started.
        QTimer poll;
        // With interval 0 the timer fires on every pass of the modal loop's event processing; act
        // runs once, because the timer is stopped before act is called.
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, &frm, [&] {
            if (frm.isVisible() && IsAnimating(&frm)) {
                poll.stop();
                act();
            }
        });
        poll.start();
        // The single shot stays pending after run returns and is dropped only when frm is
        // destroyed with the fixture.
        QTimer::singleShot(10000, &frm, [this] { frm.done(99); });
        return frm.ShowModalForm(kind, title, text);
    }
    void fadeIn()
    {
        // 300 ms of clock takes the fade-in from 0 to full. This ASSERT only returns from fadeIn,
        // so the calling lambda carries on if it fails.
        AdvanceEffectClock(300);
        ASSERT_EQ(Alpha(&frm), 255);
    }
    void key(int k)
    {
        QWidget* target = QApplication::focusWidget();
        // Sends to the focused widget only when it lies in this window, otherwise to the window
        // itself.
        QTest::keyClick(target && target->window() == &frm ? target : &frm, Qt::Key(k));
    }

    // QTest::keyClicks knows Latin letters only; this types any text as real key presses.
    static void type(QWidget* w, const QString& text)
    {
        for (const QChar ch : text) {
            // Each character goes as a press and a release with Key_unknown, carrying the
            // character as event text, so the widget reacts to the text alone.
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }

    // One window per test; the modal loop, both timers and the finished connection all use this
    // instance.
    TfrmMessage frm;
    QList<int> results;
};

struct KeyCase {
    const char* name;
    TMsgType kind;
    int key;
    // The dialog result the key must produce, both returned and emitted.
    int expected;
};

class MessageKeys : public MessageWindowTest, public ::testing::WithParamInterface<KeyCase> {};

// The window must still be visible 150 ms after the key and close only when 300 ms have passed. It
// must then report the key's result once, as return value and through finished, with every overlay
// gone.
TEST_P(MessageKeys, KeyClosesWithItsResultAfterTheFade)
{
    const KeyCase& c = GetParam();
    const int result = run(c.kind, QStringLiteral("Внимание"), QStringLiteral("Текст"), [&] {
        fadeIn();
        key(c.key);
        EXPECT_TRUE(frm.isVisible()); // the result waits for the fade
        AdvanceEffectClock(150);
        EXPECT_TRUE(frm.isVisible());
        AdvanceEffectClock(150);
    });
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(results, QList<int>{c.expected});
    EXPECT_TRUE(GrayOutWindows().isEmpty());
}

// Enter gives 1 only on the button page; every other listed key and kind gives 2.
INSTANTIATE_TEST_SUITE_P(Message, MessageKeys,
                         ::testing::Values(KeyCase{"EscapeOnError", msgtError, Qt::Key_Escape, 2},
                                           KeyCase{"EnterOnError", msgtError, Qt::Key_Return, 2},
                                           KeyCase{"KeypadEnterOnPreview", msgtPreview, Qt::Key_Enter, 2},
                                           KeyCase{"EscapeOnButtonPage", msgtButton, Qt::Key_Escape, 2},
                                           KeyCase{"EnterOnButtonPage", msgtButton, Qt::Key_Return, 1},
                                           KeyCase{"EscapeOnLoginPage", msgtLogin, Qt::Key_Escape, 2}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// PrepareForm alone, without showing, must pick the page, resize, show lblLocale only for login,
// set the caption and centre on the primary screen. For the 550x210 error page that is (screen
// width − 550)/2 across and (screen height − 210)/2 down from the screen's top-left, in integer
// division. The login field is filled before each case, so the login case proves it is emptied.
TEST_F(MessageWindowTest, PagesTakeTheirSizeAndTextsAndCentreOnThePrimaryScreen)
{
    struct Case {
        TMsgType kind;
        QWidget* page;
        QSize size;
        bool indicator;
    };
    const Case cases[] = {
        {msgtError, frm.tsError, {550, 210}, false},
        {msgtLogin, frm.tsLogin, {500, 360}, true},
        {msgtButton, frm.tsButton, {500, 280}, false},
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        frm.edtLogin->setText(QStringLiteral("OLD"));
        frm.PrepareForm(c.kind, QStringLiteral("Заголовок"), QStringLiteral("Сообщение"));
        EXPECT_EQ(frm.pcMessage->currentWidget(), c.page);
        EXPECT_EQ(frm.size(), c.size);
        EXPECT_EQ(frm.lblLocale->isVisibleTo(&frm), c.indicator);
        EXPECT_EQ(frm.lblInfo->text(), QStringLiteral("Заголовок"));
        EXPECT_EQ(frm.pos(), screen.topLeft() + QPoint((screen.width() - c.size.width()) / 2,
                                                       (screen.height() - c.size.height()) / 2));
        if (c.kind == msgtLogin) {
            EXPECT_TRUE(frm.edtLogin->text().isEmpty());
        }
    }
    // Both message labels hold the text, which was the same in every case.
    EXPECT_EQ(frm.lblError->text(), QStringLiteral("Сообщение"));
    EXPECT_EQ(frm.lblMessage->text(), QStringLiteral("Сообщение"));

    // The preview kind shows the error page and leaves size, indicator and texts as they were.
    frm.PrepareForm(msgtPreview, QStringLiteral("Просмотр"), QStringLiteral("не используется"));
    EXPECT_EQ(frm.pcMessage->currentWidget(), frm.tsError);
    // 500x280 is the size the button case left, showing that the preview kind does not resize.
    EXPECT_EQ(frm.size(), QSize(500, 280));
    EXPECT_EQ(frm.lblError->text(), QStringLiteral("Сообщение"));
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Авторизация. Информационная панель ВЕЛКА"));
}

// Once the window is up there must be one dimming window per screen and alpha 0. After closing
// from full opacity, every overlay is gone and alpha is back at 0.
TEST_F(MessageWindowTest, ShownWindowDimsEveryScreenAndFadesIn)
{
    run(msgtError, QStringLiteral("Ошибка!"), QStringLiteral("Текст"), [&] {
        EXPECT_EQ(GrayOutWindows().size(), QGuiApplication::screens().size());
        EXPECT_EQ(Alpha(&frm), 0);
        AdvanceEffectClock(150);
        EXPECT_EQ(Alpha(&frm), 64); // 255 * 0.25 = 63.75
        fadeIn();
        frm.btnClose->click();
        AdvanceEffectClock(300);
    });
    EXPECT_TRUE(GrayOutWindows().isEmpty());
    EXPECT_EQ(Alpha(&frm), 0);
}

// btnDelete starts the close with result 1. btnClose and Esc arriving during that fade must
// neither replace the result nor emit a second finished. qWait(0) lets queued events run before
// the loop returns.
TEST_F(MessageWindowTest, TwoQuickClosesGiveOneResult)
{
    const int result = run(msgtButton, QStringLiteral("Удаление"), QStringLiteral("Удалить?"), [&] {
        fadeIn();
        frm.btnDelete->click();
        AdvanceEffectClock(100);
        frm.btnClose->click();
        key(Qt::Key_Escape);
        AdvanceEffectClock(1000);
        QTest::qWait(0);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(results, QList<int>{1});
}

TEST_F(MessageWindowTest, ClosingBeforeTheFadeInMovesStillCloses)
{
    // At opacity 0 no fade-out can start; the window must close all the same.
    const int result = run(msgtError, QStringLiteral("Ошибка!"), QString(), [&] {
        // Both presses come before any clock movement, while alpha is still 0.
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(results, QList<int>{2});
    EXPECT_TRUE(GrayOutWindows().isEmpty());
}

// close() on a shown window must not hide it at once; the window fades out first and ends with 2,
// the same result as Esc.
TEST_F(MessageWindowTest, SystemCloseGoesThroughTheFade)
{
    const int result = run(msgtLogin, QStringLiteral("Авторизация"), QString(), [&] {
        fadeIn();
        frm.close();
        EXPECT_TRUE(frm.isVisible());
        AdvanceEffectClock(300);
    });
    EXPECT_EQ(result, 2);
}

// type() gives the upper-casing real key text: "дзо" becomes "ДЗО", and "x" inserted at position 1
// gives "ДXЗО" with the cursor just after it. The password field upper-cases too, while showing
// one asterisk per character.
TEST_F(MessageWindowTest, LoginFieldsUpperCaseTypingKeepTheCursorAndHideThePassword)
{
    run(msgtLogin, QStringLiteral("Авторизация"), QString(), [&] {
        fadeIn();
        QTRY_COMPARE(QApplication::focusWidget(), frm.edtLogin);
        type(frm.edtLogin, QStringLiteral("дзо"));
        EXPECT_EQ(frm.edtLogin->text(), QStringLiteral("ДЗО"));
        frm.edtLogin->setCursorPosition(1);
        type(frm.edtLogin, QStringLiteral("x"));
        EXPECT_EQ(frm.edtLogin->text(), QStringLiteral("ДXЗО"));
        EXPECT_EQ(frm.edtLogin->cursorPosition(), 2);

        type(frm.edtPassword, QStringLiteral("pass"));
        EXPECT_EQ(frm.edtPassword->text(), QStringLiteral("PASS"));
        EXPECT_EQ(frm.edtPassword->displayText(), QStringLiteral("****"));
        key(Qt::Key_Escape);
        AdvanceEffectClock(300);
    });
}

// Focus alone must switch lblLocale: "EN" in the password field, "РУ" in the login field.
// QTRY_COMPARE polls until the label matches or times out.
TEST_F(MessageWindowTest, EnteringAFieldShowsItsKeyboardLayout)
{
    run(msgtLogin, QStringLiteral("Авторизация"), QString(), [&] {
        fadeIn();
        frm.edtPassword->setFocus();
        QTRY_COMPARE(frm.lblLocale->text(), QStringLiteral("EN"));
        frm.edtLogin->setFocus();
        QTRY_COMPARE(frm.lblLocale->text(), QStringLiteral("РУ"));
        key(Qt::Key_Escape);
        AdvanceEffectClock(300);
    });
}

// The sign-in page against the real registry-server: one refusal, one directory failure and one
// success through the window (the sign-in rules themselves are tested with SignIn).
class SignInWindowTest : public MessageWindowTest {
protected:
    // Order matters. The secrets variable is set before any secret is stored. The folder is
    // switched before SaveSettings and OpenServerSession, so the session finds config.xml in the
    // temporary folder. The session opens last, once address, port and secrets are in place. These
    // objects live on the heap so they outlive every test of the suite.
    static void SetUpTestSuite()
    {
        secrets = new QTemporaryDir;
        qputenv("VELKA_SECRETS_FILE", secrets->filePath(QStringLiteral("secrets")).toUtf8());
        server = new ServerFixture;
        ASSERT_TRUE(server->start()) << qPrintable(server->error());
        ASSERT_TRUE(server->addUser(QStringLiteral("ДЗО"), 3, password));
        // The session reads config.xml from the current folder.
        oldCurrent = new QString(QDir::currentPath());
        QDir::setCurrent(secrets->path());
        ServerAddress = server->address();
        ServerPort = server->portText();
        SaveSettings();
        ASSERT_TRUE(StoreSecret(QStringLiteral("admin_password"), ServerFixture::kAdminPassword));
        // A directory that cannot be opened: only logins that need it fail.
        ASSERT_TRUE(StoreSecret(QStringLiteral("dir_connection"),
                                QStringLiteral("sqlite:") + secrets->filePath(QStringLiteral("missing/dir.db"))));
        ASSERT_TRUE(OpenServerSession());
    }
    static void TearDownTestSuite()
    {
        // The session closes before the server is deleted. The old folder is restored only if it
        // was recorded, since a failed ASSERT can end SetUpTestSuite before that point.
        CloseServerSession();
        if (oldCurrent)
            QDir::setCurrent(*oldCurrent);
        delete oldCurrent;
        delete server;
        delete secrets;
        qunsetenv("VELKA_SECRETS_FILE");
    }
    void SetUp() override
    {
        MessageWindowTest::SetUp();
        // Only error-flagged texts are kept; the directory test expects exactly one.
        SetMessageHook([this](const QString& text, bool isError) {
            if (isError)
                errors.append(text);
        });
    }
    void TearDown() override
    {
        SetMessageHook({});
        MessageWindowTest::TearDown();
    }
    // Sets the fields directly, so nothing is upper-cased on the way, and submits with Return.
    void signIn(const QString& login, const QString& pass)
    {
        frm.edtLogin->setText(login);
        frm.edtPassword->setText(pass);
        key(Qt::Key_Return);
    }

    static inline const QString password = QStringLiteral("ВЕРНЫЙ-1"); // the field upper-cases what is typed
    static inline QTemporaryDir* secrets = nullptr;
    static inline QString* oldCurrent = nullptr;
    static inline ServerFixture* server = nullptr;
    QStringList errors;
};

// A refused password starts a shake, not a close. After the shake the window is back at its start,
// fully opaque, with both fields kept and no result. The second attempt with the right password
// then closes with 1 and reports no error text.
TEST_F(SignInWindowTest, RefusedSignInShakesAndTheNextAttemptSignsIn)
{
    const int result = run(msgtLogin, QStringLiteral("Авторизация"), QString(), [&] {
        fadeIn();
        const QPoint start = frm.pos();
        signIn(QStringLiteral("ДЗО"), QStringLiteral("НЕВЕРНЫЙ"));
        EXPECT_TRUE(IsAnimating(&frm));
        AdvanceEffectClock(37); // p = 1/8 of the shake: 5 pixels off
        EXPECT_EQ(frm.pos(), start + QPoint(5, 5));
        AdvanceEffectClock(300);
        EXPECT_EQ(frm.pos(), start);
        EXPECT_TRUE(frm.isVisible());
        EXPECT_EQ(Alpha(&frm), 255);
        EXPECT_EQ(frm.edtLogin->text(), QStringLiteral("ДЗО"));
        EXPECT_EQ(frm.edtPassword->text(), QStringLiteral("НЕВЕРНЫЙ"));
        EXPECT_TRUE(results.isEmpty());

        signIn(QStringLiteral("ДЗО"), password);
        AdvanceEffectClock(300);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(results, QList<int>{1});
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(GrayOutWindows().isEmpty());
}

// The auditor login needs the directory, and the stored connection points at a file that cannot be
// opened. Exactly one error must be reported, without the password in its text, and the window
// stays open until Esc ends it with 2.
TEST_F(SignInWindowTest, DirectoryFailureIsShownAndTheWindowStays)
{
    const int result = run(msgtLogin, QStringLiteral("Авторизация"), QString(), [&] {
        fadeIn();
        signIn(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword);
        EXPECT_EQ(errors.size(), 1);
        EXPECT_FALSE(IsAnimating(&frm)); // no shake: the error box said what went wrong
        EXPECT_TRUE(frm.isVisible());
        EXPECT_FALSE(errors.value(0).contains(ServerFixture::kAuditorPassword));
        key(Qt::Key_Escape);
        AdvanceEffectClock(300);
    });
    EXPECT_EQ(result, 2);
}

// Not a check: with VELKA_SCREENSHOT_DIR set (under Xvfb, QT_QPA_PLATFORM=xcb) it saves the
// sign-in page as the documentation shows it.
TEST_F(MessageWindowTest, SignInPageScreenshot)
{
    // An unset or empty variable skips the test before any window is shown.
    const QString folder = qEnvironmentVariable("VELKA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "set VELKA_SCREENSHOT_DIR to write docs/screenshots/signin.png";
    run(msgtLogin, QStringLiteral("Авторизация"), QString(), [&] {
        fadeIn();
        type(frm.edtLogin, QStringLiteral("дзо"));
        frm.edtPassword->setFocus();
        type(frm.edtPassword, QStringLiteral("secret"));
        frm.edtLogin->setFocus();
        QTRY_COMPARE(frm.lblLocale->text(), QStringLiteral("РУ"));
        // grab renders the window into a pixmap, which is saved as signin.png in the given folder.
        EXPECT_TRUE(frm.grab().save(folder + QStringLiteral("/signin.png")));
        key(Qt::Key_Escape);
        AdvanceEffectClock(300);
    });
}

} // namespace
