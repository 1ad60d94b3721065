#pragma once

// Reading written workbooks back with an independent reader (openpyxl, run by Debian's own
// python3, for which it is installed) and making template fixtures for the report tests.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace velka::test {

inline QString WorkbookTool()
{
    return QStringLiteral(VELKA_SOURCE_DIR "/tests/reports/workbook_tool.py");
}

inline QString TemplateFile(const QString& name)
{
    return QStringLiteral(VELKA_BIN_DIR "/data/") + name;
}

// Runs the tool; its standard output, or an empty text after a test failure.
inline QByteArray RunWorkbookTool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{WorkbookTool()} + args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "workbook_tool " << args.join(u' ').toStdString()
                      << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

inline void MakeFixture(const QString& path, const QString& kind = QStringLiteral("template"))
{
    RunWorkbookTool({QStringLiteral("fixture"), path, kind});
}

// The workbook as openpyxl sees it: {"sheets": [{name, max_row, max_column, cells: {"A1": {value,
// type, format, bold, font, fill, hidden, horizontal}}, widths, merged, orientation, freeze,
// print_titles}], "entries": [...], "crc_ok": bool}.
class ReadBack {
public:
    explicit ReadBack(const QString& path)
        : m_root(QJsonDocument::fromJson(RunWorkbookTool({QStringLiteral("read"), path})).object())
    {}
    bool valid() const { return !m_root.isEmpty(); }
    const QJsonObject& root() const { return m_root; }
    int sheetCount() const { return int(m_root.value(u"sheets").toArray().size()); }
    QJsonObject sheet(int index = 0) const { return m_root.value(u"sheets").toArray().at(index).toObject(); }
    QJsonObject cell(const QString& ref, int sheetIndex = 0) const
    {
        return sheet(sheetIndex).value(u"cells").toObject().value(ref).toObject();
    }
    QJsonValue value(const QString& ref, int sheetIndex = 0) const { return cell(ref, sheetIndex).value(u"value"); }
    QStringList entries() const
    {
        QStringList out;
        for (const QJsonValue& v : m_root.value(u"entries").toArray())
            out << v.toString();
        return out;
    }

private:
    QJsonObject m_root;
};

} // namespace velka::test
