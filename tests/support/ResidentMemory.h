#pragma once

#include <QtGlobal>

namespace sonarglow::test {

// The peak of this process's resident memory since the last reset, so that a growth that is freed
// again before the test looks still counts. Linux only (/proc/self).
void resetPeakResidentMemory();
// In bytes; -1 when it cannot be read.
qint64 peakResidentMemory();

} // namespace sonarglow::test
