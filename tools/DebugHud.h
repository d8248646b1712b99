#pragma once

#include "analysis/FrameState.h"

#include <QString>
#include <QWidget>

class QImage;
class QLabel;

namespace sonarglow {

class AudioSource;
class VisualiserControls;

// The developer's diagnostics window: a magnified, pixel-exact preview of what the first surface drew,
// a one-line text spectrum of the latest frame, the frame's figures and the capture counters, and the
// tuning panel with its Magnify row. It has no timers: it changes only when it is given a frame or an
// image.
class DebugHud : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreviewMaxPx = 1200;
    static constexpr int kPreviewMinHeight = 72;

    explicit DebugHud(QWidget* parent = nullptr);
    ~DebugHud() override;

    // The capture source whose counters are shown; not owned, may be null.
    void setSource(AudioSource* source);
    VisualiserControls* controls() const { return m_controls; }

    // Shows the image magnified by a whole factor, as large as the display leaves room for; the window
    // grows to show it whole. A null image leaves the last preview.
    void setPreview(const QImage& image);
    // Copies the frame and refreshes the texts.
    void setFrame(const FrameState& frame);
    // Rebuilds the spectrum and the figures from the stored frame and the source.
    void refresh();

    // "[...]": one character of " .:-=+*#%@" per band, at most 32 bands; non-finite levels count as 0.
    static QString spectrumText(const FrameState& frame);
    // The figures block of the frame, with the source's counters when a source is given.
    static QString figuresText(const FrameState& frame, const AudioSource* source);
    // The largest whole factor that keeps a magnified image within the preview's size, at least 1.
    static int magnification(int width, int height);
    // The same, reduced so that the magnified image is at most roomHeight tall, and at least 1.
    static int magnification(int width, int height, int roomHeight);

private:
    // The height the display leaves for the preview: its available height less the window's frame and
    // everything else the layout needs.
    int previewRoom() const;
    void keepOnScreen();

    AudioSource* m_source = nullptr;
    QLabel* m_statsLabel = nullptr;
    QLabel* m_barsLabel = nullptr;
    QLabel* m_previewLabel = nullptr;
    VisualiserControls* m_controls = nullptr;
    FrameState m_frame;
};

} // namespace sonarglow
