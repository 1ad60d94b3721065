#pragma once

#include "ResultTable.h"

#include <QString>
#include <QVariantList>

#include <functional>

namespace velka {

// The list page's requests: list queries go to the registry server as Execute requests, the
// card's query to the directory database. Both pass through here so that tests can see the exact
// texts sent (and, for unit tests without a server, answer them).

// Runs one SELECT on the registry server; no table when the request failed or was refused.
ResultTablePtr ExecuteListQuery(const QString& sql);
// Runs a directory query with its bound values. Throws DirectoryError when the directory cannot be
// reached or refuses the query.
ResultTablePtr QueryDirectory(const QString& sql, const QVariantList& values);

// For tests only: while a hook is set, the requests go to it instead of the server or directory.
using ListQueryHook = std::function<ResultTablePtr(const QString& sql)>;
using DirectoryQueryHook = std::function<ResultTablePtr(const QString& sql, const QVariantList& values)>;
void SetListQueryHook(ListQueryHook hook);
void SetDirectoryQueryHook(DirectoryQueryHook hook);

} // namespace velka
