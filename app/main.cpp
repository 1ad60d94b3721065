#include "MessageBox.h"
#include "Startup.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// An error a window handler raises is shown and the run loop goes on, as RunGuarded does for
// the handlers that call it themselves.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            velka::ShowError(QString::fromUtf8(e.what()));
        } catch (...) {
            velka::ShowError(QStringLiteral("Неизвестная ошибка"));
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--store-secret") == 0) {
        QCoreApplication app(argc, argv); // the keychain talks to its service through Qt's event loop
        return velka::StoreSecretCommand(argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString(), stdin, stderr);
    }
    velka::InitializeModules();
    GuardedApplication app(argc, argv);
    QApplication::setApplicationDisplayName(velka::AppTitle);
    return velka::RunClient();
}
