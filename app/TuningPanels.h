#pragma once

#include "app/AppOptions.h"

#include <QObject>
#include <QString>

#include <memory>

class QWidget;

namespace sonarglow {

class LookTuning;
class VisualiserControls;

// The wiring of the tuning panels, the one in the diagnostics window and the one in the settings window,
// which it owns: each panel is filled from the tuning in force, and each block or glow it edits is put
// in force and stored at once. What that changes on screen, and the look and preview scale a panel
// asks for, it reports back. Main thread only.
class TuningPanels : public QObject {
    Q_OBJECT
public:
    TuningPanels(const AppOptions& options, LookTuning& tuning);
    ~TuningPanels() override;

    // Fills a panel and connects its requests; a null panel does nothing.
    void connectControls(VisualiserControls* panel);
    // Brings a panel into line with the blocks and the active look's glow, unless it is null or the
    // sender. The look and the preview scale are not synced here.
    void syncControls(VisualiserControls* sender, VisualiserControls* panel);
    // Opens the settings window, made on first use.
    void showSettings();
    // The panel inside the settings window, owned by it; null before the window is first opened.
    VisualiserControls* settingsPanel() const { return m_settingsPanel; }

Q_SIGNALS:
    void lookRequested(const QString& id);
    void previewScaleRequested(double scale);
    // A block or the active look's glow was changed and stored, or all tuning was reset (sender null).
    void tuningChanged(sonarglow::VisualiserControls* sender);

private:
    const AppOptions& m_options;
    LookTuning& m_tuning;
    std::unique_ptr<QWidget> m_settingsWindow;
    VisualiserControls* m_settingsPanel = nullptr;
};

} // namespace sonarglow
