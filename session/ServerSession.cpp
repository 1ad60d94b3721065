#include "ServerSession.h"

#include "ProtectedStore.h"
#include "RegistryModel.h"
#include "Settings.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <memory>

namespace velka {

namespace {

std::unique_ptr<RegistryModel> model;
std::unique_ptr<RegistryClient> client;
std::unique_ptr<DirectoryConnection> directory;

// Numbers as the server's texts hold them: "." for decimals, no group separators.
double readNumber(const QString& text, bool* ok)
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    return c.toDouble(text, ok);
}

// The text form the server keeps of an option value.
QString optionText(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

// A stored text read with a Boolean default: a number is true unless it is 0, "true"/"false" in
// any case as written; anything else keeps the default.
bool optionBool(const QString& text, bool fallback)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = readNumber(t, &ok);
    return ok ? number != 0 : fallback;
}

} // namespace

RegistryClient* Client()
{
    return client.get();
}

DirectoryConnection* Directory()
{
    return directory.get();
}

bool OpenServerSession()
{
    CloseServerSession();
    model = std::make_unique<RegistryModel>();
    LoadSettings();
    client = std::make_unique<RegistryClient>(*model, ServerAddress, ServerPort);
    const bool answered = client->TimeSynchronize();
    directory = std::make_unique<DirectoryConnection>(ReadSecret(QStringLiteral("dir_connection")));
    if (answered) {
        InitPaths({pdData, pdExport});
        // The administrator step: a refusal (no password stored, say) ends it and the start goes
        // on; either way no session is open afterwards.
        if (client->SetUser(AdminLogin, ReadSecret(QStringLiteral("admin_password"))))
            client->SessionClose();
    }
    return answered;
}

void CloseServerSession()
{
    directory.reset();
    client.reset();
    model.reset();
}

QVariant GetOption(const QString& name, const QVariant& defaultValue)
{
    if (!client)
        return defaultValue;
    TSQLOptions option;
    if (!client->Retrieve(QStringLiteral("Name = ?"), {name}, option)) {
        TSQLOptions added;
        added.setValue(u"MO", qint64(0));
        added.setValue(u"Name", name);
        added.setValue(u"Value", optionText(defaultValue));
        client->Add(added);
        return defaultValue;
    }
    const QString value = option.value(u"Value").toString();
    if (defaultValue.typeId() == QMetaType::Bool)
        return optionBool(value, defaultValue.toBool());
    return value;
}

void SetOption(const QString& name, const QVariant& value)
{
    if (!client)
        return;
    TSQLOptions option;
    const bool found = client->Retrieve(QStringLiteral("Name = ?"), {name}, option);
    option.setValue(u"MO", qint64(0));
    option.setValue(u"Name", name);
    option.setValue(u"Value", optionText(value));
    if (found)
        client->Update(option);
    else
        client->Add(option);
}

float GetServerVersion()
{
    // "1,3" is read as 1.3 (a decimal comma typed on the server); text that is no number at all
    // gives NaN, which the version gate reports as unreadable instead of guessing.
    QString text = GetOption(QStringLiteral("version"), 1).toString().trimmed();
    if (text.count(u',') == 1 && !text.contains(u'.'))
        text.replace(u',', u'.');
    bool ok = false;
    const double value = readNumber(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(value);
}

} // namespace velka
