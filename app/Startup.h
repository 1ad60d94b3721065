#pragma once

#include "AppConst.h"

#include <QString>

#include <cstdio>

namespace velka {

// The server's "version" option as read at start.
extern float ServerVersion;

// What a start ended in; every outcome but SignedIn ends the process once its message is gone.
enum class StartOutcome { AlreadyRunning, ServerUnreachable, Outdated, VersionUnreadable, SignInClosed, SignedIn };

// Before the application object exists: empty working folders, the effect duration, the
// two-digit-year window, then the settings from config.xml.
void InitializeModules();
// At process end, in reverse order: config.xml written, the session freed, the windows
// destroyed, the settings cleared. Not run when another instance was already running.
void FinalizeModules();

// The guard, the message window, the server session, the version gate and the sign-in page;
// after a sign-in the main window with its first fill. Needs the application object.
StartOutcome RunStartSequence();
// RunStartSequence, the run loop while a main window exists, FinalizeModules; the exit code.
int RunClient();

enum class VersionGate { Accepted, Outdated, Unreadable };
// The server's single-precision value against ClientVersion in extended precision; a value that
// is no number (the server's option held text that does not read as one) is Unreadable.
VersionGate CheckServerVersion(float serverVersion);
QString OutdatedVersionText(float serverVersion);
extern const QString UnreadableVersionText;

// Rounded to 3 significant digits, then written with exactly 2 decimals and "." whatever the
// locale (10.25 gives "10.30"); 1000 and more in exponent form ("1.23E+4").
QString FormatVersion(long double value);

// velka --store-secret NAME: reads the value from the first line of `in` and stores it. Only
// admin_password and dir_connection are accepted. Messages go to `err` and never hold the value
// (nor the name given, which may be a value typed in the wrong place). Returns the exit code.
int StoreSecretCommand(const QString& name, std::FILE* in, std::FILE* err);

} // namespace velka
