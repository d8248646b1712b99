#pragma once

#include <QString>
#include <QtGlobal>

namespace sonarglow {

// Reads an integer environment switch in base 10 ("010" is 10, "0x10" is not a number); false, with
// value untouched, when it is unset or not a whole number.
inline bool integerSwitch(const char* name, int* value)
{
    bool ok = false;
    const int parsed = qEnvironmentVariable(name).trimmed().toInt(&ok, 10);
    if (ok)
        *value = parsed;
    return ok;
}

} // namespace sonarglow
