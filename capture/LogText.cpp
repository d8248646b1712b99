#include "capture/LogText.h"

namespace sonarglow {

QString logText(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size());
    for (const QChar c : text) {
        // C0 controls, DEL and the C1 controls (a terminal reads U+009B as the start of a command).
        if (c.category() == QChar::Other_Control)
            quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    return quoted;
}

} // namespace sonarglow
