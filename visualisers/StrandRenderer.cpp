/*
 * Draws twisted strands on the GPU into an offscreen texture, reads the pixels back and copies
 * them into the caller's image. One ribbon of vertices is shared by all strands and drawn once per
 * strand as an instance; band levels reach the vertex shader as a one-row texture, the remaining
 * parameters as a uniform block. Geometry, target and pipeline are built on demand and kept
 * between frames, and uploads are skipped when their data has not changed. A failure to build them
 * disables the renderer, whereas a failed frame only leaves that image transparent.
 */
#include "visualisers/StrandRenderer.h"

#include "visualisers/GpuContext.h"
#include "visualisers/Looks.h"
#include "visualisers/RhiPrivate.h"

#include <QElapsedTimer>
#include <QMatrix4x4>
#include <QPainter>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace sonarglow {

namespace {

constexpr int kMaxStrands = 4096;
constexpr int kMaxPoints = 4096;
constexpr int kAudioTexels = 256;

// One ribbon vertex: a point on the strand, its two neighbours, and the side of the ribbon as +1
// or -1. The vertex input layout in ensurePipeline takes its offsets from here, so the two have to
// change together.
struct Vertex
{
    float position[3];
    float previous[3];
    float next[3];
    float direction;
};
static_assert(sizeof(Vertex) == 40);

// The uniform block as the shaders declare it (std140, 128 bytes).
struct StrandUniforms
{
    float mvp[16];
    float colorA[4];
    float colorB[4];
    float aspect;
    float time;
    float radius;
    float thickness;
    float twists;
    float opacity;
    float strandCount;
    float audioGain;
};
static_assert(sizeof(StrandUniforms) == 128);

// Lays the points evenly over x = -1 to 1 with two vertices each, in the order a triangle strip
// needs. Three points give x = -1, 0, 1. It needs at least two points, because the spacing divides
// by points - 1.
std::vector<Vertex> ribbonTemplate(int points)
{
    std::vector<Vertex> vertices;
    vertices.reserve(size_t(points) * 2);
    // The clamp makes an end point its own missing neighbour, so previous equals position at the
    // start and next equals position at the end.
    auto xAt = [points](int i) { return 2.0f * float(std::clamp(i, 0, points - 1)) / float(points - 1) - 1.0f; };
    for (int i = 0; i < points; ++i) {
        for (float direction : {1.0f, -1.0f})
            vertices.push_back({{xAt(i), 0, 0}, {xAt(i - 1), 0, 0}, {xAt(i + 1), 0, 0}, direction});
    }
    return vertices;
}

// Swaps red and blue: RGBA bytes in memory to an ARGB32 value on a little-endian machine.
inline quint32 rgbaToArgb(quint32 rgba)
{
    // Green and alpha stay in place: the bytes 11 22 33 ff read as 0xff332211 and become
    // 0xff112233.
    return (rgba & 0xff00ff00u) | ((rgba & 0x00ff0000u) >> 16) | ((rgba & 0x000000ffu) << 16);
}

} // namespace

struct StrandRenderer::Private
{
    std::shared_ptr<QRhi> m_rhi;

    std::unique_ptr<QRhiTexture> m_colour;
    std::unique_ptr<QRhiTextureRenderTarget> m_target;
    std::unique_ptr<QRhiRenderPassDescriptor> m_passDescriptor;
    // No drawable image has this size, so the first comparison in ensureTarget fails and the
    // target gets built.
    QSize m_targetSize{-1, -1};

    std::unique_ptr<QRhiBuffer> m_vertexBuffer;
    int m_points = 0;
    std::vector<Vertex> m_vertexData;
    bool m_vertexUploaded = false;

    std::unique_ptr<QRhiBuffer> m_uniforms;
    // Copy of the block last uploaded, compared with the next one to skip needless updates.
    StrandUniforms m_written{};
    bool m_uniformsWritten = false;

    std::unique_ptr<QRhiTexture> m_audio;
    std::unique_ptr<QRhiSampler> m_sampler;
    std::array<quint8, kAudioTexels> m_audioBytes{};
    bool m_audioWritten = false;

    std::unique_ptr<QRhiShaderResourceBindings> m_bindings;
    std::unique_ptr<QRhiGraphicsPipeline> m_pipeline;

    bool m_disabled = false;
    QElapsedTimer m_clock;
    // A negative value means the running clock drives the animation.
    double m_fixedTime = -1.0;
    // A member because the QRhi writes the result through a pointer when the frame ends.
    QRhiReadbackResult m_readback;
    ResourceBuilds m_builds;

    ~Private() { release(); }

    // Drops what depends on the image size. The pipeline goes too, as it was created against the
    // target's render pass descriptor; buffers, sampler and audio texture survive a resize.
    void releaseSized()
    {
        m_pipeline.reset();
        m_bindings.reset();
        m_target.reset();
        m_passDescriptor.reset();
        m_colour.reset();
        m_targetSize = QSize(-1, -1);
    }

    // Dependent resources first, the share of the QRhi last.
    void release()
    {
        releaseSized();
        m_audio.reset();
        m_sampler.reset();
        m_vertexBuffer.reset();
        m_uniforms.reset();
        // New resources start without content, so the flags must be cleared with the old ones or
        // the uploads would be skipped.
        m_vertexUploaded = m_uniformsWritten = m_audioWritten = false;
        m_points = 0;
        m_rhi.reset();
    }

    // Nothing in the class clears the flag again, so the renderer stays blank from here on, even
    // after reset().
    void disable()
    {
        release();
        m_disabled = true;
    }

    bool ensureGeometry(int wantedPoints);
    bool ensureTarget(const QSize& size);
    bool ensurePipeline();
    StrandUniforms uniformsFor(const RenderStyle& style, const FrameState& frame, double devicePixelRatio,
                               int strands) const;
    void copyInto(QImage& image) const;
};

bool StrandRenderer::Private::ensureGeometry(int wantedPoints)
{
    if (m_vertexBuffer && m_points == wantedPoints)
        return true;
    m_vertexData = ribbonTemplate(wantedPoints);
    // An immutable buffer gets its content through a resource update batch, which render issues
    // once m_vertexUploaded is false.
    m_vertexBuffer.reset(m_rhi->newBuffer(QRhiBuffer::Immutable, QRhiBuffer::VertexBuffer,
                                          int(m_vertexData.size() * sizeof(Vertex))));
    ++m_builds.vertexBuffers;
    if (!m_vertexBuffer->create())
        return false;
    m_points = wantedPoints;
    m_vertexUploaded = false;
    return true;
}

bool StrandRenderer::Private::ensureTarget(const QSize& size)
{
    if (size == m_targetSize)
        return true;
    releaseSized();
    // The transfer source flag is what permits reading the texture back after the pass.
    m_colour.reset(m_rhi->newTexture(QRhiTexture::RGBA8, size, 1,
                                     QRhiTexture::RenderTarget | QRhiTexture::UsedAsTransferSource));
    ++m_builds.renderTargets;
    if (!m_colour->create())
        return false;
    m_target.reset(m_rhi->newTextureRenderTarget(
        QRhiTextureRenderTargetDescription(QRhiColorAttachment(m_colour.get()))));
    m_passDescriptor.reset(m_target->newCompatibleRenderPassDescriptor());
    // The descriptor has to be attached before create(), and the pipeline later uses the same one.
    m_target->setRenderPassDescriptor(m_passDescriptor.get());
    if (!m_target->create())
        return false;
    // Recorded only on success; after a failure the size set by releaseSized() remains and cannot
    // match.
    m_targetSize = size;
    return true;
}

// Must run after ensureTarget, whose pass descriptor the pipeline uses. The uniform buffer,
// texture and sampler are created once, while bindings and pipeline are rebuilt after each change
// of size.
bool StrandRenderer::Private::ensurePipeline()
{
    if (!m_uniforms) {
        m_uniforms.reset(
            m_rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, sizeof(StrandUniforms)));
        m_uniformsWritten = false;
        if (!m_uniforms->create())
            return false;
    }
    if (!m_audio) {
        m_audio.reset(m_rhi->newTexture(QRhiTexture::R8, QSize(kAudioTexels, 1)));
        m_audioWritten = false;
        if (!m_audio->create())
            return false;
    }
    if (!m_sampler) {
        m_sampler.reset(m_rhi->newSampler(QRhiSampler::Linear, QRhiSampler::Linear, QRhiSampler::None,
                                          QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge));
        if (!m_sampler->create())
            return false;
    }
    if (m_pipeline)
        return true;

    m_bindings.reset(m_rhi->newShaderResourceBindings());
    // Binding numbers 0 and 1 must match the declarations in the shaders; both resources are
    // visible to the vertex stage only.
    m_bindings->setBindings({QRhiShaderResourceBinding::uniformBuffer(
                                 0, QRhiShaderResourceBinding::VertexStage, m_uniforms.get()),
                             QRhiShaderResourceBinding::sampledTexture(
                                 1, QRhiShaderResourceBinding::VertexStage, m_audio.get(), m_sampler.get())});
    if (!m_bindings->create())
        return false;

    const QShader vertex = GpuContext::loadShader(QStringLiteral(":/shaders/strands.vert.qsb"));
    const QShader fragment = GpuContext::loadShader(QStringLiteral(":/shaders/strands.frag.qsb"));
    if (!vertex.isValid() || !fragment.isValid()) {
        qWarning("sonarglow: strand shaders missing; falling back");
        return false;
    }

    m_pipeline.reset(m_rhi->newGraphicsPipeline());
    ++m_builds.pipelines;
    m_pipeline->setTopology(QRhiGraphicsPipeline::TriangleStrip);
    m_pipeline->setShaderStages({{QRhiShaderStage::Vertex, vertex}, {QRhiShaderStage::Fragment, fragment}});
    QRhiGraphicsPipeline::TargetBlend over; // premultiplied "over"
    over.enable = true;
    over.srcColor = QRhiGraphicsPipeline::One;
    over.dstColor = QRhiGraphicsPipeline::OneMinusSrcAlpha;
    over.srcAlpha = QRhiGraphicsPipeline::One;
    over.dstAlpha = QRhiGraphicsPipeline::OneMinusSrcAlpha;
    m_pipeline->setTargetBlends({over});
    QRhiVertexInputLayout layout;
    layout.setBindings({QRhiVertexInputBinding(sizeof(Vertex))});
    // Attribute locations 0 to 3 must match the vertex shader's inputs.
    layout.setAttributes({QRhiVertexInputAttribute(0, 0, QRhiVertexInputAttribute::Float3, offsetof(Vertex, position)),
                          QRhiVertexInputAttribute(0, 1, QRhiVertexInputAttribute::Float3, offsetof(Vertex, previous)),
                          QRhiVertexInputAttribute(0, 2, QRhiVertexInputAttribute::Float3, offsetof(Vertex, next)),
                          QRhiVertexInputAttribute(0, 3, QRhiVertexInputAttribute::Float, offsetof(Vertex, direction))});
    m_pipeline->setVertexInputLayout(layout);
    m_pipeline->setShaderResourceBindings(m_bindings.get());
    m_pipeline->setRenderPassDescriptor(m_passDescriptor.get());
    return m_pipeline->create();
}

StrandUniforms StrandRenderer::Private::uniformsFor(const RenderStyle& style, const FrameState& frame,
                                                    double devicePixelRatio, int strands) const
{
    const RenderStyle::Strands s = Looks::bounded(style.strands);
    const float width = float(m_targetSize.width());
    const float height = float(m_targetSize.height());

    // The picture is defined for a framebuffer whose first row is the top and whose clip depth runs
    // 0..1. Where the backend differs (OpenGL), the corrections go into the matrix, so the shader's
    // depth formula holds and the rows read back in memory order need no reversal.
    QMatrix4x4 correction = m_rhi->clipSpaceCorrMatrix();
    if (!m_rhi->isClipDepthZeroToOne()) {
        // Maps clip depth from -1..1 to 0..1 as 0.5 z + 0.5, multiplied on the left so that it
        // acts after the backend's own correction.
        QMatrix4x4 depthToUnit;
        depthToUnit.translate(0.0f, 0.0f, 0.5f);
        depthToUnit.scale(1.0f, 1.0f, 0.5f);
        correction = depthToUnit * correction;
    }
    if (m_rhi->isYUpInFramebuffer()) {
        QMatrix4x4 flip;
        flip.scale(1.0f, -1.0f, 1.0f);
        correction = flip * correction;
    }
    QMatrix4x4 mvp = correction;
    // QMatrix4x4 multiplies on the right, so a vertex meets these steps in reverse: first the
    // scaling, then the tilt, then the flip and the corrections. Swapping the calls changes the
    // picture.
    mvp.scale(1.0f, -1.0f, 1.0f);
    mvp.rotate(float(s.tiltDegrees), 1.0f, 0.0f, 0.0f);
    mvp.scale(0.95f, float(s.fill), float(s.fill));

    const double time = m_fixedTime >= 0.0 ? m_fixedTime : double(m_clock.elapsed()) / 1000.0;

    StrandUniforms u{};
    std::memcpy(u.mvp, mvp.constData(), sizeof(u.mvp));
    u.colorA[0] = float(style.bottomColour.redF());
    u.colorA[1] = float(style.bottomColour.greenF());
    u.colorA[2] = float(style.bottomColour.blueF());
    // The fourth component is not an alpha: here it tells the shader whether the gradient mode is
    // non-zero, and in colorB it carries a size derived from fill and radius.
    u.colorA[3] = style.gradientMode != 0 ? 1.0f : 0.0f;
    u.colorB[0] = float(style.topColour.redF());
    u.colorB[1] = float(style.topColour.greenF());
    u.colorB[2] = float(style.topColour.blueF());
    // The lower bound keeps the value above zero even when fill or radius is tiny; fill 1 and
    // radius 0.48 give 0.25.
    u.colorB[3] = float(std::max(0.5 * s.fill * (s.radius + 0.02), 0.0001));
    u.aspect = width / height;
    u.time = float(time * s.spinRate);
    u.radius = float(s.radius);
    // Clip space is 2 units high, so pixels are converted with 2 / height: 1.5 pt at a ratio of 2
    // on 200 pixels gives 0.03.
    u.thickness = float(2.0 * s.thicknessPt * tuning::pixelRatio(devicePixelRatio) / height);
    u.twists = float(s.twists);
    u.opacity = float(s.opacity * Visualiser::presenceOpacity(style, frame));
    u.strandCount = float(strands);
    u.audioGain = float(s.audioGain);
    return u;
}

void StrandRenderer::Private::copyInto(QImage& image) const
{
    const int width = m_targetSize.width();
    const int height = m_targetSize.height();
    const uchar* pixels = reinterpret_cast<const uchar*>(m_readback.data.constData());
    // The fast path swaps the channels in place of a painter, which is only right for this byte
    // order and format. The readback rows are packed without padding, while scanLine follows the
    // image's own stride.
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && image.format() == QImage::Format_ARGB32_Premultiplied) {
        for (int y = 0; y < height; ++y) {
            const quint32* from = reinterpret_cast<const quint32*>(pixels + qsizetype(y) * width * 4);
            quint32* to = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                to[x] = rgbaToArgb(from[x]);
        }
        return;
    }
    // Wraps the readback bytes without copying them, so the picture may not outlive this call.
    const QImage picture(pixels, width, height, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&image);
    // Source mode replaces the old pixels; the default mode would blend the strands over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, picture);
}

StrandRenderer::StrandRenderer()
    : d(std::make_unique<Private>())
{
    d->m_clock.start();
}

StrandRenderer::~StrandRenderer() = default;

bool StrandRenderer::isAvailable()
{
    // The first answer is kept for the life of the process.
    static const bool available = GpuContext::acquire() != nullptr;
    return available;
}

StrandRenderer::ResourceBuilds StrandRenderer::resourceBuilds() const
{
    return d->m_builds;
}

int StrandRenderer::vertexCount() const
{
    return d->m_vertexBuffer ? d->m_points * 2 : 0;
}

bool StrandRenderer::isDisabled() const
{
    return d->m_disabled;
}

void StrandRenderer::reset()
{
    // Only the running clock restarts; a fixed animation time and the GPU resources stay.
    d->m_clock.restart();
}

void StrandRenderer::setAnimationTime(double seconds)
{
    d->m_fixedTime = seconds;
}

void StrandRenderer::render(const FrameState& frame, const RenderStyle& style, double /*heightPt*/,
                            double devicePixelRatio, QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return;
    // Whatever cannot be drawn shows as nothing, never as the image's old or uninitialised pixels.
    if (d->m_disabled) {
        image.fill(Qt::transparent);
        return;
    }
    if (!d->m_rhi) {
        d->m_rhi = GpuContext::acquire();
        if (!d->m_rhi) {
            d->disable();
            image.fill(Qt::transparent);
            return;
        }
    }
    QRhi* rhi = d->m_rhi.get();

    const int strands = std::clamp(style.strands.count, 1, kMaxStrands);
    // Two points is the least ribbonTemplate can handle without dividing by zero.
    const int points = std::clamp(style.strands.pointsPerStrand, 2, kMaxPoints);
    // The order is needed: the pipeline refers to the target's pass descriptor, and the first
    // failure skips the later steps.
    if (!d->ensureGeometry(points) || !d->ensureTarget(image.size()) || !d->ensurePipeline()) {
        d->disable();
        image.fill(Qt::transparent);
        return;
    }

    QRhiCommandBuffer* cb = nullptr;
    // Unlike a failed build, this does not disable the renderer, so the next frame tries again.
    if (rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess) {
        image.fill(Qt::transparent);
        return;
    }
    // Forgets the previous frame's size, so a readback that does not complete is noticed below
    // instead of showing old pixels.
    d->m_readback.pixelSize = QSize();

    QRhiResourceUpdateBatch* updates = rhi->nextResourceUpdateBatch();
    if (!d->m_vertexUploaded) {
        updates->uploadStaticBuffer(d->m_vertexBuffer.get(), d->m_vertexData.data());
        d->m_vertexUploaded = true;
    }
    std::array<quint8, kAudioTexels> audioBytes;
    for (int i = 0; i < kAudioTexels; ++i) {
        // Texel i samples the bands at i / 255, so the first and last texels fall on the two ends
        // of the range. The conversion truncates: level 0.5 becomes 127.
        const double level = clampFinite(sampleBands(frame, double(float(i) / float(kAudioTexels - 1))), 0.0, 1.0);
        audioBytes[i] = quint8(float(level) * 255.0f);
    }
    if (!d->m_audioWritten || audioBytes != d->m_audioBytes) {
        QRhiTextureSubresourceUploadDescription texels(audioBytes.data(), kAudioTexels);
        updates->uploadTexture(d->m_audio.get(), QRhiTextureUploadDescription({0, 0, texels}));
        d->m_audioBytes = audioBytes;
        d->m_audioWritten = true;
    }
    // Reads the target size, so it has to come after ensureTarget.
    const StrandUniforms u = d->uniformsFor(style, frame, devicePixelRatio, strands);
    // Comparing bytes works because the block is 32 floats without padding. With the clock running
    // and a spin rate other than zero, the time alone usually makes it differ.
    if (!d->m_uniformsWritten || std::memcmp(&u, &d->m_written, sizeof(u)) != 0) {
        updates->updateDynamicBuffer(d->m_uniforms.get(), 0, sizeof(u), &u);
        d->m_written = u;
        d->m_uniformsWritten = true;
    }

    // Passing the batch here applies the uploads before the draw. The transparent clear gives the
    // premultiplied blending an empty start.
    cb->beginPass(d->m_target.get(), Qt::transparent, {1.0f, 0}, updates);
    // QRhi requires the pipeline to be set before the other state and draw commands of a pass.
    cb->setGraphicsPipeline(d->m_pipeline.get());
    cb->setViewport(QRhiViewport(0, 0, float(image.width()), float(image.height())));
    cb->setShaderResources();
    const QRhiCommandBuffer::VertexInput vertexInput(d->m_vertexBuffer.get(), 0);
    cb->setVertexInput(0, 1, &vertexInput);
    // Two vertices per point, and one instance per strand.
    cb->draw(quint32(d->m_points * 2), quint32(strands));
    QRhiResourceUpdateBatch* readback = rhi->nextResourceUpdateBatch();
    readback->readBackTexture(QRhiReadbackDescription(d->m_colour.get()), &d->m_readback);
    cb->endPass(readback);
    // An offscreen frame completes its readbacks before this returns, so m_readback can be
    // inspected right away.
    rhi->endOffscreenFrame();

    // copyInto reads width * height * 4 bytes without checks of its own, so this test must come
    // before it.
    if (d->m_readback.pixelSize != image.size()
        || d->m_readback.data.size() < qsizetype(image.width()) * image.height() * 4) {
        image.fill(Qt::transparent);
        return;
    }
    d->copyInto(image);
}

} // namespace sonarglow
