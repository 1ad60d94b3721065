#pragma once

// A seeded registry-server shared by the tests of one list page test program, with a signed-in
// auditor client. The list page's requests go to it through the request hook, which also keeps
// every SQL text sent so that tests can compare them to the character.
#include "EffectClock.h"
#include "Effects.h"
#include "ListRequests.h"
#include "RegistryClient.h"
#include "ServerFixture.h"
#include "TfrmMain.h"
#include "uClientApp.h"

#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velka::test {

class ListServer {
public:
    static constexpr int kPatients = 3000;

    static ListServer& instance()
    {
        if (!holder())
            holder().reset(new ListServer);
        return *holder();
    }
    // Stops the server while the application object still exists (from the test environment).
    static void release() { holder().reset(); }

    bool ready() const { return m_client != nullptr; }
    QString error() const { return m_fixture.error(); }
    ServerFixture& fixture() { return m_fixture; }
    RegistryClient& client() { return *m_client; }

    // Routes the list page's queries to the server (or refuses them all while refusing is set).
    void install()
    {
        sent.clear();
        refuse = false;
        SetListQueryHook([this](const QString& sql) -> ResultTablePtr {
            sent << sql;
            return refuse ? nullptr : m_client->ExecuteList(sql);
        });
    }
    static void uninstall() { SetListQueryHook({}); }

    // A query of the test's own, not recorded.
    ResultTablePtr query(const QString& sql) { return m_client->ExecuteList(sql); }
    // The first cell of a query's first row.
    QString value(const QString& sql)
    {
        const ResultTablePtr t = query(sql);
        return t && t->rowCount() > 0 ? t->text(1, 0) : QString();
    }
    int count(const QString& sql) { return value(sql).toInt(); }

    QStringList sent;
    bool refuse = false;

private:
    ListServer()
    {
        ServerFixture::Options options;
        options.seedPatients = kPatients;
        if (!m_fixture.start(options))
            return;
        auto client =
            std::make_unique<RegistryClient>(RegistryModel::instance(), m_fixture.address(), m_fixture.portText());
        if (client->SetUser(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword))
            m_client = std::move(client);
    }

    static std::unique_ptr<ListServer>& holder()
    {
        static std::unique_ptr<ListServer> server;
        return server;
    }

    ServerFixture m_fixture;
    std::unique_ptr<RegistryClient> m_client;
};

class ListServerEnvironment : public testing::Environment {
public:
    void TearDown() override
    {
        ListServer::uninstall();
        ListServer::release();
    }
};

inline testing::Environment* const kListServerEnvironment =
    testing::AddGlobalTestEnvironment(new ListServerEnvironment);

// The real main window, shown on a driven effect clock, with the list page's queries going to the
// shared server. A test's own SetUp calls this one first and stops on a fatal failure.
class ListWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server().ready()) << server().error().toStdString();
        SetEffectClockManual(true);
        window = std::make_unique<TfrmMain>();
        PrepareMainWindow();
        window->show();
        server().install();
    }
    void TearDown() override
    {
        ListServer::uninstall();
        window.reset();
        SetEffectClockManual(false);
    }

    static ListServer& server() { return ListServer::instance(); }

    // Where the documentation's screenshots go (VELKA_SCREENSHOT_DIR, under Xvfb); empty: none.
    static QString screenshotFolder() { return qEnvironmentVariable("VELKA_SCREENSHOT_DIR"); }
    // Lets the effects finish and the window paint, then saves it there as NAME.
    bool saveScreenshot(const QString& name)
    {
        AdvanceEffectClock(AnimationDuration);
        QTest::qWait(200);
        return window->grab().save(screenshotFolder() + QLatin1Char('/') + name);
    }

    std::unique_ptr<TfrmMain> window;
};

} // namespace velka::test
