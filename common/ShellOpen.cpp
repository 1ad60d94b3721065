/*
 * Turns a Qt open request into a platform request with native separators and a native owner
 * handle. A nonzero result code becomes a ShellOpenError whose text names the file, the launching
 * program when known, the code and the system message.
 */
#include "ShellOpen.h"

#include "OpenFile.h"

#include <QDir>
#include <QWidget>

namespace velka {

ShellOpenError::ShellOpenError(int code, const QString& message)
    : std::runtime_error(message.toStdString()), m_code(code)
{}

void ShellOpen(QWidget* window, const QString& verb, const QString& file, const QString& parameters,
               const QString& folder, int showMode)
{
    Q_ASSERT_X(!file.isEmpty(), "ShellOpen", "the file name is empty");

    platform::OpenFileRequest request;
    // The native window id is passed as an opaque handle; a null window means no owner.
    request.window = window ? reinterpret_cast<void*>(window->winId()) : nullptr;
    request.verb = verb.toStdString();
    request.file = QDir::toNativeSeparators(file).toStdString();
    request.parameters = parameters.toStdString();
    request.folder = QDir::toNativeSeparators(folder).toStdString();
    request.showMode = showMode;

    const platform::OpenFileResult result = platform::OpenFile(request);
    // Any other code ends in a throw, whatever the program field holds.
    if (result.code == 0)
        return;
    QString message = QStringLiteral("Не удалось открыть файл «%1».").arg(QDir::toNativeSeparators(file));
    if (!result.program.empty())
        message += QStringLiteral(" Программа запуска: %1.").arg(QString::fromStdString(result.program));
    message +=
        QStringLiteral("\nСистемная ошибка. Код: %1.\n%2").arg(result.code).arg(QString::fromStdString(result.message));
    throw ShellOpenError(result.code, message);
}

void OpenDocument(const QString& file, const QString& folder, const QString& parameters)
{
    ShellOpen(nullptr, QString(), file, parameters, folder, ShowNormal);
}

} // namespace velka
