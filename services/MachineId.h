#pragma once

#include <QByteArray>
#include <QString>

namespace sonarglow {

// The anonymous device id the analytics server sees: 64 lower-case hexadecimal digits, computed once
// per process and the same in every run on this machine. It is a keyed hash of this program's own,
// so it matches no other program's id for the machine and cannot be recomputed from the machine's id
// without the key.
QString machineId();

// The text the id is made of: the machine's unique id, else the host name, ":" and the hardware
// address of the first interface that is not a loopback and has one (nothing after the colon when
// there is none).
QByteArray machineIdText(const QByteArray& uniqueId, const QString& hostName, const QString& hardwareAddress);

// HMAC-SHA256 of `text` keyed with this program's constant, in lower-case hexadecimal.
QString machineIdDigest(const QByteArray& text);

} // namespace sonarglow
