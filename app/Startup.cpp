/*
 * Runs the client's start and end. InitializeModules clears the working folders, sets the effect
 * duration and two-digit-year window, and loads config.xml before the application object exists.
 * RunClient then runs RunStartSequence: the single-instance guard, the server session and its
 * version gate, the sign-in page and, after a sign-in, the main window and the event loop.
 * FinalizeModules follows on every outcome but AlreadyRunning: it saves config.xml, closes the
 * session and destroys the windows. The version check, its message text and the --store-secret
 * command are kept here too.
 */
#include "Startup.h"

#include "Effects.h"
#include "Formatting.h"
#include "GrayOut.h"
#include "Locale.h"
#include "MessageBox.h"
#include "ProtectedStore.h"
#include "ServerSession.h"
#include "Settings.h"
#include "SignIn.h"
#include "SingleInstance.h"
#include "TfrmMain.h"
#include "TfrmMessage.h"
#include "uClientApp.h"

#include <QApplication>
#include <QPointer>

#include <cmath>
#include <memory>
#include <string>

namespace velka {

// Set only when the server answered; otherwise it keeps its previous value, 0 at first.
float ServerVersion = 0;

const QString UnreadableVersionText =
    QStringLiteral("Не удалось прочитать версию программы, которую требует сервер. Обратитесь к администратору.");

namespace {

const QString alreadyRunningText = QStringLiteral("Внимание! Программа уже запущена.");
const QString outdatedText =
    QStringLiteral("Вы используйте устаревшую версию программы, скачайте с сайта ЗОРТ обновление до версии: ");

// The windows the start-up made; destroyed at process end while the application still exists.
std::unique_ptr<TfrmMessage> startupMessage;
std::unique_ptr<TfrmMessage> mainMessage;
QPointer<TfrmMain> mainWindow;

// Clears only the folder paths; the server settings are cleared separately in FinalizeModules.
void clearPathsAndSettings()
{
    AppPath.clear();
    DataPath.clear();
    ImportPath.clear();
    ExportPath.clear();
    BackUpPath.clear();
    InstallPath.clear();
}

// Sets the wait cursor and restores it on scope exit, including early returns and exceptions.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The stage after a successful sign-in: the main window, the message window that from now on
// is the process's one, and the main window's first fill.
void OpenMainWindow()
{
    // A QPointer, so a window destroyed elsewhere reads as null, and the delete in FinalizeModules
    // then does nothing.
    mainWindow = new TfrmMain;
    SetMainForm(mainWindow);
    // The sign-in message window stays alive until FinalizeModules; it just stops being the
    // process's message window here.
    mainMessage = std::make_unique<TfrmMessage>();
    SetMessageWindow(mainMessage.get());
    {
        BusyCursor busy;
        PrepareMainWindow();
    }
    mainWindow->show();
}

} // namespace

void InitializeModules()
{
    clearPathsAndSettings();
    AnimationDuration = 300;
    HideGrayOut();
    SetTwoDigitYearWindow(99);
    LoadSettings();
}

void FinalizeModules()
{
    // Saved before the values below are cleared, so the file gets what was loaded or changed
    // during the run.
    SaveSettings();
    CloseServerSession();
    HideGrayOut();
    delete mainWindow.data();
    SetMainForm(nullptr);
    SetMessageWindow(nullptr);
    mainMessage.reset();
    startupMessage.reset();
    OrganizationName.clear();
    ServerAddress.clear();
    ServerPort.clear();
    AdminLogin.clear();
    clearPathsAndSettings();
}

StartOutcome RunStartSequence()
{
    // An unavailable guard (no runtime folder to lock in) must not keep the user out.
    if (platform::AcquireInstanceGuard(AppTitle.toStdString()) == platform::InstanceGuard::AlreadyRunning) {
        ShowMessage(alreadyRunningText);
        return StartOutcome::AlreadyRunning;
    }
    InstallFontFallbacks();
    startupMessage = std::make_unique<TfrmMessage>();
    SetMessageWindow(startupMessage.get());

    bool answered = false;
    {
        BusyCursor busy;
        // The scope ends before any modal message appears, so the busy cursor is gone by then.
        answered = OpenServerSession();
        if (answered)
            ServerVersion = GetServerVersion();
    }
    if (!answered) {
        startupMessage->ShowModalForm(msgtError, QStringLiteral("Ошибка!"), ServerNotRespondingText);
        return StartOutcome::ServerUnreachable;
    }
    switch (CheckServerVersion(ServerVersion)) {
    case VersionGate::Accepted:
        break;
    case VersionGate::Outdated:
        startupMessage->ShowModalForm(msgtError, QStringLiteral("Внимание"), OutdatedVersionText(ServerVersion));
        return StartOutcome::Outdated;
    case VersionGate::Unreadable:
        startupMessage->ShowModalForm(msgtError, QStringLiteral("Внимание"), UnreadableVersionText);
        return StartOutcome::VersionUnreadable;
    }
    // Any result other than 1, such as the page being closed, ends the start without a sign-in.
    if (startupMessage->ShowModalForm(msgtLogin, QStringLiteral("Авторизация"), QString()) != 1)
        return StartOutcome::SignInClosed;
    OpenMainWindow();
    return StartOutcome::SignedIn;
}

int RunClient()
{
    const StartOutcome outcome = RunStartSequence();
    if (outcome == StartOutcome::AlreadyRunning)
        return 0; // nothing else runs, config.xml is left as the running instance has it
    // Only a signed-in start enters the event loop; every other outcome goes straight to cleanup,
    // and the exit code is 0 in all cases.
    if (outcome == StartOutcome::SignedIn)
        QApplication::exec();
    FinalizeModules();
    return 0;
}

VersionGate CheckServerVersion(float serverVersion)
{
    // NaN or infinity means the option could not be read as a number.
    if (!std::isfinite(serverVersion))
        return VersionGate::Unreadable;
    return static_cast<long double>(serverVersion) <= ClientVersion ? VersionGate::Accepted : VersionGate::Outdated;
}

QString OutdatedVersionText(float serverVersion)
{
    return outdatedText + FormatVersion(serverVersion);
}

QString FormatVersion(long double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    const bool negative = std::signbit(value);
    // The exact decimal expansion, so halves are judged on the true value (10.25 is exact).
    char buffer[80];
    // The output has the form d.ddd…e±XX. For 10.25 it is "1.025…e+01", so the digits are "1025…"
    // and the exponent is 1.
    std::snprintf(buffer, sizeof buffer, "%.40Le", std::fabs(value));
    const std::string text(buffer);
    const auto e = text.find('e');
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    int exponent = std::stoi(text.substr(e + 1));
    long long three = std::stoll(digits.substr(0, 3));
    // For 10.25, three is 102 and the fourth digit '5' raises it to 103.
    if (digits[3] >= '5')
        ++three; // the fourth digit decides; halves go up
    // Rounding up can carry into a fourth digit: 999.6 gives 999 then 1000, which becomes 100 with
    // exponent 3, written "1.00E+3".
    if (three == 1000) {
        three = 100;
        ++exponent;
    }
    if (three == 0)
        return QStringLiteral("0.00");
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (exponent >= 3)
        return sign +
               QStringLiteral("%1.%2E+%3").arg(three / 100).arg(three % 100, 2, 10, QLatin1Char('0')).arg(exponent);
    // The rounded value is `three` * 10^(exponent - 2); in hundredths `three` * 10^exponent.
    long long hundredths = 0;
    // For 10.25, exponent 1 gives 103 × 10 = 1030 hundredths, written "10.30".
    if (exponent >= 0) {
        hundredths = three;
        for (int i = 0; i < exponent; ++i)
            hundredths *= 10;
    } else if (exponent >= -3) {
        long long divisor = 1;
        for (int i = 0; i < -exponent; ++i)
            divisor *= 10;
        hundredths = (three * 2 + divisor) / (2 * divisor); // halves go up
    }
    if (hundredths == 0)
        return QStringLiteral("0.00");
    return sign + QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

int StoreSecretCommand(const QString& name, std::FILE* in, std::FILE* err)
{
    const QStringList accepted = {QStringLiteral("admin_password"), QStringLiteral("dir_connection")};
    if (!accepted.contains(name)) {
        // Neither the given name nor the value is echoed.
        std::fputs("velka --store-secret: the name must be admin_password or dir_connection; the value is read "
                   "from standard input.\n",
                   err);
        return 1;
    }
    std::string line;
    // Only the first line is read; anything after the newline is left unread.
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in))
        line.push_back(static_cast<char>(c));
    // Drops the CR of a CR LF line end.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty()) {
        std::fprintf(err, "velka --store-secret: no value for %s on standard input; nothing stored.\n",
                     qPrintable(name));
        return 1;
    }
    QString value = QString::fromUtf8(line);
    // Both copies of the value are overwritten with zeros once they are no longer needed.
    std::fill(line.begin(), line.end(), '\0');
    const bool stored = StoreSecret(name, value);
    value.fill(QChar(u'\0'));
    if (!stored) {
        std::fprintf(err, "velka --store-secret: %s could not be stored.\n", qPrintable(name));
        return 1;
    }
    std::fprintf(err, "velka --store-secret: %s stored.\n", qPrintable(name));
    return 0;
}

} // namespace velka
