#pragma once

#include "visualisers/Visualiser.h"

#include <memory>

namespace sonarglow {

// The look "strands": glowing ribbons twisting as helices around a horizontal axis, tilted towards
// the viewer, each spanning the spectrum from the low bands at the left to the high bands at the
// right. Drawn offscreen on the shared GPU context in one instanced draw, read back and copied into
// the surface image. Once disabled (no GPU, a resource or the shaders missing) it draws nothing
// more; the image is then left transparent.
class StrandRenderer : public Visualiser
{
public:
    StrandRenderer();
    ~StrandRenderer() override;

    void render(const FrameState& frame, const RenderStyle& style, double heightPt, double devicePixelRatio,
                QImage& image) override;
    void reset() override;
    void setAnimationTime(double seconds) override;

    // Whether a GPU context can be made, probed once per process.
    static bool isAvailable();

    // How many times each kind of GPU resource was built, to show what a change of size or of the
    // geometry costs.
    struct ResourceBuilds
    {
        int vertexBuffers = 0;
        int renderTargets = 0;
        int pipelines = 0;
    };
    ResourceBuilds resourceBuilds() const;

    // Vertices in the current ribbon template (two per point); 0 before the first build.
    int vertexCount() const;

    bool isDisabled() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace sonarglow
