#pragma once

#include <QByteArray>
#include <QMap>

namespace sonarglow {

// The named text fields of one analytics request. The map keeps the names unique and in ascending
// byte order, which is the order they go on the wire.
using FormFields = QMap<QByteArray, QByteArray>;

// The form-encoded body of a request: name=value pairs joined by "&", with no "&" at the end; names
// as they are, values percent-encoded byte by byte (only A-Z a-z 0-9 . _ ~ stay, every other byte,
// the hyphen and bytes from 0x80 included, becomes upper-case %XX). An empty set gives an empty body.
QByteArray formText(const FormFields& fields);

} // namespace sonarglow
