// velka-tour: the headless demo. Signs in as the given auditor, walks through every screen of the
// client, writes each report, saves a PNG of each screen, and exits 0 only when every step showed
// what it should. scripts/demo --headless runs it with the demo's config.xml and protected store.
#include "DayTour.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("screenshots"), QStringLiteral("Folder for the screenshots."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("db"), QStringLiteral("The registry database, for the expected figures."),
                      QStringLiteral("FILE")});
    parser.process(app);

    velka::e2e::TourOptions options;
    options.login = qEnvironmentVariable("VELKA_TOUR_LOGIN");
    options.password = qEnvironmentVariable("VELKA_TOUR_PASSWORD");
    options.registryDb = parser.value(QStringLiteral("db"));
    options.screenshotDir = parser.value(QStringLiteral("screenshots"));
    options.log = [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    if (options.login.isEmpty() || options.registryDb.isEmpty()) {
        std::fprintf(stderr, "velka-tour: VELKA_TOUR_LOGIN, VELKA_TOUR_PASSWORD and --db are needed\n");
        return 2;
    }
    velka::e2e::DayTour tour(options);
    return tour.run() ? 0 : 1;
}
