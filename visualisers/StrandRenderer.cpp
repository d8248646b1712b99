#include "visualisers/StrandRenderer.h"

#include "visualisers/GpuContext.h"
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

std::vector<Vertex> ribbonTemplate(int points)
{
    std::vector<Vertex> vertices;
    vertices.reserve(size_t(points) * 2);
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
    return (rgba & 0xff00ff00u) | ((rgba & 0x00ff0000u) >> 16) | ((rgba & 0x000000ffu) << 16);
}

} // namespace

struct StrandRenderer::Private
{
    std::shared_ptr<QRhi> rhi;

    std::unique_ptr<QRhiTexture> colour;
    std::unique_ptr<QRhiTextureRenderTarget> target;
    std::unique_ptr<QRhiRenderPassDescriptor> passDescriptor;
    QSize targetSize{-1, -1};

    std::unique_ptr<QRhiBuffer> vertexBuffer;
    int points = 0;
    std::vector<Vertex> vertexData;
    bool vertexUploaded = false;

    std::unique_ptr<QRhiBuffer> uniforms;
    StrandUniforms written{};
    bool uniformsWritten = false;

    std::unique_ptr<QRhiTexture> audio;
    std::unique_ptr<QRhiSampler> sampler;
    std::array<quint8, kAudioTexels> audioBytes{};
    bool audioWritten = false;

    std::unique_ptr<QRhiShaderResourceBindings> bindings;
    std::unique_ptr<QRhiGraphicsPipeline> pipeline;

    bool disabled = false;
    QElapsedTimer clock;
    double fixedTime = -1.0;
    QRhiReadbackResult readback;
    ResourceBuilds builds;

    ~Private() { release(); }

    void releaseSized()
    {
        pipeline.reset();
        bindings.reset();
        target.reset();
        passDescriptor.reset();
        colour.reset();
        targetSize = QSize(-1, -1);
    }

    // Dependent resources first, the share of the QRhi last.
    void release()
    {
        releaseSized();
        audio.reset();
        sampler.reset();
        vertexBuffer.reset();
        uniforms.reset();
        vertexUploaded = uniformsWritten = audioWritten = false;
        points = 0;
        rhi.reset();
    }

    void disable()
    {
        release();
        disabled = true;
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
    if (vertexBuffer && points == wantedPoints)
        return true;
    vertexData = ribbonTemplate(wantedPoints);
    vertexBuffer.reset(rhi->newBuffer(QRhiBuffer::Immutable, QRhiBuffer::VertexBuffer,
                                      int(vertexData.size() * sizeof(Vertex))));
    ++builds.vertexBuffers;
    if (!vertexBuffer->create())
        return false;
    points = wantedPoints;
    vertexUploaded = false;
    return true;
}

bool StrandRenderer::Private::ensureTarget(const QSize& size)
{
    if (size == targetSize)
        return true;
    releaseSized();
    colour.reset(rhi->newTexture(QRhiTexture::RGBA8, size, 1,
                                 QRhiTexture::RenderTarget | QRhiTexture::UsedAsTransferSource));
    ++builds.renderTargets;
    if (!colour->create())
        return false;
    target.reset(rhi->newTextureRenderTarget(QRhiTextureRenderTargetDescription(QRhiColorAttachment(colour.get()))));
    passDescriptor.reset(target->newCompatibleRenderPassDescriptor());
    target->setRenderPassDescriptor(passDescriptor.get());
    if (!target->create())
        return false;
    targetSize = size;
    return true;
}

bool StrandRenderer::Private::ensurePipeline()
{
    if (!uniforms) {
        uniforms.reset(rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, sizeof(StrandUniforms)));
        uniformsWritten = false;
        if (!uniforms->create())
            return false;
    }
    if (!audio) {
        audio.reset(rhi->newTexture(QRhiTexture::R8, QSize(kAudioTexels, 1)));
        audioWritten = false;
        if (!audio->create())
            return false;
    }
    if (!sampler) {
        sampler.reset(rhi->newSampler(QRhiSampler::Linear, QRhiSampler::Linear, QRhiSampler::None,
                                      QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge));
        if (!sampler->create())
            return false;
    }
    if (pipeline)
        return true;

    bindings.reset(rhi->newShaderResourceBindings());
    bindings->setBindings({QRhiShaderResourceBinding::uniformBuffer(0, QRhiShaderResourceBinding::VertexStage,
                                                                    uniforms.get()),
                           QRhiShaderResourceBinding::sampledTexture(1, QRhiShaderResourceBinding::VertexStage,
                                                                     audio.get(), sampler.get())});
    if (!bindings->create())
        return false;

    const QShader vertex = GpuContext::loadShader(QStringLiteral(":/shaders/strands.vert.qsb"));
    const QShader fragment = GpuContext::loadShader(QStringLiteral(":/shaders/strands.frag.qsb"));
    if (!vertex.isValid() || !fragment.isValid()) {
        qWarning("sonarglow: strand shaders missing; falling back");
        return false;
    }

    pipeline.reset(rhi->newGraphicsPipeline());
    ++builds.pipelines;
    pipeline->setTopology(QRhiGraphicsPipeline::TriangleStrip);
    pipeline->setShaderStages({{QRhiShaderStage::Vertex, vertex}, {QRhiShaderStage::Fragment, fragment}});
    QRhiGraphicsPipeline::TargetBlend over; // premultiplied "over"
    over.enable = true;
    over.srcColor = QRhiGraphicsPipeline::One;
    over.dstColor = QRhiGraphicsPipeline::OneMinusSrcAlpha;
    over.srcAlpha = QRhiGraphicsPipeline::One;
    over.dstAlpha = QRhiGraphicsPipeline::OneMinusSrcAlpha;
    pipeline->setTargetBlends({over});
    QRhiVertexInputLayout layout;
    layout.setBindings({QRhiVertexInputBinding(sizeof(Vertex))});
    layout.setAttributes({QRhiVertexInputAttribute(0, 0, QRhiVertexInputAttribute::Float3, offsetof(Vertex, position)),
                          QRhiVertexInputAttribute(0, 1, QRhiVertexInputAttribute::Float3, offsetof(Vertex, previous)),
                          QRhiVertexInputAttribute(0, 2, QRhiVertexInputAttribute::Float3, offsetof(Vertex, next)),
                          QRhiVertexInputAttribute(0, 3, QRhiVertexInputAttribute::Float, offsetof(Vertex, direction))});
    pipeline->setVertexInputLayout(layout);
    pipeline->setShaderResourceBindings(bindings.get());
    pipeline->setRenderPassDescriptor(passDescriptor.get());
    return pipeline->create();
}

StrandUniforms StrandRenderer::Private::uniformsFor(const RenderStyle& style, const FrameState& frame,
                                                    double devicePixelRatio, int strands) const
{
    const RenderStyle::Strands& s = style.strands;
    const float width = float(targetSize.width());
    const float height = float(targetSize.height());

    // The picture is defined for a framebuffer whose first row is the top and whose clip depth runs
    // 0..1. Where the backend differs (OpenGL), the corrections go into the matrix, so the shader's
    // depth formula holds and the rows read back in memory order need no reversal.
    QMatrix4x4 correction = rhi->clipSpaceCorrMatrix();
    if (!rhi->isClipDepthZeroToOne()) {
        QMatrix4x4 depthToUnit;
        depthToUnit.translate(0.0f, 0.0f, 0.5f);
        depthToUnit.scale(1.0f, 1.0f, 0.5f);
        correction = depthToUnit * correction;
    }
    if (rhi->isYUpInFramebuffer()) {
        QMatrix4x4 flip;
        flip.scale(1.0f, -1.0f, 1.0f);
        correction = flip * correction;
    }
    QMatrix4x4 mvp = correction;
    mvp.scale(1.0f, -1.0f, 1.0f);
    mvp.rotate(float(s.tiltDegrees), 1.0f, 0.0f, 0.0f);
    mvp.scale(0.95f, float(s.fill), float(s.fill));

    const double time = fixedTime >= 0.0 ? fixedTime : double(clock.elapsed()) / 1000.0;

    StrandUniforms u{};
    std::memcpy(u.mvp, mvp.constData(), sizeof(u.mvp));
    u.colorA[0] = float(style.bottomColour.redF());
    u.colorA[1] = float(style.bottomColour.greenF());
    u.colorA[2] = float(style.bottomColour.blueF());
    u.colorA[3] = style.gradientMode != 0 ? 1.0f : 0.0f;
    u.colorB[0] = float(style.topColour.redF());
    u.colorB[1] = float(style.topColour.greenF());
    u.colorB[2] = float(style.topColour.blueF());
    u.colorB[3] = float(std::max(0.5 * s.fill * (s.radius + 0.02), 0.0001));
    u.aspect = width / height;
    u.time = float(time * s.spinRate);
    u.radius = float(s.radius);
    u.thickness = float(2.0 * s.thicknessPt * devicePixelRatio / height);
    u.twists = float(s.twists);
    u.opacity = float(s.opacity * Visualiser::presenceOpacity(style, frame));
    u.strandCount = float(strands);
    u.audioGain = float(s.audioGain);
    return u;
}

void StrandRenderer::Private::copyInto(QImage& image) const
{
    const int width = targetSize.width();
    const int height = targetSize.height();
    const uchar* pixels = reinterpret_cast<const uchar*>(readback.data.constData());
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && image.format() == QImage::Format_ARGB32_Premultiplied) {
        for (int y = 0; y < height; ++y) {
            const quint32* from = reinterpret_cast<const quint32*>(pixels + qsizetype(y) * width * 4);
            quint32* to = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                to[x] = rgbaToArgb(from[x]);
        }
        return;
    }
    const QImage picture(pixels, width, height, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, picture);
}

StrandRenderer::StrandRenderer()
    : d(std::make_unique<Private>())
{
    d->clock.start();
}

StrandRenderer::~StrandRenderer() = default;

bool StrandRenderer::isAvailable()
{
    static const bool available = GpuContext::acquire() != nullptr;
    return available;
}

StrandRenderer::ResourceBuilds StrandRenderer::resourceBuilds() const
{
    return d->builds;
}

int StrandRenderer::vertexCount() const
{
    return d->vertexBuffer ? d->points * 2 : 0;
}

bool StrandRenderer::isDisabled() const
{
    return d->disabled;
}

void StrandRenderer::reset()
{
    d->clock.restart();
}

void StrandRenderer::setAnimationTime(double seconds)
{
    d->fixedTime = seconds;
}

void StrandRenderer::render(const FrameState& frame, const RenderStyle& style, double /*heightPt*/,
                            double devicePixelRatio, QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return;
    // Whatever cannot be drawn shows as nothing, never as the image's old or uninitialised pixels.
    if (d->disabled) {
        image.fill(Qt::transparent);
        return;
    }
    if (!d->rhi) {
        d->rhi = GpuContext::acquire();
        if (!d->rhi) {
            d->disable();
            image.fill(Qt::transparent);
            return;
        }
    }
    QRhi* rhi = d->rhi.get();

    const int strands = std::clamp(style.strands.count, 1, kMaxStrands);
    const int points = std::clamp(style.strands.pointsPerStrand, 2, kMaxPoints);
    if (!d->ensureGeometry(points) || !d->ensureTarget(image.size()) || !d->ensurePipeline()) {
        d->disable();
        image.fill(Qt::transparent);
        return;
    }

    QRhiCommandBuffer* cb = nullptr;
    if (rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess) {
        image.fill(Qt::transparent);
        return;
    }
    d->readback.pixelSize = QSize();

    QRhiResourceUpdateBatch* updates = rhi->nextResourceUpdateBatch();
    if (!d->vertexUploaded) {
        updates->uploadStaticBuffer(d->vertexBuffer.get(), d->vertexData.data());
        d->vertexUploaded = true;
    }
    std::array<quint8, kAudioTexels> audioBytes;
    for (int i = 0; i < kAudioTexels; ++i) {
        const double level = clampFinite(sampleBands(frame, double(float(i) / float(kAudioTexels - 1))), 0.0, 1.0);
        audioBytes[i] = quint8(float(level) * 255.0f);
    }
    if (!d->audioWritten || audioBytes != d->audioBytes) {
        QRhiTextureSubresourceUploadDescription texels(audioBytes.data(), kAudioTexels);
        updates->uploadTexture(d->audio.get(), QRhiTextureUploadDescription({0, 0, texels}));
        d->audioBytes = audioBytes;
        d->audioWritten = true;
    }
    const StrandUniforms u = d->uniformsFor(style, frame, devicePixelRatio, strands);
    if (!d->uniformsWritten || std::memcmp(&u, &d->written, sizeof(u)) != 0) {
        updates->updateDynamicBuffer(d->uniforms.get(), 0, sizeof(u), &u);
        d->written = u;
        d->uniformsWritten = true;
    }

    cb->beginPass(d->target.get(), Qt::transparent, {1.0f, 0}, updates);
    cb->setGraphicsPipeline(d->pipeline.get());
    cb->setViewport(QRhiViewport(0, 0, float(image.width()), float(image.height())));
    cb->setShaderResources();
    const QRhiCommandBuffer::VertexInput vertexInput(d->vertexBuffer.get(), 0);
    cb->setVertexInput(0, 1, &vertexInput);
    cb->draw(quint32(d->points * 2), quint32(strands));
    QRhiResourceUpdateBatch* readback = rhi->nextResourceUpdateBatch();
    readback->readBackTexture(QRhiReadbackDescription(d->colour.get()), &d->readback);
    cb->endPass(readback);
    rhi->endOffscreenFrame();

    if (d->readback.pixelSize != image.size()
        || d->readback.data.size() < qsizetype(image.width()) * image.height() * 4) {
        image.fill(Qt::transparent);
        return;
    }
    d->copyInto(image);
}

} // namespace sonarglow
