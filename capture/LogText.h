#pragma once

#include <QString>

namespace sonarglow {

// Text from outside the program (an option's value, a device's or a client's name) as a log line quotes
// it: every control character is written as \xNN, so nothing that a command line or an audio client
// names can move a terminal's cursor, clear its screen or change its colours. Only logs take this form;
// windows and menus show the text as it is.
QString logText(const QString& text);

} // namespace sonarglow
