/*
 * Tests the config.xml reader and writer and the folder setup against a temporary directory.
 * SettingsTest saves the four process-wide settings, puts known old values in their place and
 * restores the saved ones afterwards. The load-case table states the fall-back rules: a missing,
 * unreadable or malformed file, or a connection block with a bad required value, resets address
 * and port to the defaults but keeps the organisation number and login, while a file without a
 * connection under its root keeps everything. The writer tests pin the exact bytes and check that
 * save, load and save again agree.
 */
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Lets gtest print a QString as quoted text in failure messages instead of as raw bytes.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace velka;

namespace {

// Every test starts from known process-wide values and puts the real ones back afterwards.
class SettingsTest : public ::testing::Test {
protected:
    // The old values must equal kOldAddress, kOldPort, 7 and kOldLogin below, because the load
    // cases expect exactly these wherever a file leaves a setting alone.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = {ServerAddress, ServerPort, CurrentMO, AdminLogin};
        ServerAddress = QStringLiteral("old.host");
        ServerPort = QStringLiteral("1111");
        CurrentMO = 7;
        AdminLogin = QStringLiteral("old-login");
    }
    void TearDown() override
    {
        ServerAddress = m_saved.address;
        ServerPort = m_saved.port;
        CurrentMO = m_saved.mo;
        AdminLogin = m_saved.login;
    }
    QString path(const QString& name = QStringLiteral("config.xml")) const { return m_dir.filePath(name); }
    void write(const QByteArray& data) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // Gives an empty array for a file that cannot be opened, so a missing file compares equal to
    // an empty one.
    static QByteArray read(const QString& fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    struct {
        QString address, port;
        qint32 mo;
        QString login;
    } m_saved;
};

// What a well-formed file would look like around a given connection body.
QByteArray Document(const QByteArray& connectionBody)
{
    // Wraps a body in the declaration, CRLF line ends and tab the writer uses, so only the body
    // differs between cases.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config>\r\n\t<connection>" + connectionBody +
           "</connection>\r\n</config>\r\n";
}

// All four settings, with a Cyrillic login so that UTF-8 decoding is exercised.
const QByteArray kFull = "<ip>reg.example</ip><port>9000</port><mo_id>42</mo_id><admin_login>Иванов</admin_login>";

struct LoadCase {
    const char* name;
    std::optional<QByteArray> file; // nullopt: no file at all
    QString address, port;
    qint32 mo;
    QString login;
};

const QString kOldAddress = QStringLiteral("old.host");
const QString kOldPort = QStringLiteral("1111");
const QString kOldLogin = QStringLiteral("old-login");
// The port LoadSettings falls back to, together with DefaultServerAddress().
const QString kDefaultPort = QStringLiteral("8058");

// An admin_login missing from an otherwise valid block gives the default login. ip, port and mo_id
// are each required, and empty ip and port are accepted as values. A missing, empty or non-numeric
// mo_id, or one out of qint32 range such as 4294967296, resets address and port to the defaults
// with mo and login unchanged. The same holds for a child element, a parse error, a wrong encoding
// or an oversized file.
std::vector<LoadCase> LoadCases()
{
    const QString def = DefaultServerAddress();
    const QByteArray full = Document(kFull);
    return {
        {"missing file", std::nullopt, def, kDefaultPort, 7, kOldLogin},
        {"complete file", full, QStringLiteral("reg.example"), QStringLiteral("9000"), 42, QStringLiteral("Иванов")},
        {"any root name", "<settings><connection>" + kFull + "</connection></settings>", QStringLiteral("reg.example"),
         QStringLiteral("9000"), 42, QStringLiteral("Иванов")},
        {"no declaration, BOM", "\xEF\xBB\xBF<config><connection>" + kFull + "</connection></config>",
         QStringLiteral("reg.example"), QStringLiteral("9000"), 42, QStringLiteral("Иванов")},
        {"admin_login absent", Document("<ip>h</ip><port>1</port><mo_id>-3</mo_id>"), QStringLiteral("h"),
         QStringLiteral("1"), -3, QStringLiteral("АДМИН")},
        {"empty ip and port are values", Document("<ip/><port></port><mo_id>0</mo_id>"), QString(), QString(), 0,
         QStringLiteral("АДМИН")},
        {"order of elements is free", Document("<mo_id> 5 </mo_id><port>2</port><ip>h</ip>"), QStringLiteral("h"),
         QStringLiteral("2"), 5, QStringLiteral("АДМИН")},
        {"entities and CDATA", Document("<ip>a&amp;b&lt;</ip><port><![CDATA[80]]></port><mo_id>1</mo_id>"),
         QStringLiteral("a&b<"), QStringLiteral("80"), 1, QStringLiteral("АДМИН")},
        {"no connection keeps values", "<?xml version=\"1.0\"?><config><other/></config>", kOldAddress, kOldPort, 7,
         kOldLogin},
        {"connection deeper than root child", "<config><x><connection>" + kFull + "</connection></x></config>",
         kOldAddress, kOldPort, 7, kOldLogin},
        {"mo_id not a number", Document("<ip>h</ip><port>1</port><mo_id>abc</mo_id>"), def, kDefaultPort, 7, kOldLogin},
        {"mo_id beyond 32 bits", Document("<ip>h</ip><port>1</port><mo_id>4294967296</mo_id>"), def, kDefaultPort, 7,
         kOldLogin},
        {"mo_id empty", Document("<ip>h</ip><port>1</port><mo_id/>"), def, kDefaultPort, 7, kOldLogin},
        {"ip missing", Document("<port>1</port><mo_id>1</mo_id>"), def, kDefaultPort, 7, kOldLogin},
        {"port missing", Document("<ip>h</ip><mo_id>1</mo_id>"), def, kDefaultPort, 7, kOldLogin},
        {"mo_id missing", Document("<ip>h</ip><port>1</port>"), def, kDefaultPort, 7, kOldLogin},
        {"element inside a setting", Document("<ip><b>h</b></ip><port>1</port><mo_id>1</mo_id>"), def, kDefaultPort, 7,
         kOldLogin},
        {"empty file", QByteArray(), def, kDefaultPort, 7, kOldLogin},
        {"truncated", full.left(full.size() - 12), def, kDefaultPort, 7, kOldLogin},
        {"garbage after the root", full + "<config/>", def, kDefaultPort, 7, kOldLogin},
        {"not UTF-8", Document("<ip>\xE8\xEC\xFF</ip><port>1</port><mo_id>1</mo_id>"), def, kDefaultPort, 7, kOldLogin},
        {"UTF-16", QByteArray("\xFF\xFE<\0c\0/\0>\0", 10), def, kDefaultPort, 7, kOldLogin},
        {"huge", Document(kFull + "<pad>" + QByteArray(MaxSettingsFileSize, 'x') + "</pad>"), def, kDefaultPort, 7,
         kOldLogin},
    };
}

TEST_F(SettingsTest, LoadFollowsTheFallBackRules)
{
    // The fixture is set up once per TEST_F, so each case puts the old values back itself and
    // removes the previous case's file, and one case's result cannot leak into the next.
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        QFile::remove(path());
        if (c.file)
            write(*c.file);
        LoadSettings(path());
        EXPECT_EQ(ServerAddress, c.address);
        EXPECT_EQ(ServerPort, c.port);
        EXPECT_EQ(CurrentMO, c.mo);
        EXPECT_EQ(AdminLogin, c.login);
    }
}

// The padding is spaces between elements, which the reader ignores, so the file is exactly
// MaxSettingsFileSize bytes. Together with the huge case, which is longer and falls back, this
// shows that the cap is inclusive.
TEST_F(SettingsTest, FileAtTheSizeCapIsStillRead)
{
    QByteArray data = Document(kFull);
    // The padding is MaxSettingsFileSize minus the current length: a 200-byte document gets
    // MaxSettingsFileSize - 200 spaces.
    data.insert(data.indexOf("</config>"), QByteArray(MaxSettingsFileSize - data.size(), ' '));
    ASSERT_EQ(data.size(), MaxSettingsFileSize);
    write(data);
    LoadSettings(path());
    EXPECT_EQ(ServerAddress, QStringLiteral("reg.example"));
    EXPECT_EQ(CurrentMO, 42);
}

// A folder named config.xml cannot be opened as a file, and the result must match the missing-file
// case.
TEST_F(SettingsTest, UnreadableFileFallsBack)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("config.xml"))); // a folder where the file should be
    LoadSettings(path());
    EXPECT_EQ(ServerAddress, DefaultServerAddress());
    EXPECT_EQ(ServerPort, kDefaultPort);
    EXPECT_EQ(CurrentMO, 7);
}

// Pins the writer's layout: declaration, CRLF line ends, tab indentation, elements in the order
// ip, port, mo_id, admin_login, and non-ASCII text as raw UTF-8.
TEST_F(SettingsTest, WritesTheFixedLayoutAndReadsItBack)
{
    ServerAddress = QStringLiteral("сервер.local");
    ServerPort = QStringLiteral("8058");
    CurrentMO = 0;
    AdminLogin = QStringLiteral("АДМИН");
    ASSERT_TRUE(SaveSettings(path()));
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                "<config>\r\n"
                                "\t<connection>\r\n"
                                "\t\t<ip>\xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80.local</ip>\r\n"
                                "\t\t<port>8058</port>\r\n"
                                "\t\t<mo_id>0</mo_id>\r\n"
                                "\t\t<admin_login>\xD0\x90\xD0\x94\xD0\x9C\xD0\x98\xD0\x9D</admin_login>\r\n"
                                "\t</connection>\r\n"
                                "</config>\r\n";
    EXPECT_EQ(read(path()), expected);

    // Cleared so the reload must supply each value; the second save must then give identical
    // bytes.
    ServerAddress.clear();
    ServerPort.clear();
    AdminLogin.clear();
    LoadSettings(path());
    EXPECT_EQ(ServerAddress, QStringLiteral("сервер.local"));
    EXPECT_EQ(AdminLogin, QStringLiteral("АДМИН"));
    ASSERT_TRUE(SaveSettings(path()));
    EXPECT_EQ(read(path()), expected);
}

// Values with markup characters, blanks at the ends and line breaks must come back unchanged.
TEST_F(SettingsTest, RoundTripKeepsAwkwardValues)
{
    // Holds what a writer must escape: markup characters and quotes, the CDATA terminator, blanks
    // at both ends, and a CR LF pair that an XML reader turns into a single line feed unless it is
    // written as a character reference.
    const QString address = QStringLiteral(" a&b <c> \"d\" 'e' ]]> \r\n\tf ");
    ServerAddress = address;
    // A lone CR: an XML reader normalises a literal one to a line feed, so it comes back only if
    // the writer escapes it.
    ServerPort = QStringLiteral("\r");
    // The qint32 minimum, written as a difference because the literal 2147483648 does not fit an
    // int and its negation would have a wider type.
    CurrentMO = -2147483647 - 1;
    AdminLogin = QStringLiteral("Ёжик\U0001F600");
    ASSERT_TRUE(SaveSettings(path()));
    const QByteArray first = read(path());
    ServerAddress = ServerPort = AdminLogin = QString();
    CurrentMO = 0;
    LoadSettings(path());
    EXPECT_EQ(ServerAddress, address);
    EXPECT_EQ(ServerPort, QStringLiteral("\r"));
    EXPECT_EQ(CurrentMO, -2147483647 - 1);
    EXPECT_EQ(AdminLogin, QStringLiteral("Ёжик\U0001F600"));
    ASSERT_TRUE(SaveSettings(path()));
    EXPECT_EQ(read(path()), first);
}

TEST_F(SettingsTest, CharactersXmlCannotHoldAreLeftOutSoTheFileStaysReadable)
{
    // U+0001 and a lone high surrogate cannot appear in an XML document, not even as references,
    // and the writer drops them. A port still at 1111 rather than the default shows that the file
    // was read and not rejected.
    ServerAddress = QStringLiteral("ho") + QChar(0x1) + QStringLiteral("st") + QChar(0xD800);
    ASSERT_TRUE(SaveSettings(path()));
    ServerAddress.clear();
    LoadSettings(path());
    EXPECT_EQ(ServerAddress, QStringLiteral("host"));
    EXPECT_EQ(ServerPort, QStringLiteral("1111"));
}

// The first start has no file; the defaults are used and written back at exit.
TEST_F(SettingsTest, MissingFileIsCreatedWithDefaultsAtSave)
{
    // With no file, the load falls back to the default address and port and keeps organisation
    // number 7 from SetUp, which the save then writes.
    LoadSettings(path());
    ASSERT_TRUE(SaveSettings(path()));
    const QByteArray data = read(path());
    EXPECT_TRUE(data.contains("\t\t<ip>" + DefaultServerAddress().toUtf8() + "</ip>\r\n"));
    EXPECT_TRUE(data.contains("\t\t<port>8058</port>\r\n"));
    EXPECT_TRUE(data.contains("\t\t<mo_id>7</mo_id>\r\n"));
}

// A file without `connection` leaves address and port empty at start, and the empty values are
// what is written back.
TEST_F(SettingsTest, FileWithoutConnectionWritesEmptyValuesBack)
{
    ServerAddress.clear();
    ServerPort.clear();
    write("<config/>");
    LoadSettings(path());
    ASSERT_TRUE(SaveSettings(path()));
    const QByteArray data = read(path());
    EXPECT_TRUE(data.contains("\t\t<ip></ip>\r\n\t\t<port></port>\r\n"));
}

TEST_F(SettingsTest, SaveFailureLeavesNoFileAndReportsIt)
{
    EXPECT_FALSE(SaveSettings(m_dir.filePath(QStringLiteral("no/such/folder/config.xml"))));
}

// Points HOME at a temporary folder and removes XDG_CONFIG_HOME, so user-dirs.dirs is looked up
// under $HOME/.config.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_savedHome = qgetenv("HOME");
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        m_savedExport = ExportPath;
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qunsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override
    {
        qputenv("HOME", m_savedHome);
        // An empty saved value is restored as unset, so a variable that was set but empty comes
        // back unset.
        if (m_savedConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_savedConfig);
        ExportPath = m_savedExport;
    }
    QTemporaryDir m_home;
    QByteArray m_savedHome, m_savedConfig;
    QString m_savedExport;
};

// Each folder path ends in a slash, and a repeated kind in the list is accepted. The backup folder
// is removed first, so its presence afterwards shows that InitPaths created it.
TEST_F(PathsTest, FoldersBesideTheExecutableAreStoredAndCreated)
{
    const QString app = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString backup = app + QStringLiteral("backup/");
    QDir(backup).removeRecursively();

    InitPaths({pdData, pdBackUp, pdData});
    EXPECT_EQ(AppPath, app);
    EXPECT_EQ(DataPath, app + QStringLiteral("data/"));
    EXPECT_EQ(BackUpPath, backup);
    EXPECT_TRUE(QFileInfo(DataPath).isDir());
    EXPECT_TRUE(QFileInfo(backup).isDir());
    QDir(backup).removeRecursively();
}

TEST_F(PathsTest, DesktopGoesToTheExportPath)
{
    const QString home = m_home.path();
    struct Case {
        const char* name;
        QByteArray userDirs; // empty: no user-dirs.dirs
        QString expected;
    };
    // Only a quoted value starting with $HOME or / is taken; otherwise Desktop under home is used.
    const Case cases[] = {
        {"no user-dirs file", {}, home + QStringLiteral("/Desktop/")},
        {"relative to home", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n",
         home + QStringLiteral("/Рабочий стол/")},
        {"absolute", "XDG_DESKTOP_DIR=\"" + QFile::encodeName(home) + "/abs\"\n", home + QStringLiteral("/abs/")},
        {"malformed line ignored", "XDG_DESKTOP_DIR=relative\n", home + QStringLiteral("/Desktop/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole home is rebuilt for each case, so a user-dirs.dirs from an earlier case cannot
        // be read.
        QDir(home).removeRecursively();
        QDir().mkpath(home + QStringLiteral("/.config"));
        if (!c.userDirs.isEmpty()) {
            QFile file(home + QStringLiteral("/.config/user-dirs.dirs"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.userDirs);
        }
        ExportPath.clear();
        InitPaths({pdDesktop});
        EXPECT_EQ(ExportPath, c.expected);
    }
}

// pdExport and pdDesktop both set ExportPath, and whichever is listed last wins.
TEST_F(PathsTest, DesktopIsStoredAfterTheExportFolderWhenListedLast)
{
    InitPaths({pdExport, pdDesktop});
    EXPECT_EQ(ExportPath, m_home.path() + QStringLiteral("/Desktop/"));
    InitPaths({pdDesktop, pdExport});
    EXPECT_EQ(ExportPath, AppPath + QStringLiteral("export/"));
}

} // namespace
