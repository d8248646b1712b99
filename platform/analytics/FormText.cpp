#include "platform/analytics/FormText.h"

namespace sonarglow {

QByteArray formText(const FormFields& fields)
{
    QByteArray text;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (!text.isEmpty())
            text += '&';
        text += it.key();
        text += '=';
        // The hyphen is one of the characters percent-encoding leaves alone by default; the server's
        // form expects it encoded. The test is by byte, never by locale.
        text += it.value().toPercentEncoding(QByteArray(), QByteArrayLiteral("-"));
    }
    return text;
}

} // namespace sonarglow
