#pragma once

#include <QString>

#include <functional>

namespace velka {

// The plain system message box (reports, the second-start notice) and the general error display
// that catches what a handler raised. Both block on a modal box unless a test hook is set.
void ShowMessage(const QString& text);
void ShowError(const QString& text);

// For tests only: while a hook is set, texts go to it instead of a modal box.
using MessageHook = std::function<void(const QString& text, bool isError)>;
void SetMessageHook(MessageHook hook);

// Runs a handler body; anything it raises is shown by ShowError and the event loop goes on.
void RunGuarded(const std::function<void()>& body);

} // namespace velka
