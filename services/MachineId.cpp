/*
 * Derives a stable device id by choosing an identifying text for the machine and hashing it with a
 * fixed key. machineId gathers the system values and keeps the result, while machineIdText and
 * machineIdDigest depend on nothing but their arguments and the key.
 */
#include "services/MachineId.h"

#include <QMessageAuthenticationCode>
#include <QNetworkInterface>
#include <QSysInfo>

namespace sonarglow {

namespace {

// The key of this program's device ids. Changing it gives every machine a new id.
constexpr unsigned char kMachineIdKey[16] = {0xc0, 0xfc, 0xdd, 0x5b, 0x9b, 0xea, 0x07, 0x2d,
                                              0xee, 0x4b, 0x4f, 0x4f, 0x53, 0x19, 0xdb, 0x97};

QString firstHardwareAddress()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsLoopBack) && !interface.hardwareAddress().isEmpty())
            return interface.hardwareAddress();
    }
    return {};
}

} // namespace

QByteArray machineIdText(const QByteArray& uniqueId, const QString& hostName, const QString& hardwareAddress)
{
    if (!uniqueId.isEmpty())
        return uniqueId;
    // Host "box" without an address gives "box:". On this path the id follows the host name and
    // the address found, so a change to either gives a new id in the next run.
    return (hostName + QLatin1Char(':') + hardwareAddress).toUtf8();
}

QString machineIdDigest(const QByteArray& text)
{
    const QByteArray key(reinterpret_cast<const char*>(kMachineIdKey), sizeof(kMachineIdKey));
    return QString::fromLatin1(QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Sha256).toHex());
}

QString machineId()
{
    // A local static is initialised once, even when several threads make the first call together.
    static const QString id = [] {
        const QByteArray uniqueId = QSysInfo::machineUniqueId();
        // The interfaces matter only to a machine without a unique id.
        const QString address = uniqueId.isEmpty() ? firstHardwareAddress() : QString();
        return machineIdDigest(machineIdText(uniqueId, QSysInfo::machineHostName(), address));
    }();
    return id;
}

} // namespace sonarglow
