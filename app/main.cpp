#include "Startup.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--store-secret") == 0) {
        QCoreApplication app(argc, argv); // the keychain talks to its service through Qt's event loop
        return velka::StoreSecretCommand(argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString(), stdin, stderr);
    }
    velka::InitializeModules();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(velka::AppTitle);
    return velka::RunClient();
}
