#pragma once

#include "app/RenderStyle.h"

#include <QSize>

#include <memory>

QT_BEGIN_NAMESPACE
class QImage;
QT_END_NAMESPACE

namespace sonarglow {

// The optional glow over a finished surface image: a bloom of the bright parts, rays streaking
// towards the centre and a slight colour fringe towards the edges, drawn as five offscreen passes
// on the shared GPU context. One instance serves every surface; its resources follow the size of
// the last image. Construction does no GPU work, and a disabled block never creates any.
class GpuPost
{
public:
    GpuPost();
    ~GpuPost();
    GpuPost(const GpuPost&) = delete;
    GpuPost& operator=(const GpuPost&) = delete;

    // Replaces image with its glowing version, always ARGB32 premultiplied, written into the
    // image's own pixels where its format allows. Leaves it alone when the block is off, a side is
    // below 4 pixels, or the pass has no GPU. The block's values are taken within the catalogue's
    // bounds of the glow (Looks::bounded), so a stored value cannot blank or flood the surface.
    void apply(QImage& image, const RenderStyle::Bloom& bloom);

    static bool isAvailable();

    // The factor by which the bloom, blur and rays passes shrink an image of this size.
    static int downscaleDivisor(const QSize& imageSize);

    // The size of the downscaled passes for the last image; -1 x -1 before the first enabled pass.
    QSize passSize() const;

    // Whether the pass switched itself off for good (no GPU, a resource or shader missing).
    bool hasFailed() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace sonarglow
