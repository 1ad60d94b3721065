// Fuzz target for the config.xml reader: no input may crash it, and whatever it leaves in the
// settings must survive the writer and the reader unchanged.
#include "FuzzDriver.h"
#include "Settings.h"

#include <string>
#include <vector>

namespace {

// The four process-wide settings the reader can change, compared field by field through the
// defaulted equality.
struct Values {
    QString address, port;
    qint32 mo;
    QString login;
    bool operator==(const Values&) const = default;
};

Values Current()
{
    return {velka::ServerAddress, velka::ServerPort, velka::CurrentMO, velka::AdminLogin};
}

void Set(const Values& v)
{
    velka::ServerAddress = v.address;
    velka::ServerPort = v.port;
    velka::CurrentMO = v.mo;
    velka::AdminLogin = v.login;
}

// Starts from fixed values so a run does not depend on the one before, loads the fuzz input,
// writes what it left, and reads that back. Before the read-back every field is set to a value
// unlike the first ones. A read that silently keeps old values instead of taking them from the
// written text therefore shows as a mismatch.
void Target(const std::uint8_t* data, std::size_t size)
{
    Set({QStringLiteral("start"), QStringLiteral("1"), 7, QStringLiteral("login")});
    velka::LoadSettingsData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const Values loaded = Current();
    const QByteArray written = velka::SettingsData();
    Set({QStringLiteral("other"), QStringLiteral("2"), 9, QStringLiteral("x")});
    velka::LoadSettingsData(written);
    if (!(Current() == loaded))
        velka::fuzz::Fail("written settings do not read back", data, size);
}

// Starting inputs: the writer's own layout, empty elements and a negative number, entities, CDATA
// and padded digits, a byte-order mark with a DOCTYPE entity, comment and processing instruction,
// a bare root and empty input.
std::vector<std::string> Seeds()
{
    return {
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config>\r\n\t<connection>\r\n\t\t<ip>reg.example</ip>\r\n"
        "\t\t<port>8058</port>\r\n\t\t<mo_id>0</mo_id>\r\n\t\t<admin_login>\xD0\x90\xD0\x94\xD0\x9C\xD0\x98\xD0\x9D"
        "</admin_login>\r\n\t</connection>\r\n</config>\r\n",
        "<config><connection><ip/><port></port><mo_id>-12</mo_id></connection></config>",
        "<a><connection><mo_id> 5 </mo_id><ip>a&amp;b&#13;&#x41;</ip><port><![CDATA[x]]></port></connection></a>",
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE config [<!ENTITY e \"v\">]><config><connection><ip>&e;</ip>"
        "<port>1</port><mo_id>2</mo_id><!-- c --><?pi x?></connection></config>",
        "<config/>",
        "",
    };
}

// Fragments the mutator may splice in, among them character references XML forbids, numbers at and
// just past the signed 32-bit limits, and multi-byte UTF-8.
std::vector<std::string> Dictionary()
{
    return {"<config>",   "</config>",   "<connection>", "</connection>",   "<ip>",          "</ip>",
            "<port>",     "</port>",     "<mo_id>",      "</mo_id>",        "<admin_login>", "</admin_login>",
            "<![CDATA[",  "]]>",         "&amp;",        "&#13;",           "&#x0;",         "&#xD800;",
            "<!--",       "-->",         "<?xml ",       "encoding=\"",     "<!DOCTYPE",     "<!ENTITY",
            "2147483648", "-2147483648", "\xD0\x90",     "\xF0\x9F\x98\x80"};
}

} // namespace

VELKA_FUZZ_MAIN(Seeds, Dictionary, Target)
