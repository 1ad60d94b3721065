/*
 * Checks that files reach an external launcher with each name intact and the right working folder,
 * that no zombie is left behind, and that failures raise ShellOpenError carrying the system code
 * and the file name. The fixture writes a recording shell script into a temporary folder and
 * points VELKA_OPEN_COMMAND at it for each test, then restores the old value. Launches finish
 * asynchronously, so every check first polls the script's log until it holds one end line per
 * expected run.
 */
#include "ShellOpen.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>

// GoogleTest picks this overload up to print QString values in failure messages.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace velka;

namespace {

// Spins the Qt event loop in 10 ms slices until the condition holds, and gives up after ten
// seconds.
bool WaitFor(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Children of this process that have not been collected, zombies included.
QByteArray ChildProcesses()
{
    QByteArray children;
    // Each thread has its own children file of space-separated ids; joining them all gives an
    // empty result only when no thread has a child left.
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (file.open(QIODevice::ReadOnly))
            children += file.readAll().trimmed();
    }
    return children;
}

// The launcher is replaced by a script that appends its working folder and arguments to a log,
// so no test opens a real program.
class ShellOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_launcher = m_dir.filePath(QStringLiteral("launcher"));
        m_log = m_launcher + QStringLiteral(".log");
        QFile script(m_launcher);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // $0 is the launcher path, so the log lands at m_log; quoting each argument keeps blanks,
        // quotes and $(...) literal, and the end line marks a finished run.
        script.write("#!/bin/sh\n"
                     "{ printf 'cwd=%s\\n' \"$(pwd)\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; "
                     "echo end; } >> \"$0.log\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_saved = qgetenv("VELKA_OPEN_COMMAND");
        qputenv("VELKA_OPEN_COMMAND", QFile::encodeName(m_launcher));
    }
    void TearDown() override
    {
        // A null saved value means the variable was unset before, which is not the same as set to
        // empty.
        if (m_saved.isNull())
            qunsetenv("VELKA_OPEN_COMMAND");
        else
            qputenv("VELKA_OPEN_COMMAND", m_saved);
    }
    QString touch(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        // Opening for writing creates the empty file; the absolute path is returned.
        file.open(QIODevice::WriteOnly);
        return file.fileName();
    }
    QString log() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool waitForRuns(int runs) const
    {
        // Runs are counted by end lines, so a log that is still being written is not counted
        // early.
        return WaitFor([&] { return log().count(QStringLiteral("end\n")) >= runs; });
    }

    QTemporaryDir m_dir;
    QString m_launcher, m_log;
    QByteArray m_saved;
};

TEST_F(ShellOpenTest, NamesReachTheLauncherWhole)
{
    // A name starting with a dash must not be read as an option, and quotes, $(...) and a glob
    // must reach the launcher unexpanded.
    const QString names[] = {
        QStringLiteral("отчет 14.12.2026.xlsx"),
        QStringLiteral("-h.xlsx"),
        QStringLiteral("a'b\"c $(touch x) *.xlsx"),
    };
    int runs = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString file = touch(name);
        OpenDocument(file);
        ASSERT_TRUE(waitForRuns(++runs));
        // Without a folder the launcher runs in the test's own current folder.
        EXPECT_TRUE(log().endsWith(QStringLiteral("cwd=%1\narg=%2\nend\n").arg(QDir::currentPath(), file)));
    }
    // Had a shell evaluated the third name, $(touch x) would have made this file.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("x"))));
}

TEST_F(ShellOpenTest, RelativeNameIsMadeAbsoluteAndFolderBecomesTheWorkingFolder)
{
    const QString file = touch(QStringLiteral("book.xlsx"));
    const QString folder = m_dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString relative = QDir::current().relativeFilePath(file);
    OpenDocument(relative, folder);
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(log(), QStringLiteral("cwd=%1\narg=%2\nend\n").arg(folder, file));
}

// Every call hands the file over again, returns at once and leaves no zombie behind.
TEST_F(ShellOpenTest, OpeningTwiceLaunchesTwiceAndCollectsTheLaunchers)
{
    const QString file = touch(QStringLiteral("book.xlsx"));
    OpenDocument(file);
    OpenDocument(file);
    ASSERT_TRUE(waitForRuns(2));
    // On failure the message lists the ids still waiting to be collected.
    EXPECT_TRUE(WaitFor([] { return ChildProcesses().isEmpty(); })) << ChildProcesses().constData();
}

TEST_F(ShellOpenTest, FailuresCarryTheSystemCodeAndLaunchNothing)
{
    const QString file = touch(QStringLiteral("book.xlsx"));
    const struct {
        const char* name;
        QByteArray launcher; // empty: the recorder
        QString file, folder, verb;
        int code;
        const char* text;
    } cases[] = {
        {"missing file", {}, m_dir.filePath(QStringLiteral("none.xlsx")), {}, {}, ENOENT, "No such file or directory"},
        {"missing folder", {}, file, m_dir.filePath(QStringLiteral("none")), {}, ENOENT, "No such file"},
        {"folder is a file", {}, file, file, {}, ENOTDIR, "Not a directory"},
        {"missing launcher", "/nonexistent/launcher", file, {}, {}, ENOENT, "/nonexistent/launcher"},
        {"verb the desktop does not know", {}, file, {}, QStringLiteral("print"), ENOTSUP, "not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets the launcher itself, since one case points it at a path that does not
        // exist.
        qputenv("VELKA_OPEN_COMMAND", c.launcher.isEmpty() ? QFile::encodeName(m_launcher) : c.launcher);
        try {
            ShellOpen(nullptr, c.verb, c.file, QString(), c.folder, ShowNormal);
            ADD_FAILURE() << "no error";
        } catch (const ShellOpenError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
            // Every message must also name the file it was about.
            EXPECT_NE(QString::fromStdString(error.what()).indexOf(QString(c.file)), -1) << error.what();
        }
    }
    // One good call afterwards: its run must be the only one in the log.
    qputenv("VELKA_OPEN_COMMAND", QFile::encodeName(m_launcher));
    OpenDocument(file);
    ASSERT_TRUE(waitForRuns(1));
    // Exactly one end line proves that none of the failing cases ran the recorder.
    EXPECT_EQ(log().count(QStringLiteral("end\n")), 1);
}

TEST_F(ShellOpenTest, EmptyFileNameIsAProgrammingError)
{
#ifdef NDEBUG
    EXPECT_THROW(OpenDocument(QString()), ShellOpenError);
#else
    // The threadsafe style re-runs the test binary for the child, which suits a process that may
    // already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(OpenDocument(QString()), "file name is empty");
#endif
    // In either build the launcher never ran.
    EXPECT_FALSE(QFile::exists(m_log));
}

} // namespace
