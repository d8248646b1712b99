/*
 * Turns the latest frame, the capture source's counters and a rendered image into one column of
 * labels above a tuning panel. Frames come in through setFrame(), which stores a copy and runs
 * refresh(); that rebuilds both texts through the static builders spectrumText() and
 * figuresText(). Images take a separate path: setPreview() picks a whole factor from the room on
 * the display, scales the image, and relayouts and moves the window only when the preview's height
 * changes.
 */
#include "tools/DebugHud.h"

#include "analysis/DspWorker.h"
#include "capture/AudioSource.h"
#include "tools/VisualiserControls.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sonarglow {

namespace {

constexpr int kFigureWidth = 8;

// Pads on the left and never cuts: 42 becomes six spaces and "42", while a number longer than
// eight characters keeps its digits and pushes the rest of its line to the right.
QString padded(const QString& text)
{
    return text.rightJustified(kFigureWidth, QLatin1Char(' '));
}

QString decimal(quint64 value)
{
    return padded(QString::number(value));
}

QString fixed(double value, int decimals)
{
    return padded(QString::number(value, 'f', decimals));
}

QString stateName(int state)
{
    // The state arrives as a plain int, so a value outside the enumeration shows as "?" and never
    // reaches permissionStateText().
    if (state < int(PermissionState::Unknown) || state > int(PermissionState::Unsupported))
        return QStringLiteral("?");
    return permissionStateText(state);
}

// What the columns need: every character as wide as any other. A face's fixed-pitch flag cannot be
// trusted for it (fontconfig reports some monospaced faces without their spacing).
bool keepsColumns(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal narrow = metrics.horizontalAdvance(QLatin1Char('i'));
    // The three widths are floating-point results, so they are compared with a relative tolerance;
    // the test for a positive width rejects a font that reports no advance at all.
    return narrow > 0 && qFuzzyCompare(narrow, metrics.horizontalAdvance(QLatin1Char('W')))
           && qFuzzyCompare(narrow, metrics.horizontalAdvance(QLatin1Char('0')));
}

QFont figuresFont()
{
    QFont named(QStringLiteral("SF Mono"));
    named.setStyleHint(QFont::Monospace);
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Where neither keeps the columns, whatever the desktop calls its typewriter face.
    QFont typewriter(QStringLiteral("monospace"));
    typewriter.setStyleHint(QFont::TypeWriter);
    typewriter.setFixedPitch(true);
    // Tried in order of preference. The size is set before measuring, so the columns are checked
    // at the size the labels use.
    for (QFont* font : {&named, &system, &typewriter}) {
        font->setPointSize(12);
        // Qt silently substitutes another family for one that is absent; QFontInfo reports the
        // family really in use, so a mismatch means the named face is not there.
        const bool installed = font != &named
                               || QFontInfo(*font).family().compare(font->family(), Qt::CaseInsensitive) == 0;
        if (installed && keepsColumns(*font))
            return *font;
    }
    // No candidate kept its columns: the system face is used anyway, already set to 12 points by
    // the loop.
    return system;
}

} // namespace

DebugHud::DebugHud(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("sonarglow \u2014 debug"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    m_previewLabel = new QLabel(this);
    m_previewLabel->setObjectName(QStringLiteral("preview"));
    m_previewLabel->setMinimumHeight(kPreviewMinHeight);
    m_previewLabel->setAlignment(Qt::AlignCenter);
    m_previewLabel->setAutoFillBackground(true);
    m_previewLabel->setStyleSheet(QStringLiteral("background: #101014; border-radius: 6px;"));
    layout->addWidget(m_previewLabel);

    const QFont font = figuresFont();
    m_barsLabel = new QLabel(this);
    m_barsLabel->setObjectName(QStringLiteral("spectrum"));
    m_barsLabel->setFont(font);
    m_barsLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_barsLabel);

    m_statsLabel = new QLabel(this);
    m_statsLabel->setObjectName(QStringLiteral("figures"));
    m_statsLabel->setFont(font);
    // The capture description is outside text: never read as markup.
    m_statsLabel->setTextFormat(Qt::PlainText);
    m_statsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_statsLabel);

    VisualiserControls::Options options;
    options.showPreviewScale = true;
    options.showReset = false;
    m_controls = new VisualiserControls(options, this);
    layout->addWidget(m_controls);

    layout->addStretch();
    resize(620, 780);
}

DebugHud::~DebugHud() = default;

void DebugHud::setSource(AudioSource* source)
{
    // Only the pointer is kept, and every refresh() reads through it, so the source must outlive
    // its use here or be replaced with null first. The texts change at the next refresh().
    m_source = source;
}

int DebugHud::magnification(int width, int height)
{
    // The cap holds for the height as well, so a narrow, tall image cannot ask for a huge pixmap.
    const int byWidth = kPreviewMaxPx / std::max(width, 1);
    // Integer division rounds down, so 64 x 32 gives 1200 / 64 = 18 and 1200 / 32 = 37, and the
    // smaller, 18, is used. An image beyond the cap gives 0, which is raised to 1.
    const int byHeight = kPreviewMaxPx / std::max(height, 1);
    return std::max(1, std::min(byWidth, byHeight));
}

int DebugHud::magnification(int width, int height, int roomHeight)
{
    // With 400 pixels of room, a 64 x 32 image drops from 18 to 400 / 32 = 12. Negative room still
    // gives 1.
    return std::max(1, std::min(magnification(width, height), roomHeight / std::max(height, 1)));
}

int DebugHud::previewRoom() const
{
    const QScreen* display = screen();
    if (!display)
        return kPreviewMaxPx;
    // The layout's minimum includes the preview's own minimum height, which follows the last
    // pixmap. Taking it out keeps the room independent of the image now shown.
    const int others = layout()->minimumSize().height() - m_previewLabel->minimumHeight();
    const int frame = frameGeometry().height() - geometry().height();
    return display->availableGeometry().height() - frame - others;
}

void DebugHud::keepOnScreen()
{
    const QScreen* display = screen();
    if (!isVisible() || !display)
        return;
    const QRect available = display->availableGeometry();
    const QRect frame = frameGeometry();
    // Moves up by just the overhang: a frame at y 300 that ends 100 pixels too low goes to 200.
    // The top edge wins when the window is taller than the display, so its title bar stays
    // reachable.
    if (frame.bottom() > available.bottom())
        move(frame.x(), std::max(available.top(), frame.y() - (frame.bottom() - available.bottom())));
}

void DebugHud::setPreview(const QImage& image)
{
    if (image.isNull())
        return;
    const int factor = magnification(image.width(), image.height(), previewRoom());
    const QPixmap pixmap = QPixmap::fromImage(image).scaled(image.size() * factor, Qt::KeepAspectRatio,
                                                            Qt::FastTransformation);
    m_previewLabel->setPixmap(pixmap);
    // The label holds the whole pixmap; the window takes the new minimum at once, growing if it must.
    const int height = std::max(kPreviewMinHeight, pixmap.height());
    if (m_previewLabel->minimumHeight() != height) {
        m_previewLabel->setMinimumHeight(height);
        // Activating the layout now applies the new minimum to the window, so keepOnScreen()
        // measures the grown frame and not the old one.
        layout()->activate();
        keepOnScreen();
    }
}

void DebugHud::setFrame(const FrameState& frame)
{
    m_frame = frame;
    refresh();
}

void DebugHud::refresh()
{
    m_barsLabel->setText(spectrumText(m_frame));
    m_statsLabel->setText(figuresText(m_frame, m_source));
}

QString DebugHud::spectrumText(const FrameState& frame)
{
    static const char ramp[] = " .:-=+*#%@";
    // Bounds the loop to the band array, whatever count the frame carries.
    const int count = std::clamp(int(frame.bandCount), 0, FrameState::kMaxBands);
    QString text;
    text.reserve(count + 2);
    text += QLatin1Char('[');
    for (int i = 0; i < count; ++i) {
        // A NaN would pass through std::clamp unchanged, and converting it to int is undefined, so
        // it is replaced first.
        const float level = std::isfinite(frame.bands[i]) ? frame.bands[i] : 0.0f;
        // Held in range before truncation, so no level can overflow the conversion.
        const int step = int(std::clamp(double(level) * 9.0, 0.0, 9.0));
        text += QLatin1Char(ramp[step]);
    }
    text += QLatin1Char(']');
    return text;
}

QString DebugHud::figuresText(const FrameState& frame, const AudioSource* source)
{
    // Built by concatenation: no value is ever read back as a placeholder.
    QString text = QStringLiteral("frame     ") + decimal(frame.seq)
        + QStringLiteral("\nrms       ") + fixed(frame.levelDb, 1) + QStringLiteral(" dB   (silence below ")
        + QString::number(double(DspWorker::kQuietDb), 'f', 0) + QStringLiteral(")")
        + QStringLiteral("\nagc       ") + fixed(frame.agcGainDb, 1) + QStringLiteral(" dB")
        + QStringLiteral("\npresence  ") + fixed(frame.presence, 2)
        + QStringLiteral("\nepoch     ") + decimal(frame.formatEpoch)
        + QStringLiteral("\nstate     ")
        + (source && source->soundServerUnreachable() ? QStringLiteral("no sound server")
                                                      : stateName(frame.permissionState));
    if (source) {
        text += QStringLiteral("\nrate      ") + fixed(source->sampleRate(), 0) + QStringLiteral(" Hz")
            + QStringLiteral("\ncallbacks ") + decimal(source->callbackCount())
            + QStringLiteral("\noverruns  ") + decimal(source->overrunCount())
            + QStringLiteral("\ncapture   ") + source->captureDescription()
            + QStringLiteral("\nmic queue ") + decimal(source->micBacklogFrames()) + QStringLiteral(" frames");
    }
    return text;
}

} // namespace sonarglow
