/*
 * Drives the real client through one working day, from sign-in to closing, and checks each screen
 * against figures computed independently from the registry database. Impl holds a read-only SQLite
 * connection, the step list owned by DayTour and the texts of any message boxes the client raised.
 * Each stage presses buttons or types keys, waits for pages and animations to settle, compares
 * what is shown with its own query and records one step. The stages run in a fixed order because
 * each starts from the page, filters and current row the previous one left.
 */
#include "DayTour.h"

#include "Effects.h"
#include "FilterCascade.h"
#include "Formatting.h"
#include "ListPage.h"
#include "ListQueries.h"
#include "ListSearch.h"
#include "MessageBox.h"
#include "PatientCard.h"
#include "PatientGridView.h"
#include "PatientTableModel.h"
#include "Segments.h"
#include "Settings.h"
#include "Startup.h"
#include "TfrmMain.h"
#include "TfrmMessage.h"
#include "uClientApp.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QUuid>
#include <QtTest/QTest>

namespace velka::e2e {

namespace {

// Pension age as the registry defines it: whole years, less one while this year's birthday is ahead.
const char* const kAge = "((strftime('%Y', 'now') - strftime('%Y', Birthday)) - "
                         "(strftime('%m-%d', 'now') < strftime('%m-%d', Birthday)))";

// Processes events until done holds or the time runs out, 20 s by default, and returns whether it
// held.
bool settle(const std::function<bool()>& done, int ms = 20000)
{
    return QTest::qWaitFor(done, ms);
}

// Types text as a user would, one key press and release per character; QTest::keyClicks knows only
// ASCII, and the search runs on key release.
void typeText(QWidget* w, const QString& text)
{
    // Key_unknown with the character as text means only the text reaches the widget, so any
    // letter, Cyrillic included, can be typed.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Waits until w is no longer animating; most callers ignore the result and carry on.
bool idle(QWidget* w)
{
    return settle([w] { return !IsAnimating(w); });
}

} // namespace

struct DayTour::Impl {
    // These are references to DayTour's own members, so the steps recorded here outlive Impl.
    TourOptions& o;
    QList<TourStep>& steps;
    QSqlDatabase db;
    int shot = 0;
    // Every message box the client raised since the last step: the day expects none, and a modal
    // box would stop the tour where nobody can press its button.
    QStringList messages;

    Impl(TourOptions& options, QList<TourStep>& s) : o(options), steps(s)
    {
        // A fresh unique connection name keeps this connection apart from any other in the
        // process, and read-only opening keeps the checks from changing the registry.
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QUuid::createUuid().toString());
        db.setDatabaseName(o.registryDb);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // A failed open is not reported here; run checks isOpen before any stage starts.
        db.open();
        SetMessageHook([this](const QString& text, bool isError) {
            messages << (isError ? QStringLiteral("error box: ") : QStringLiteral("message box: ")) + text;
        });
    }
    ~Impl()
    {
        // The hook captures this, so it is removed before Impl goes away.
        SetMessageHook({});
        const QString name = db.connectionName();
        db.close();
        // The handle is dropped before removeDatabase, which Qt warns about while a connection is
        // still held.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    // Returns -1 on a failed query or an empty result, so the figure fails to match instead of
    // reading as zero.
    qint64 count(const QString& sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql) || !q.next())
            return -1;
        return q.value(0).toLongLong();
    }
    QString text(const QString& sql)
    {
        QSqlQuery q(db);
        return q.exec(sql) && q.next() ? q.value(0).toString() : QString();
    }

    // Any message box raised since the previous step turns this step into a failure, with the box
    // texts added to its detail; a passing step keeps no detail.
    void step(const QString& name, bool ok, QString detail = {})
    {
        if (!messages.isEmpty()) {
            ok = false;
            detail =
                (detail.isEmpty() ? QString() : detail + QStringLiteral("; ")) + messages.join(QStringLiteral("; "));
            messages.clear();
        }
        steps.append({name, ok, ok ? QString() : detail});
        if (o.log)
            o.log(QStringLiteral("%1 %2%3").arg(ok ? QStringLiteral("ok  ") : QStringLiteral("FAIL"), name,
                                                ok ? QString() : QStringLiteral(": ") + detail));
    }
    // Compares one figure; the step fails on the first mismatch.
    bool same(QString& why, const QString& what, const QVariant& shown, const QVariant& expected)
    {
        // Only the first mismatch is kept in why; callers write same(...) && ok so that every
        // check still runs after a failure.
        if (shown == expected)
            return true;
        if (why.isEmpty())
            why = QStringLiteral("%1: shown %2, expected %3").arg(what, shown.toString(), expected.toString());
        return false;
    }

    void screenshot(QWidget* w, const QString& name)
    {
        if (o.screenshotDir.isEmpty() || !w)
            return;
        QTest::qWait(50); // one more paint of what the last event changed
        // For example, the third shot named card is saved as 03-card.png in the screenshot folder.
        const QString file =
            QStringLiteral("%1/%2-%3.png").arg(o.screenshotDir).arg(++shot, 2, 10, QLatin1Char('0')).arg(name);
        if (!w->grab().save(file))
            step(QStringLiteral("screenshot ") + name, false, QStringLiteral("cannot write ") + file);
    }

    QString listCountText() const { return frmMain->lblCountInfo->text(); }
    const ResultTable* list() const { return ListGrid()->listModel()->table(); }
    QString currentCell(int column) const
    {
        // Table rows count from 1, so 0 or less means there is no current row and the text is
        // empty.
        const int row = ListGrid()->currentTableRow();
        return row > 0 ? list()->text(row, column) : QString();
    }
    bool onPage(QWidget* page) const { return frmMain && frmMain->pcMain->currentWidget() == page; }

    // The newest workbook in the export folder after a report button, read back with openpyxl.
    QJsonArray report(QPushButton* button, const QString& baseName, QString& why)
    {
        // The file is named after the report, a blank and today's date text; removing a leftover
        // of the same name first makes its appearance prove that this click wrote it.
        const QString pattern = baseName + QStringLiteral(" ") + TodayText(false) + QStringLiteral(".xlsx");
        QFile::remove(ExportPath + pattern);
        button->click();
        const QString path = ExportPath + pattern;
        if (!settle([&] { return QFile::exists(path); })) {
            why = QStringLiteral("no file ") + path;
            return {};
        }
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VELKA_SOURCE_DIR "/tests/e2e/read_workbook.py"), path, QStringLiteral("5")});
        // The Python reader may take up to five minutes; on a timeout or non-zero exit its error
        // output goes into why, otherwise its standard output is parsed as a JSON array.
        if (!py.waitForFinished(300000) || py.exitCode() != 0) {
            why = QStringLiteral("openpyxl could not read ") + path + QStringLiteral(": ") +
                  QString::fromUtf8(py.readAllStandardError());
            return {};
        }
        return QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    }

    bool signIn();
    void dashboard();
    void groupList();
    void filters();
    void search();
    void card();
    void reports();
    void summaryAndSettings();
    void close();
};

// RunStartSequence does not return until the start ends, so the sign-in form is answered from a 20
// ms timer that fires while it processes events; answered makes the timer act only once.
bool DayTour::Impl::signIn()
{
    InitializeModules();
    bool answered = false;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TfrmMessage* w = MessageWindow();
        // Acts only on a visible window that has finished animating in.
        if (answered || !w || !w->isVisible() || IsAnimating(w))
            return;
        if (w->fMsgType != msgtLogin || waited.elapsed() > 30000) {
            answered = true; // an error page, or a sign-in that did not go through: close it
            QTest::keyClick(w, Qt::Key_Escape);
            return;
        }
        answered = true;
        screenshot(w, QStringLiteral("signin"));
        // The form is filled the way a user would, then Return submits it.
        typeText(w->edtLogin, o.login);
        typeText(w->edtPassword, o.password);
        QTest::keyClick(w, Qt::Key_Return);
    });
    poll.start();
    const StartOutcome outcome = RunStartSequence();
    poll.stop();
    // Signing in counts only when the main window is also up and visible.
    const bool ok = outcome == StartOutcome::SignedIn && frmMain && frmMain->isVisible();
    step(QStringLiteral("sign-in"), ok, QStringLiteral("the start ended in outcome %1").arg(int(outcome)));
    if (ok)
        idle(frmMain);
    return ok;
}

void DayTour::Impl::dashboard()
{
    QString why;
    bool ok = same(why, QStringLiteral("population"), frmMain->btnPNAll->text(),
                   PersonCountText(count(QStringLiteral("SELECT COUNT(*) FROM Reg"))));
    // Each segment tile is a button named btn plus the field, and the field is the segment's name
    // without its first two characters; its text must give the group's count, and it must be
    // enabled exactly when the group has anyone.
    for (int s = rsAg; s <= rsBolEnSis; ++s) {
        const QString field = SegmentName(s).mid(2);
        const qint64 n = count(QStringLiteral("SELECT COUNT(*) FROM Reg WHERE Date(%1) IS NOT NULL").arg(field));
        auto* button = frmMain->findChild<QPushButton*>(QStringLiteral("btn") + field);
        if (!button) {
            // A missing tile is recorded as a failed comparison, and its other checks are skipped.
            ok = same(why, QStringLiteral("tile ") + field, false, true);
            continue;
        }
        ok = same(why, field, button->text(), PersonCountText(n)) && ok;
        ok = same(why, field + QStringLiteral(" enabled"), button->isEnabled(), n > 0) && ok;
    }
    // The base date is the day and month of the newest RegStat row with an empty TFomsCode.
    const QString day = text(QStringLiteral("SELECT strftime('%d.%m', Date) FROM RegStat WHERE ID = "
                                            "(SELECT MAX(ID) FROM RegStat WHERE TFomsCode = '')"));
    ok = same(why, QStringLiteral("title ends with the base date"),
              frmMain->windowTitle().endsWith(QStringLiteral(", база на ") + day), true) &&
         ok;
    step(QStringLiteral("dashboard figures match the registry"), ok, why);
    screenshot(frmMain, QStringLiteral("dashboard"));
}

void DayTour::Impl::groupList()
{
    auto* button = frmMain->findChild<QPushButton*>(QStringLiteral("btnAg"));
    button->click();
    QString why;
    bool ok = settle([&] { return onPage(frmMain->tsList); });
    const QString group = QStringLiteral(" FROM Reg WHERE Date(Ag) IS NOT NULL");
    ok = same(why, QStringLiteral("count label"), listCountText(),
              QStringLiteral("Кол-во записей: %1").arg(count(QStringLiteral("SELECT COUNT(*)") + group))) &&
         ok;
    // Rows whose lcDiff column is 1 carry the mark. Their number must equal the count of men over
    // 60 and women over 55 by kAge, and it must not be zero, so two empty results cannot pass.
    qint64 marked = 0;
    for (int r = 1; r <= list()->rowCount(); ++r)
        marked += list()->toInt64(r, lcDiff) == 1;
    const qint64 pensioners =
        count(QStringLiteral("SELECT COUNT(*)") + group +
              QStringLiteral(" AND ((Sex = 'М' AND %1 > 60) OR (Sex = 'Ж' AND %1 > 55))").arg(QLatin1StringView(kAge)));
    ok = same(why, QStringLiteral("pensioners marked"), marked, pensioners) && ok;
    ok = same(why, QStringLiteral("some are marked"), marked > 0, true) && ok;
    step(QStringLiteral("group list with the pension mark"), ok, why);
    screenshot(frmMain, QStringLiteral("list"));
}

void DayTour::Impl::filters()
{
    FilterCascade* f = ListFilters();
    QString why;
    bool ok = true;
    // Compares the count label with the group's count narrowed by the extra SQL condition in
    // where.
    auto expectCount = [&](const QString& what, const QString& where) {
        const QString want =
            QStringLiteral("Кол-во записей: %1")
                .arg(count(QStringLiteral("SELECT COUNT(*) FROM Reg WHERE Date(Ag) IS NOT NULL") + where));
        ok = same(why, what, listCountText(), want) && ok;
    };
    // The organisation with the most branches in the group, so that the branch list is in play.
    int pick = 1;
    // Starts at 1 because index 0 is all organisations, as the reset below shows; if no
    // organisation has two branches, the first one stays picked.
    for (int i = 1; i < f->cbbMO->count(); ++i) {
        if (!f->cbbMO->itemText(i).isEmpty() &&
            count(QStringLiteral("SELECT COUNT(*) FROM Branch WHERE TFOMSCode = '%1'")
                      .arg(f->cbbMO->itemData(i).toString())) > 1) {
            pick = i;
            break;
        }
    }
    f->cbbMO->setCurrentIndex(pick);
    const QString mo = f->cbbMO->currentData().toString();
    expectCount(QStringLiteral("organisation"), QStringLiteral(" AND TFomsCode = '%1'").arg(mo));
    // The branch list is expected to be enabled only when it holds more than two items.
    ok = same(why, QStringLiteral("branch list enabled"), f->cbbBranch->isEnabled(), f->cbbBranch->count() > 2) && ok;
    if (f->cbbBranch->count() > 1) {
        f->cbbBranch->setCurrentIndex(1);
        expectCount(QStringLiteral("branch"), QStringLiteral(" AND TFomsCode = '%1' AND BranchCode = '%2'")
                                                  .arg(mo, f->cbbBranch->currentData().toString()));
    }
    ok = same(why, QStringLiteral("district list filled"), f->cbbUch->count() > 1, true) && ok;
    f->cbbUch->setCurrentIndex(1);
    const QString district = f->cbbUch->currentData().toString();
    // Choosing a district replaces the branch condition, so the expected count filters on
    // organisation and StateNumber only.
    const QString where = QStringLiteral(" AND TFomsCode = '%1' AND StateNumber = %2").arg(mo, district);
    expectCount(QStringLiteral("district (the branch drops out)"), where);
    screenshot(frmMain, QStringLiteral("filtered"));

    // Both marks, with "Отобрать" down: only the marked people stay.
    f->cbbFilter->setCurrentIndex(0);
    f->btnFilter->click();
    expectCount(
        QStringLiteral("only pensioners"),
        where +
            QStringLiteral(" AND ((Sex = 'М' AND %1 > 60) OR (Sex = 'Ж' AND %1 > 55))").arg(QLatin1StringView(kAge)));
    // Mark 1 shows the day field; with 90 applied, only people whose Ag date lies more than 90
    // days back remain.
    f->cbbFilter->setCurrentIndex(1);
    ok = same(why, QStringLiteral("day field shown"), f->edtDay->isVisible(), true) && ok;
    f->edtDay->setText(QStringLiteral("90"));
    f->btnApply->click();
    expectCount(QStringLiteral("only not seen for 90 days"),
                where + QStringLiteral(" AND julianday('now') - julianday(Ag) > 90"));
    f->btnFilter->click();
    // Releasing Отобрать must bring back the whole district.
    ok = same(why, QStringLiteral("Отобрать released"), f->btnFilter->isChecked(), false) && ok;
    expectCount(QStringLiteral("marks kept, nothing dropped"), where);
    f->cbbFilter->setCurrentIndex(0);
    // Going back to all organisations must clear the conditions and disable the branch and
    // district lists; the search below runs on this unfiltered group.
    f->cbbMO->setCurrentIndex(0);
    expectCount(QStringLiteral("all organisations again"), QString());
    ok = same(why, QStringLiteral("branch and district reset"), f->cbbBranch->isEnabled() || f->cbbUch->isEnabled(),
              false) &&
         ok;
    step(QStringLiteral("organisation, branch, district, marks and Отобрать"), ok, why);
}

void DayTour::Impl::search()
{
    QString why;
    bool ok = true;
    // A common surname's first letters, typed in upper case as the field shows them.
    const QString prefix =
        text(QStringLiteral("SELECT upper(substr(LastName, 1, 4)) AS p FROM Reg WHERE Date(Ag) IS NOT NULL "
                            "GROUP BY p ORDER BY COUNT(*) DESC LIMIT 1"))
            .toUpper();
    QWidget* grid = PatientGrid();
    grid->setFocus();
    // The first letter typed into the grid must open the search panel holding that letter; the
    // rest goes into the panel's edit.
    typeText(grid, prefix.left(1));
    SearchEdit* edit = ListSearchPanel()->edtSearch();
    ok = same(why, QStringLiteral("search panel opened with the letter"), edit->text(), prefix.left(1)) && ok;
    typeText(edit, prefix.mid(1));
    // The typed prefix is upper case, so the found surname is upper-cased before the comparison.
    ok = same(why, QStringLiteral("name found, whatever the stored case"),
              currentCell(lcLastName).toUpper().startsWith(prefix), true) &&
         ok;
    screenshot(frmMain, QStringLiteral("search"));

    edit->clear();
    // A SNILS from the middle of the list; with 10 rows this picks row 6.
    const QString snils = list()->text(list()->rowCount() / 2 + 1, lcSNILS);
    typeText(edit, snils.left(11));
    ok = same(why, QStringLiteral("SNILS found"), currentCell(lcSNILS).left(11), snils.left(11)) && ok;
    QTest::keyClick(frmMain, Qt::Key_Escape);
    // The window's focus widget: an unattended display may never make the window active.
    ok = same(why, QStringLiteral("Esc gives the grid the focus"), frmMain->focusWidget() == grid, true) && ok;
    step(QStringLiteral("search by name and by SNILS"), ok, why);
}

void DayTour::Impl::card()
{
    QString why;
    // The SNILS search left its row current, and Return opens that patient's card.
    const QString lastName = currentCell(lcLastName);
    QTest::keyClick(frmMain, Qt::Key_Return);
    bool ok = settle([&] { return onPage(frmMain->tsInfo) && !ListCard()->mInfo->toPlainText().isEmpty(); });
    ok = same(why, QStringLiteral("card holds the patient"),
              ListCard()->mInfo->toPlainText().contains(lastName, Qt::CaseInsensitive), true) &&
         ok;
    idle(frmMain->pnlTitle);
    screenshot(frmMain, QStringLiteral("card"));
    frmMain->btnClose->click(); // "Отмена": back to the list
    ok = settle([&] { return onPage(frmMain->tsList); }) && ok;
    step(QStringLiteral("patient card from the directory"), ok, why);
}

void DayTour::Impl::reports()
{
    qputenv("VELKA_OPEN_COMMAND", "true"); // the desktop would open the file; nobody is there to look
    const QString ag = SegmentCaptions()[rsAg];

    frmMain->btnStatistics->click();
    settle([&] { return onPage(frmMain->tsStatistics); });
    idle(frmMain->pnlTitle);
    screenshot(frmMain, QStringLiteral("statistics"));
    frmMain->cbbStatReg->setCurrentIndex(rsAg);
    QString why;
    QJsonArray book = report(frmMain->btnStatReg, frmMain->cbbStatReg->currentText(), why);
    bool ok = !book.isEmpty();
    if (ok) {
        const QJsonObject sheet = book[0].toObject();
        const qint64 organisations = count(QStringLiteral("SELECT COUNT(DISTINCT mo.Name) FROM Reg r INNER JOIN MO ON "
                                                          "r.TFomsCode = mo.TFOMSCode WHERE Date(Ag) IS NOT NULL"));
        // A statistics sheet has a header, one row per organisation in the group and a totals row,
        // so 2 more rows than there are organisations.
        ok = same(why, QStringLiteral("statistics rows (header, organisations, totals)"),
                  sheet[QStringLiteral("rows")].toInt(), int(organisations + 2));
        const QJsonArray last = sheet[QStringLiteral("last")].toArray();
        ok = same(why, QStringLiteral("totals row"), QJsonDocument(last).toJson().contains("Итого"), true) && ok;
    }
    step(QStringLiteral("statistics report of ") + ag, ok, why);

    why.clear();
    book = report(frmMain->btnUserLog, QStringLiteral("работа"), why);
    // The usage report has a header plus one row per organisation found in UserLog.
    ok = !book.isEmpty() &&
         same(why, QStringLiteral("usage rows"), book[0].toObject()[QStringLiteral("rows")].toInt(),
              int(count(QStringLiteral(
                      "SELECT COUNT(DISTINCT mo.Name) FROM UserLog ul INNER JOIN MO ON mo.TFOMSCode = ul.TFomsCode")) +
                  1));
    step(QStringLiteral("usage report"), ok, why);

    frmMain->btnExport->click();
    settle([&] { return onPage(frmMain->tsExport); });
    idle(frmMain->pnlTitle);
    screenshot(frmMain, QStringLiteral("export"));
    frmMain->cbbExportReg->setCurrentIndex(rsAg);
    why.clear();
    book = report(frmMain->btnExportReg, QStringLiteral("список"), why);
    ok = !book.isEmpty();
    if (ok) {
        // Each sheet carries one header row, so rows minus one, summed over all sheets, gives the
        // patients; only patients joined to an organisation and a branch are expected.
        qint64 rows = 0;
        for (const auto& s : book)
            rows += s.toObject()[QStringLiteral("rows")].toInt() - 1;
        ok = same(
            why, QStringLiteral("exported patients"), rows,
            count(QStringLiteral("SELECT COUNT(*) FROM Reg r INNER JOIN mo ON mo.TFOMSCode = r.TFomsCode INNER JOIN "
                                 "Branch b ON b.TFomsCode = r.TFomsCode AND b.BranchCode = r.BranchCode "
                                 "WHERE Date(Ag) IS NOT NULL")));
        const QJsonArray first = book[0].toObject()[QStringLiteral("data")].toArray()[0].toArray();
        // The first data row starts with running number 1.
        ok = same(why, QStringLiteral("running number"), first[0].toInt(), 1) && ok;
    }
    step(QStringLiteral("registry list export of ") + ag, ok, why);
    qunsetenv("VELKA_OPEN_COMMAND");
}

void DayTour::Impl::summaryAndSettings()
{
    frmMain->btnSetting->click();
    QString why;
    bool ok = settle([&] { return onPage(frmMain->tsSetting); });
    // Button2 puts the group summary on the clipboard; its fixed start and end, with the \r and \n
    // separators exactly as written, are compared.
    frmMain->Button2->click();
    const QString summary = QGuiApplication::clipboard()->text();
    ok = same(why, QStringLiteral("summary begins"),
              summary.startsWith(QStringLiteral("Артериальная гипертония\rI10, I11\n\r")), true) &&
         ok;
    ok = same(why, QStringLiteral("summary ends"), summary.endsWith(QStringLiteral("J71.1, J71.2, M42.1")), true) && ok;
    idle(frmMain->pnlTitle);
    screenshot(frmMain, QStringLiteral("settings"));
    // The last year entry is chosen; after saving, the Options row must hold that entry's index as
    // text.
    const int period = frmMain->cbbCurrentYear->count() - 1;
    frmMain->cbbCurrentYear->setCurrentIndex(period);
    frmMain->btnSave->click();
    ok = same(why, QStringLiteral("CurrentYear saved on the server"),
              text(QStringLiteral("SELECT Value FROM Options WHERE Name = 'CurrentYear'")), QString::number(period)) &&
         ok;
    step(QStringLiteral("group summary on the clipboard and the settings saved"), ok, why);
}

void DayTour::Impl::close()
{
    // "Отмена" back to the dashboard, then "Закрыть" fades the window out and closes it.
    for (int i = 0; i < 3 && !onPage(frmMain->tsDashboard); ++i) {
        // At most three presses are made, each followed by a wait for the close panel's animation.
        frmMain->btnClose->click();
        idle(frmMain->pnlCloseHolder);
    }
    frmMain->btnClose->click();
    // The window counts as closed once frmMain is gone or hidden.
    bool ok = settle([] { return !frmMain || !frmMain->isVisible(); });
    // config.xml is read from the current folder after FinalizeModules, and the line is matched
    // with its tabs and CRLF ending.
    FinalizeModules();
    QFile config(QStringLiteral("config.xml"));
    const QByteArray written = config.open(QIODevice::ReadOnly) ? config.readAll() : QByteArray();
    QString why;
    ok = same(why, QStringLiteral("config.xml written with mo_id 0"), written.contains("\t\t<mo_id>0</mo_id>\r\n"),
              true) &&
         ok;
    step(QStringLiteral("closing writes config.xml"), ok, why);
}

DayTour::DayTour(TourOptions options) : m_options(std::move(options))
{}

bool DayTour::run()
{
    // Cleared so that a second run reports only its own steps.
    m_steps.clear();
    if (!m_options.screenshotDir.isEmpty())
        QDir().mkpath(m_options.screenshotDir);
    // Impl lives for this call only; its destructor removes the message hook and the connection.
    Impl t(m_options, m_steps);
    // Without the database nothing could be checked, so the client is never started.
    if (!t.db.isOpen()) {
        t.step(QStringLiteral("registry database"), false, QStringLiteral("cannot open ") + m_options.registryDb);
        return false;
    }
    if (t.signIn()) {
        t.dashboard();
        t.groupList();
        t.filters();
        t.search();
        t.card();
        t.reports();
        t.summaryAndSettings();
        t.close();
    } else {
        // InitializeModules ran either way, so the modules are finalized here when close() did not
        // run.
        FinalizeModules();
    }
    return failures().isEmpty();
}

QStringList DayTour::failures() const
{
    QStringList out;
    // Each failure reads as the step name, a colon and the detail.
    for (const TourStep& s : m_steps)
        if (!s.ok)
            out << s.name + QStringLiteral(": ") + s.detail;
    return out;
}

} // namespace velka::e2e
