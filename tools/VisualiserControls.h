#pragma once

#include "app/RenderStyle.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QComboBox;
class QFormLayout;
class QGroupBox;
class QSpinBox;

namespace sonarglow {

struct Look;

// The panel that edits, live, the look in use and the tunable fields of every look's block and of the
// glow. It keeps its own copies of the six blocks: a user edit changes the copy and emits a request that
// carries the whole block; it never stores settings or touches a renderer itself. The set* operations
// update the widgets without emitting anything.
//
// Every editor has an object name "<block>.<field>" ("lines.gamma", "bloom.enabled"), with each look's
// block named by the look's id and the glow block "bloom"; a slider's value label is named
// "<block>.<field>.value". The look chooser is "look", the magnification box "magnify", the reset button
// "reset". The looks, their titles and which block each tunes come from the catalogue of looks.
class VisualiserControls : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool showPreviewScale = false; // the Magnify row of the diagnostics window
        bool showReset = false;        // the "Reset to defaults" button of the settings window
    };

    explicit VisualiserControls(Options options, QWidget* parent = nullptr);
    ~VisualiserControls() override;

    // Selects the look by id (the first entry, bars, when empty or when none matches), then shows its rows.
    void setVisualiser(const QString& id);
    // Sets the Magnify box to the scale rounded and clamped to 1..16; nothing without that row.
    void setPreviewScale(double scale);
    // Each copies its block, then refreshes every row of every group.
    void setStrands(const RenderStyle::Strands& strands);
    void setRidge(const RenderStyle::Ridge& ridge);
    void setLines(const RenderStyle::Lines& lines);
    void setMirror(const RenderStyle::Mirror& mirror);
    void setRing(const RenderStyle::Ring& ring);
    void setBloom(const RenderStyle::Bloom& bloom);
    // Shows the group of the chosen look and hides the other look groups; the Glow group stays.
    void showRelevantControls();

    // The slider position of a value within a row's range: round((value - min) / (max - min) * 1000),
    // held to 0..1000; a value that is not a finite number sits at 0 (or at the end it tends to).
    static int sliderPosition(double value, double min, double max);

Q_SIGNALS:
    void visualiserRequested(QString id);
    void previewScaleRequested(double scale);
    void strandsRequested(sonarglow::RenderStyle::Strands strands);
    void ridgeRequested(sonarglow::RenderStyle::Ridge ridge);
    void linesRequested(sonarglow::RenderStyle::Lines lines);
    void mirrorRequested(sonarglow::RenderStyle::Mirror mirror);
    void ringRequested(sonarglow::RenderStyle::Ring ring);
    void bloomRequested(sonarglow::RenderStyle::Bloom bloom);
    void resetRequested();

private:
    // One group box of rows, whose editors are named "<block>.<field>".
    struct Rows
    {
        QGroupBox* group;
        QFormLayout* form;
        QString prefix; // "<block>."
    };

    Rows addGroup(const QString& title, const QString& block);
    // The group of a look's block, shown only while that look is chosen.
    Rows addLookGroup(const Look& look);
    void addWholeNumberRow(const Rows& rows, const QString& label, const QString& name, int& field, int min, int max,
                           std::function<void()> request);
    void addSliderRow(const Rows& rows, const QString& label, const QString& name, double& field, double min,
                      double max, std::function<void()> request);
    void syncAll();

    Options m_options;
    bool m_syncing = false; // set while the widgets follow the copies; no request leaves then
    std::vector<std::function<void()>> m_syncCallbacks;
    QComboBox* m_lookBox = nullptr;
    QSpinBox* m_magnifyBox = nullptr;
    std::vector<std::pair<QString, QGroupBox*>> m_lookGroups; // look id and the group of its block
    RenderStyle::Strands m_strands;
    RenderStyle::Ridge m_ridge;
    RenderStyle::Lines m_lines;
    RenderStyle::Mirror m_mirror;
    RenderStyle::Ring m_ring;
    RenderStyle::Bloom m_bloom;
};

} // namespace sonarglow
