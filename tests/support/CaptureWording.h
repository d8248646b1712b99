#pragma once

#include <QRegularExpression>
#include <QStringList>

namespace sonarglow::test {

// The lines of a log that speak of another platform's capture or of refused access: status names, taps,
// aggregate devices, access to be granted or denied. None belongs in what a Linux user reads when
// nothing was refused.
inline QStringList foreignCaptureWording(const QStringList& lines)
{
    static const QRegularExpression words(QStringLiteral("OSStatus|\\btaps?\\b|tap-only|aggregate|denied|grant"),
                                          QRegularExpression::CaseInsensitiveOption);
    return lines.filter(words);
}

} // namespace sonarglow::test
