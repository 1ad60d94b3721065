#pragma once

#include <QString>

namespace velka {

// The program's title: the single-instance guard's name and the tail of the sign-in caption.
inline const QString AppTitle = QStringLiteral("Информационная панель ВЕЛКА");

// The highest server "version" option this client still works with; compared in extended
// precision with the server's single-precision value, so a stored 1.3 (1.29999995f) passes.
inline constexpr long double ClientVersion = 1.3L;

// A line feed then a carriage return between the sentences, as the message has always read.
inline const QString ServerNotRespondingText =
    QStringLiteral("Удаленный сервер не отвечает. \n\rПроверьте поключение к ведомственной сети.");

} // namespace velka
