#pragma once

// Shared by the list benchmark programs: the real main window on the offscreen platform, its list
// page answered by a signed-in client of the benchmark server, and a best-of-N stopwatch.
//   PROGRAM --sql            prints the SELECT the case measures (for the sqlite3 reference)
//   PROGRAM ADDRESS PORT LOGIN PASSWORD [RUNS]   prints the best time in seconds
#include "ListPage.h"
#include "ListRequests.h"
#include "PatientGridView.h"
#include "RegistryClient.h"
#include "TfrmMain.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

namespace velka::bench {

struct ListBench {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<RegistryClient> client;
    std::unique_ptr<TfrmMain> window;
    int runs = 3;

    // False (with a message on stderr) when the arguments or the sign-in fail.
    bool start(int& argc, char** argv)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        const QStringList args = QApplication::arguments();
        if (args.size() < 5) {
            std::fprintf(stderr, "usage: %s --sql | ADDRESS PORT LOGIN PASSWORD [RUNS]\n", argv[0]);
            return false;
        }
        if (args.size() > 5)
            runs = std::max(1, args[5].toInt());
        client = std::make_unique<RegistryClient>(RegistryModel::instance(), args[1], args[2]);
        if (!client->SetUser(args[3], args[4])) {
            std::fprintf(stderr, "sign-in refused\n");
            return false;
        }
        SetListQueryHook([this](const QString& sql) { return client->ExecuteList(sql); });
        window = std::make_unique<TfrmMain>();
        window->resize(1280, 800);
        window->show();
        QCoreApplication::processEvents();
        return true;
    }

    // The grid drawn as the user would see it after the step.
    static void paint()
    {
        QCoreApplication::processEvents();
        ListGrid()->viewport()->repaint();
    }

    // Best wall time in seconds of step over the runs; prepare runs untimed before each one.
    double best(const std::function<void()>& step, const std::function<void()>& prepare = {}) const
    {
        double best = std::numeric_limits<double>::infinity();
        for (int i = 0; i < runs; ++i) {
            if (prepare)
                prepare();
            QElapsedTimer t;
            t.start();
            step();
            best = std::min(best, double(t.nsecsElapsed()) / 1e9);
        }
        return best;
    }

    ~ListBench()
    {
        SetListQueryHook({});
        window.reset();
    }
};

inline bool printSql(int argc, char** argv, const QString& sql)
{
    if (argc == 2 && QByteArray(argv[1]) == "--sql") {
        std::fputs(sql.toUtf8().constData(), stdout);
        return true;
    }
    return false;
}

} // namespace velka::bench
