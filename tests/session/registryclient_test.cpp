// The client against servers that misbehave: garbage, cut streams, a forged sign-in. Whatever
// arrives, the caller sees "no table", ID 0 or false, and nothing crashes.
#include "RegistryClient.h"
#include "ServerFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <thread>

using namespace velka;

namespace {

// An in-process HTTP server whose answers each test chooses.
class FakeServer {
public:
    // Binding to a free loopback port before starting the thread makes the port known at once.
    // Waiting for is_running keeps the first request from racing the listener.
    FakeServer()
    {
        m_port = m_http.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_http.listen_after_bind(); });
        while (!m_http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeServer()
    {
        // stop() makes listen_after_bind return, so the join below does not block forever.
        m_http.stop();
        m_thread.join();
    }
    httplib::Server& http() { return m_http; }
    std::unique_ptr<RegistryClient> client() const
    {
        // A 2-second receive limit makes a server that stops sending fail the call rather than
        // hang it.
        RegistryClient::Timeouts t;
        t.receiveMs = 2000;
        return std::make_unique<RegistryClient>(RegistryModel::instance(), "127.0.0.1", QString::number(m_port), t);
    }

private:
    httplib::Server m_http;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

TEST(RegistryClientFaults, BrokenResultStreamsGiveNoTable)
{
    struct Case {
        const char* what;
        int status;
        std::string body;
    };
    // A well-formed stream is an array of column names, one array of strings or nulls per row,
    // then a closing object with the row count. Each case breaks one part of that format. The last
    // two break it with a non-200 status, one of them with a valid body.
    const Case cases[] = {
        {"not JSON", 200, "garbage\n"},
        {"no closing line", 200, "[\"a\"]\n[\"1\"]\n"},
        {"wrong row count", 200, "[\"a\"]\n[\"1\"]\n{\"rows\":2}\n"},
        {"short row", 200, "[\"a\",\"b\"]\n[\"1\"]\n{\"rows\":1}\n"},
        {"cell of the wrong kind", 200, "[\"a\"]\n[1]\n{\"rows\":1}\n"},
        {"error line", 200, "[\"a\"]\n[\"1\"]\n{\"error\":\"time limit\",\"status\":503}\n"},
        {"data after the end", 200, "[\"a\"]\n{\"rows\":0}\n[\"1\"]\n"},
        {"closing line first", 200, "{\"rows\":0}\n"},
        {"unterminated string", 200, "[\"a\"]\n[\"1\n"},
        {"empty body", 200, ""},
        {"server error", 500, "[\"a\"]\n{\"rows\":0}\n"},
        {"refused", 403, "{\"error\":\"no\"}"},
    };
    FakeServer fake;
    // The handler reads the case the loop selected. Each client call waits for its answer, so the
    // test thread and the server thread never overlap.
    const Case* current = nullptr;
    fake.http().Post("/root/execute", [&](const httplib::Request&, httplib::Response& res) {
        res.status = current->status;
        res.set_content(current->body, "application/json");
    });
    auto client = fake.client();
    // One client serves every case, so a rejected answer must not leave it unable to read the next
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        current = &c;
        EXPECT_FALSE(client->ExecuteList("SELECT 1"));
    }
    // The same server with a well-formed answer gives the table, so the refusals above are real.
    const Case good{"good", 200, "[\"a\",\"b\"]\n[\"1\",null]\n{\"rows\":1}\n"};
    current = &good;
    auto t = client->ExecuteList("SELECT 1");
    ASSERT_TRUE(t);
    // The second cell of the first data row was sent as JSON null.
    EXPECT_TRUE(t->isNull(1, 1));
}

TEST(RegistryClientFaults, ServerDyingMidStreamGivesNoTable)
{
    FakeServer fake;
    fake.http().Post("/root/execute", [](const httplib::Request&, httplib::Response& res) {
        // The first call writes the header and 20000 rows without the closing line. Returning
        // false on the next call ends the response, so the stream is cut.
        res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
            if (offset > 0)
                return false; // the connection drops after the first chunk
            std::string part = "[\"a\"]\n";
            for (int i = 0; i < 20000; ++i)
                part += "[\"" + std::to_string(i) + "\"]\n";
            sink.write(part.data(), part.size());
            return true;
        });
    });
    auto client = fake.client();
    EXPECT_FALSE(client->ExecuteList("SELECT 1"));
    // The second call needs a new connection and must fail the same way.
    EXPECT_FALSE(client->ExecuteList("SELECT 1")); // and again on a new connection
}

TEST(RegistryClientFaults, GarbageFindsAndClockLeaveIdZero)
{
    FakeServer fake;
    std::string body;
    // One handler answers find, add and update for any table; add gets 201 as a created status.
    fake.http().Post(R"(/root/(\w+)/(find|add|update))", [&](const httplib::Request& req, httplib::Response& res) {
        res.status = req.matches[2] == "add" ? 201 : 200;
        res.set_content(body, "application/json");
    });
    fake.http().Get("/root/timestamp", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
    });
    auto client = fake.client();
    // None of these bodies is accepted as a record ID, and none synchronizes the clock.
    for (const std::string b : {"", "garbage", "[1]", "{\"ID\":0}", "{\"ID\":-4}", "{\"ID\":\"7\"}", "{\"time\":5}"}) {
        SCOPED_TRACE(b);
        body = b;
        // A fresh TSQLOptions each round makes ID 0 reflect this body alone.
        TSQLOptions o;
        EXPECT_FALSE(client->Retrieve("Name = ?", {"version"}, o));
        EXPECT_EQ(o.ID, 0);
        EXPECT_FALSE(client->TimeSynchronize());
        EXPECT_EQ(client->Add(o), 0);
    }
}

TEST(RegistryClientFaults, NothingListeningGivesFalseAndNoTable)
{
    int port = 0;
    {
        // Listening on port 0 takes a free port, and leaving the scope closes it again, so nothing
        // is listening there afterwards.
        QTcpServer gone; // takes a free port, then frees it
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        port = gone.serverPort();
    }
    RegistryClient client(RegistryModel::instance(), "127.0.0.1", QString::number(port));
    EXPECT_FALSE(client.TimeSynchronize());
    EXPECT_FALSE(client.SetUser("X", "Y"));
    EXPECT_FALSE(client.ExecuteList("SELECT 1"));
    TSQLOptions o;
    EXPECT_FALSE(client.Retrieve("Name = ?", {"version"}, o));
    // No HTTP status was ever received, so the last status stays 0.
    EXPECT_EQ(client.lastStatus(), 0);
}

// A server that cannot prove it knows the password, or that asks for absurd work, gets no session.
TEST(RegistryClientFaults, ForgedOrAbsurdSignInIsRefused)
{
    struct Case {
        const char* what;
        std::string serverFirstTail; // appended to "r=<client nonce>"
        std::string serverFinal;
    };
    // The first four cases must be refused from the server's first message alone, before any proof
    // is sent. The last one reaches finish, but its signature must not verify.
    const Case cases[] = {
        {"huge iteration count", "xyz,s=c2FsdHNhbHRzYWx0,i=2000000000", "v=AAAA"},
        {"tiny iteration count", "xyz,s=c2FsdHNhbHRzYWx0,i=1", "v=AAAA"},
        {"no salt", "xyz,s=,i=4096", "v=AAAA"},
        {"nonce not extended", ",s=c2FsdHNhbHRzYWx0,i=4096", "v=AAAA"},
        {"wrong server signature", "xyz,s=c2FsdHNhbHRzYWx0,i=4096", "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
    };
    FakeServer fake;
    const Case* current = nullptr;
    int finishes = 0;
    fake.http().Post("/root/auth/start", [&](const httplib::Request& req, httplib::Response& res) {
        std::smatch m;
        // The client nonce is the text after ",r=" up to the closing quote in the JSON body. It is
        // echoed back followed by the case's tail.
        std::regex_search(req.body, m, std::regex(",r=([^\"]+)\""));
        const QJsonObject answer{{"exchange", "e1"},
                                 {"message", QString::fromStdString("r=" + m[1].str() + current->serverFirstTail)}};
        res.set_content(QJsonDocument(answer).toJson().toStdString(), "application/json");
    });
    fake.http().Post("/root/auth/finish", [&](const httplib::Request&, httplib::Response& res) {
        ++finishes;
        const QJsonObject answer{{"session", "s1"}, {"message", QString::fromStdString(current->serverFinal)}};
        res.set_content(QJsonDocument(answer).toJson().toStdString(), "application/json");
    });
    auto client = fake.client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        current = &c;
        // finish does return a session ID, yet no session may remain after a refused sign-in.
        EXPECT_FALSE(client->SetUser("АУДИТОР", "secret"));
        EXPECT_FALSE(client->hasSession());
    }
    EXPECT_EQ(finishes, 1); // only the last case got as far as sending a proof
}
