#pragma once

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

void LoadSettings(const QString& fileName = QStringLiteral("config.xml"));
void SaveSettings(const QString& fileName = QStringLiteral("config.xml"));
void InitPaths(std::initializer_list<TPathDir> dirs);

} // namespace velka
