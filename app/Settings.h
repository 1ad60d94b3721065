#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>

namespace velka {

// Process-wide settings from config.xml (current folder) and the working folders.
extern QString ServerAddress;
extern QString ServerPort;
extern qint32 CurrentMO;
extern QString AdminLogin;

extern QString AppPath; // folder of the executable, with a trailing separator
extern QString DataPath;
extern QString ImportPath;
extern QString ExportPath;
extern QString BackUpPath;
extern QString InstallPath;

enum TPathDir { pdData, pdImport, pdExport, pdDesktop, pdBackUp, pdInstall };

// The deployment's default registry server (a build setting; empty unless the site sets it).
QString DefaultServerAddress();
inline constexpr const char* DefaultServerPort = "8058";
inline constexpr const char* DefaultAdminLogin = "АДМИН";

// A config.xml larger than this is not read: it counts as malformed.
inline constexpr qint64 MaxSettingsFileSize = 1024 * 1024;

void LoadSettings(const QString& fileName = QStringLiteral("config.xml"));
// Returns false when the file could not be written (the old file then stays as it was).
bool SaveSettings(const QString& fileName = QStringLiteral("config.xml"));
void InitPaths(std::initializer_list<TPathDir> dirs);

// LoadSettings for a config.xml that exists, given its contents; the reader's fuzz target uses it.
void LoadSettingsData(const QByteArray& data);
// The exact bytes SaveSettings writes for the current values.
QByteArray SettingsData();

} // namespace velka
