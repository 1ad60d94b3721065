#pragma once

#include <QString>

#include <stdexcept>

class QWidget;

namespace velka {

// The desktop could not take the file: the system's error code and its text.
class ShellOpenError : public std::runtime_error {
public:
    ShellOpenError(int code, const QString& message);
    int code() const { return m_code; }

private:
    int m_code;
};

inline constexpr int ShowNormal = 1; // SW_SHOWNORMAL

// Asks the desktop to open or run the file with its associated program and returns without
// waiting for that program. An empty file name is a programming error (an assertion; in a
// release build an error and nothing launched). Throws ShellOpenError on failure.
void ShellOpen(QWidget* window, const QString& verb, const QString& file, const QString& parameters,
               const QString& folder, int showMode);

// ShellOpen with no owner, the default action and a normal window.
void OpenDocument(const QString& file, const QString& folder = QString(), const QString& parameters = QString());

} // namespace velka
