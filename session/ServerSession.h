#pragma once

#include "DirectoryConnection.h"
#include "RegistryClient.h"

#include <QString>
#include <QVariant>

namespace velka {

// The process's one registry client and directory connection, created by OpenServerSession and
// freed by CloseServerSession at process end. Null before OpenServerSession.
RegistryClient* Client();
DirectoryConnection* Directory();

// Creates the model, reloads the settings, creates the client, synchronises the clock, creates
// the directory connection and, when the server answered, runs the administrator step.
bool OpenServerSession();
void CloseServerSession();

// Global options (MO 0) by name. GetOption returns the stored text, or, with a Boolean default,
// that text as a Boolean ("0" is false); when the row is missing or the request fails it asks the
// server to add the default and returns it. SetOption updates the row found or adds one.
QVariant GetOption(const QString& name, const QVariant& defaultValue);
void SetOption(const QString& name, const QVariant& value);
// The option "version" (default 1) as a single-precision number. "1,3" reads as 1.3; a text that
// is no number ("1.4beta") gives NaN, which the version gate treats as unreadable.
float GetServerVersion();

} // namespace velka
