// The protected store's file: private from its first byte, replaced whole, never losing the other
// secret, and used where no keychain service runs.
#include "ProtectedStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velka;

namespace {

class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name))
    {
        m_had = qEnvironmentVariableIsSet(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had = false;
};

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

QFile::Permissions permissionBits(const QString& path)
{
    // Qt reports the owner's bits twice (ReadOwner and ReadUser); the group's and others' matter.
    return QFileInfo(path).permissions() &
           (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
            QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

TEST(ProtectedStore, FileIsPrivateAndKeepsEachSecret)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("profile/velka/secrets");
    EnvironmentValue env("VELKA_SECRETS_FILE", file.toUtf8());

    EXPECT_EQ(ReadSecret("admin_password"), "") << "nothing stored yet";
    EXPECT_FALSE(ReadSecret("admin_password").isNull());

    const QString password = "Пароль \"с кавычками\" и\nпереводом строки';--";
    ASSERT_TRUE(StoreSecret("admin_password", password));
    ASSERT_TRUE(StoreSecret("dir_connection", "DRIVER=SQLite3;Database=/tmp/x.db;PWD={a;b}"));
    EXPECT_EQ(permissionBits(file), kOwnerOnly);
    EXPECT_EQ(permissionBits(QFileInfo(file).absolutePath()), kOwnerOnly | QFile::ExeOwner) << "a folder made here";

    ASSERT_TRUE(StoreSecret("admin_password", "second"));
    EXPECT_EQ(ReadSecret("admin_password"), "second");
    EXPECT_EQ(ReadSecret("dir_connection"), "DRIVER=SQLite3;Database=/tmp/x.db;PWD={a;b}");
    EXPECT_EQ(ReadSecret("other"), "");
    EXPECT_EQ(permissionBits(file), kOwnerOnly);
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files), QStringList{"secrets"})
        << "no temporary file is left beside it";

    ASSERT_TRUE(StoreSecret("admin_password", password));
    EXPECT_EQ(ReadSecret("admin_password"), password);
}

// A file made loose by hand becomes private again with the next store, and a file that cannot be
// read as ours is never overwritten: the other secret in it would be lost.
TEST(ProtectedStore, RepairsLooseModeAndLeavesAnUnreadableFileAlone)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("secrets");
    EnvironmentValue env("VELKA_SECRETS_FILE", file.toUtf8());
    ASSERT_TRUE(StoreSecret("admin_password", "one"));
    ASSERT_TRUE(QFile::setPermissions(file, kOwnerOnly | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(StoreSecret("dir_connection", "two"));
    EXPECT_EQ(permissionBits(file), kOwnerOnly);

    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("admin_password=one\n");
    }
    EXPECT_EQ(ReadSecret("admin_password"), "");
    EXPECT_FALSE(StoreSecret("dir_connection", "three"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "admin_password=one\n");
}

// Without a file of its own and without a keychain service (no session bus), the store is the
// file in the user's configuration folder.
TEST(ProtectedStore, FallsBackToTheConfigurationFolderWithoutKeychain)
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "a session bus may offer a keychain here; the user's keychain is left alone";
    QTemporaryDir dir;
    EnvironmentValue noFile("VELKA_SECRETS_FILE", QByteArray());
    EnvironmentValue config("XDG_CONFIG_HOME", dir.path().toUtf8());

    ASSERT_TRUE(StoreSecret("admin_password", "fallback"));
    const QString file = dir.filePath("velka/secrets");
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(permissionBits(file), kOwnerOnly);
    EXPECT_EQ(ReadSecret("admin_password"), "fallback");
    EXPECT_EQ(ReadSecret("dir_connection"), "");
}

} // namespace
