#include "capture/TapCaptureSource.h"

namespace sonarglow {

TapCaptureSource::TapCaptureSource(QObject* parent)
    : AudioSource(parent)
{
}

TapCaptureSource::~TapCaptureSource() = default;

bool TapCaptureSource::start()
{
    return false;
}

void TapCaptureSource::stop()
{
}

QString TapCaptureSource::captureDescription() const
{
    return QStringLiteral("capture is not built yet");
}

} // namespace sonarglow
