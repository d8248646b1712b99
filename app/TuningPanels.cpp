/*
 * Carries edits from a control panel into the shared tuning and announces them, so that other
 * panels can follow. An edit is written to the tuning first and then reported by tuningChanged
 * with the panel it came from; handing that panel to syncControls as the sender refills another
 * one from the tuning and skips the origin. Requests for a look or a preview scale are only
 * forwarded as signals and leave the tuning alone.
 */
#include "app/TuningPanels.h"

#include "app/LookTuning.h"
#include "tools/VisualiserControls.h"

#include <QVBoxLayout>
#include <QWidget>

namespace sonarglow {

TuningPanels::TuningPanels(const AppOptions& options, LookTuning& tuning)
    : m_options(options)
    , m_tuning(tuning)
{
}

// Defined here because destroying the window through unique_ptr needs the complete QWidget type.
TuningPanels::~TuningPanels() = default;

void TuningPanels::connectControls(VisualiserControls* panel)
{
    if (!panel)
        return;
    // The panel is filled before its signals are connected, so nothing it emits while being filled
    // is taken for an edit.
    panel->setVisualiser(m_tuning.activeVizId());
    panel->setPreviewScale(m_options.previewScale);
    syncControls(nullptr, panel);

    connect(panel, &VisualiserControls::visualiserRequested, this, &TuningPanels::lookRequested);
    connect(panel, &VisualiserControls::previewScaleRequested, this, &TuningPanels::previewScaleRequested);
    // The captured panel is also the sender, so the handler cannot run after the panel is gone.
    connect(panel, &VisualiserControls::strandsRequested, this, [this, panel](const RenderStyle::Strands& block) {
        m_tuning.setStrands(block);
        emit tuningChanged(panel);
    });
    connect(panel, &VisualiserControls::ridgeRequested, this, [this, panel](const RenderStyle::Ridge& block) {
        m_tuning.setRidge(block);
        emit tuningChanged(panel);
    });
    connect(panel, &VisualiserControls::linesRequested, this, [this, panel](const RenderStyle::Lines& block) {
        m_tuning.setLines(block);
        emit tuningChanged(panel);
    });
    connect(panel, &VisualiserControls::mirrorRequested, this, [this, panel](const RenderStyle::Mirror& block) {
        m_tuning.setMirror(block);
        emit tuningChanged(panel);
    });
    connect(panel, &VisualiserControls::ringRequested, this, [this, panel](const RenderStyle::Ring& block) {
        m_tuning.setRing(block);
        emit tuningChanged(panel);
    });
    // Glow is kept per look, and the id is read when the edit arrives, so it goes to the look
    // active then.
    connect(panel, &VisualiserControls::bloomRequested, this, [this, panel](const RenderStyle::Bloom& block) {
        m_tuning.setBloom(m_tuning.activeVizId(), block);
        emit tuningChanged(panel);
    });
    // A reset also changes what the requesting panel shows, so the sender is null and syncControls
    // skips no panel.
    connect(panel, &VisualiserControls::resetRequested, this, [this] {
        m_tuning.reset();
        emit tuningChanged(nullptr);
    });
}

void TuningPanels::syncControls(VisualiserControls* sender, VisualiserControls* panel)
{
    if (!panel || panel == sender)
        return;
    panel->setStrands(m_tuning.strands());
    panel->setRidge(m_tuning.ridge());
    panel->setLines(m_tuning.lines());
    panel->setMirror(m_tuning.mirror());
    panel->setRing(m_tuning.ring());
    panel->setBloom(m_tuning.bloomFor(m_tuning.activeVizId()));
}

void TuningPanels::showSettings()
{
    // Building and connecting happen once; a second connectControls on the same panel would apply
    // and announce each edit twice. Later openings show the same panel without refilling it here.
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<QWidget>();
        m_settingsWindow->setWindowTitle(QStringLiteral("sonarglow settings"));
        auto* layout = new QVBoxLayout(m_settingsWindow.get());
        layout->setContentsMargins(18, 18, 18, 18);
        VisualiserControls::Options options;
        options.showPreviewScale = false;
        options.showReset = true;
        m_settingsPanel = new VisualiserControls(options, m_settingsWindow.get());
        layout->addWidget(m_settingsPanel);
        layout->addStretch();
        connectControls(m_settingsPanel);
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

} // namespace sonarglow
