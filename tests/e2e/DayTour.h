#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velka::e2e {

// One user's whole day through the real client windows, against a running registry-server and its
// directory: sign-in, dashboard, a group list with both marks and "Отобрать", the organisation,
// branch and district choices, a search by name and by SNILS, the card, the three reports read
// back, the group summary on the clipboard, the settings saved, and closing with config.xml
// written. Every figure is checked against counts taken straight from the registry database.
//
// The caller prepares the current folder (config.xml pointing at the server) and the protected
// store (VELKA_SECRETS_FILE with admin_password and dir_connection), as a user's machine has them.
struct TourOptions {
    QString login;
    QString password;
    QString registryDb;    // the server's database, read directly for the expected figures
    QString screenshotDir; // a PNG of every screen when not empty
    std::function<void(const QString& line)> log;
};

struct TourStep {
    QString name;
    bool ok = false;
    QString detail; // what was expected and what showed, when it failed
};

class DayTour {
public:
    explicit DayTour(TourOptions options);

    // Runs every step; true when all of them showed what they should.
    bool run();
    const QList<TourStep>& steps() const { return m_steps; }
    QStringList failures() const;

private:
    struct Impl;
    TourOptions m_options;
    QList<TourStep> m_steps;
};

} // namespace velka::e2e
