/*
 * Sends user-facing texts either to a process-wide test hook or to a modal box over the active
 * window, titled with the application name; RunGuarded turns any exception from a body into a
 * ShowError call.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

namespace velka {

namespace {
// The hook is created on first use, so setting one needs no earlier setup.
MessageHook& hook()
{
    static MessageHook h;
    return h;
}
} // namespace

void SetMessageHook(MessageHook h)
{
    hook() = std::move(h);
}

void ShowMessage(const QString& text)
{
    if (hook()) {
        hook()(text, false);
        return;
    }
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
}

void ShowError(const QString& text)
{
    if (hook()) {
        hook()(text, true);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
}

void RunGuarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(QStringLiteral("Неизвестная ошибка"));
    }
}

} // namespace velka
