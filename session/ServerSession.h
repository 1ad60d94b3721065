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

QVariant GetOption(const QString& name, const QVariant& defaultValue);
void SetOption(const QString& name, const QVariant& value);
float GetServerVersion();

} // namespace velka
