/*
 * Resets and reads the kernel's high-water mark of this process through two files in /proc/self.
 */
#include "ResidentMemory.h"

#include <QFile>

namespace sonarglow::test {

void resetPeakResidentMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5"); // the peak becomes what is resident now
}

qint64 peakResidentMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The value is in kB: "VmHWM:    5120 kB" gives 5120 * 1024 = 5242880 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace sonarglow::test
