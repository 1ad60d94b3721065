// config.xml is written by hand rather than with QXmlStreamWriter: its layout (tab indents, CR LF
// line ends, the lower-case "utf-8" of the declaration) is fixed byte for byte.
#include "Settings.h"

#include "DesktopFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <optional>

#ifndef VELKA_DEFAULT_SERVER_ADDRESS
#define VELKA_DEFAULT_SERVER_ADDRESS ""
#endif

namespace velka {

QString ServerAddress;
QString ServerPort;
qint32 CurrentMO = 0;
QString AdminLogin = QString::fromUtf8(DefaultAdminLogin);

QString AppPath;
QString DataPath;
QString ImportPath;
QString ExportPath;
QString BackUpPath;
QString InstallPath;

QString DefaultServerAddress()
{
    return QString::fromUtf8(VELKA_DEFAULT_SERVER_ADDRESS);
}

namespace {

struct ConfigContents {
    bool hasConnection = false;
    std::optional<QString> ip;
    std::optional<QString> port;
    std::optional<QString> moId;
    std::optional<QString> adminLogin;
};

void UseDefaultServer()
{
    ServerAddress = DefaultServerAddress();
    ServerPort = QString::fromUtf8(DefaultServerPort);
}

// The whole document must be well formed, as a document loaded in one piece would be; only the
// first `connection` under the root and the first of each setting inside it count.
std::optional<ConfigContents> ParseConfig(const QByteArray& data)
{
    if (data.size() > MaxSettingsFileSize)
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;

    ConfigContents contents;
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    bool inConnection = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = reader.qualifiedName();
            if (depth == 2 && !contents.hasConnection && name == u"connection") {
                contents.hasConnection = true;
                inConnection = true;
            } else if (depth == 3 && inConnection) {
                std::optional<QString>* slot = nullptr;
                if (name == u"ip")
                    slot = &contents.ip;
                else if (name == u"port")
                    slot = &contents.port;
                else if (name == u"mo_id")
                    slot = &contents.moId;
                else if (name == u"admin_login")
                    slot = &contents.adminLogin;
                if (slot && !slot->has_value()) {
                    // Consumes the end tag too; an element inside a setting is an error.
                    *slot = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                    --depth;
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2)
                inConnection = false;
            --depth;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return contents;
}

// Element text for the writer. A carriage return is written as a reference so that it survives
// the reader's line-end normalisation; characters XML 1.0 cannot carry at all are left out.
QString EscapeText(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            out += c;
            out += value.at(++i);
        } else if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD)) {
            continue;
        } else if (u == '&') {
            out += u"&amp;";
        } else if (u == '<') {
            out += u"&lt;";
        } else if (u == '>') {
            out += u"&gt;";
        } else if (u == 0xD) {
            out += u"&#13;";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

void LoadSettingsData(const QByteArray& data)
{
    const std::optional<ConfigContents> contents = ParseConfig(data);
    if (!contents) {
        UseDefaultServer();
        return;
    }
    if (!contents->hasConnection)
        return; // the values stay as they were
    if (!contents->ip || !contents->port || !contents->moId) {
        UseDefaultServer();
        return;
    }
    bool isNumber = false;
    const qint32 mo = contents->moId->trimmed().toInt(&isNumber, 10);
    if (!isNumber) {
        UseDefaultServer();
        return;
    }
    ServerAddress = *contents->ip;
    ServerPort = *contents->port;
    CurrentMO = mo;
    AdminLogin = contents->adminLogin.value_or(QString::fromUtf8(DefaultAdminLogin));
}

void LoadSettings(const QString& fileName)
{
    if (!QFile::exists(fileName)) {
        UseDefaultServer();
        return;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        UseDefaultServer();
        return;
    }
    // One byte beyond the cap is enough to tell an oversized file.
    const QByteArray data = file.read(MaxSettingsFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        UseDefaultServer();
        return;
    }
    LoadSettingsData(data);
}

QByteArray SettingsData()
{
    const QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                       "<config>\r\n"
                       "\t<connection>\r\n"
                       "\t\t<ip>%1</ip>\r\n"
                       "\t\t<port>%2</port>\r\n"
                       "\t\t<mo_id>%3</mo_id>\r\n"
                       "\t\t<admin_login>%4</admin_login>\r\n"
                       "\t</connection>\r\n"
                       "</config>\r\n")
            .arg(EscapeText(ServerAddress), EscapeText(ServerPort), QString::number(CurrentMO), EscapeText(AdminLogin));
    return text.toUtf8();
}

bool SaveSettings(const QString& fileName)
{
    // Written beside the old file and renamed over it, so that a failed write loses nothing.
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = SettingsData();
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void InitPaths(std::initializer_list<TPathDir> dirs)
{
    AppPath = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    for (const TPathDir dir : dirs) {
        if (dir == pdDesktop) {
            const QString desktop = QString::fromStdString(platform::DesktopFolder());
            ExportPath = desktop.isEmpty() ? QString() : desktop + QLatin1Char('/');
            continue;
        }
        // The folder is the value's name less "pd", in lower case.
        QString* target = nullptr;
        QString name;
        switch (dir) {
        case pdData:
            target = &DataPath;
            name = QStringLiteral("Data");
            break;
        case pdImport:
            target = &ImportPath;
            name = QStringLiteral("Import");
            break;
        case pdExport:
            target = &ExportPath;
            name = QStringLiteral("Export");
            break;
        case pdBackUp:
            target = &BackUpPath;
            name = QStringLiteral("BackUp");
            break;
        case pdInstall:
            target = &InstallPath;
            name = QStringLiteral("Install");
            break;
        case pdDesktop:
            break;
        }
        if (!target)
            continue;
        *target = AppPath + name.toLower() + QLatin1Char('/');
        QDir().mkpath(*target); // a folder that cannot be made is left missing
    }
}

} // namespace velka
