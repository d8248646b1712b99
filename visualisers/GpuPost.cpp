#include "visualisers/GpuPost.h"

#include "visualisers/GpuContext.h"
#include "visualisers/RhiPrivate.h"

#include <QImage>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <cstring>

namespace sonarglow {

namespace {

// One pass's slice of the uniform buffer, as the shaders declare it (std140, 48 bytes).
struct PassUniforms
{
    float texelSize[2];
    float threshold;
    float knee;
    float intensity;
    float direction;
    float dispersion;
    float radialBlur;
    float rayLength;
    float rayDecay;
    float flipV;
    float swizzle;
};
static_assert(sizeof(PassUniforms) == 48);

enum Pass { Bright, BlurHorizontal, BlurVertical, Rays, Composite, PassCount };

// ARGB32 premultiplied pixels sit in memory as blue, green, red, alpha on little-endian machines.
// They go to the GPU as they are and the shaders swap red and blue where they read the source and
// write the result, so the image needs no conversion either way.
constexpr bool kBgraInMemory = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

} // namespace

struct GpuPost::Private
{
    std::shared_ptr<QRhi> rhi;
    QSize fullSize{-1, -1};
    QSize smallSize{-1, -1};
    bool failed = false;

    std::unique_ptr<QRhiTexture> source;
    std::array<std::unique_ptr<QRhiTexture>, PassCount> targetTextures; // bright .. rays, output
    std::array<std::unique_ptr<QRhiTextureRenderTarget>, PassCount> targets;
    std::array<std::unique_ptr<QRhiRenderPassDescriptor>, PassCount> passDescriptors;
    std::unique_ptr<QRhiSampler> sampler;
    std::unique_ptr<QRhiBuffer> uniforms;
    int slotSize = 0;
    std::array<std::unique_ptr<QRhiShaderResourceBindings>, PassCount> bindings;
    std::unique_ptr<QRhiGraphicsPipeline> brightPipeline;
    std::unique_ptr<QRhiGraphicsPipeline> blurPipeline;
    std::unique_ptr<QRhiGraphicsPipeline> raysPipeline;
    std::unique_ptr<QRhiGraphicsPipeline> compositePipeline;

    std::array<PassUniforms, PassCount> written{}; // what the uniform buffer holds
    bool uniformsWritten = false;
    QRhiReadbackResult readback;

    ~Private() { releaseAll(); }

    void releaseSized()
    {
        brightPipeline.reset();
        blurPipeline.reset();
        raysPipeline.reset();
        compositePipeline.reset();
        for (auto& b : bindings)
            b.reset();
        for (auto& t : targets)
            t.reset();
        for (auto& p : passDescriptors)
            p.reset();
        for (auto& t : targetTextures)
            t.reset();
        source.reset();
        fullSize = smallSize = QSize(-1, -1);
    }

    void releaseAll()
    {
        releaseSized();
        sampler.reset();
        uniforms.reset();
        uniformsWritten = false;
        rhi.reset();
    }

    void fail()
    {
        releaseAll();
        failed = true;
    }

    bool createSized(const QSize& full);
    bool createPipelines();
    std::array<PassUniforms, PassCount> uniformSlots(const RenderStyle::Bloom& bloom) const;
};

int GpuPost::downscaleDivisor(const QSize& imageSize)
{
    const int shortest = std::min(imageSize.width(), imageSize.height());
    if (shortest < 64)
        return 1;
    return std::min(shortest / 64, 4);
}

bool GpuPost::Private::createSized(const QSize& full)
{
    const int divisor = downscaleDivisor(full);
    const QSize small(full.width() / divisor, full.height() / divisor);
    fullSize = full;
    smallSize = small;

    source.reset(rhi->newTexture(QRhiTexture::RGBA8, full));
    if (!source->create())
        return false;
    for (int pass = 0; pass < PassCount; ++pass) {
        const bool output = pass == Composite;
        QRhiTexture::Flags flags = QRhiTexture::RenderTarget;
        if (output)
            flags |= QRhiTexture::UsedAsTransferSource;
        targetTextures[pass].reset(rhi->newTexture(QRhiTexture::RGBA8, output ? full : small, 1, flags));
        if (!targetTextures[pass]->create())
            return false;
        targets[pass].reset(rhi->newTextureRenderTarget(QRhiTextureRenderTargetDescription(
            QRhiColorAttachment(targetTextures[pass].get()))));
        passDescriptors[pass].reset(targets[pass]->newCompatibleRenderPassDescriptor());
        targets[pass]->setRenderPassDescriptor(passDescriptors[pass].get());
        if (!targets[pass]->create())
            return false;
    }
    return true;
}

bool GpuPost::Private::createPipelines()
{
    const QShader vertex = GpuContext::loadShader(QStringLiteral(":/shaders/fullscreen.vert.qsb"));
    const QShader bright = GpuContext::loadShader(QStringLiteral(":/shaders/bright.frag.qsb"));
    const QShader blur = GpuContext::loadShader(QStringLiteral(":/shaders/blur.frag.qsb"));
    const QShader rays = GpuContext::loadShader(QStringLiteral(":/shaders/rays.frag.qsb"));
    const QShader composite = GpuContext::loadShader(QStringLiteral(":/shaders/composite.frag.qsb"));
    if (!vertex.isValid() || !bright.isValid() || !blur.isValid() || !rays.isValid() || !composite.isValid()) {
        qWarning("sonarglow: bloom shaders missing; drawing without it");
        return false;
    }

    // The vertex stage reads the uniform slot too: it carries the row-order flag.
    const auto stages = QRhiShaderResourceBinding::VertexStage | QRhiShaderResourceBinding::FragmentStage;
    const auto texture = QRhiShaderResourceBinding::FragmentStage;
    auto makeBindings = [&](int slot, std::initializer_list<QRhiTexture*> inputs) {
        std::vector<QRhiShaderResourceBinding> list;
        list.push_back(QRhiShaderResourceBinding::uniformBuffer(0, stages, uniforms.get(),
                                                                slot * slotSize, sizeof(PassUniforms)));
        int binding = 1;
        for (QRhiTexture* input : inputs)
            list.push_back(QRhiShaderResourceBinding::sampledTexture(binding++, texture, input, sampler.get()));
        bindings[slot].reset(rhi->newShaderResourceBindings());
        bindings[slot]->setBindings(list.cbegin(), list.cend());
        return bindings[slot]->create();
    };
    if (!makeBindings(Bright, {source.get()})
        || !makeBindings(BlurHorizontal, {targetTextures[Bright].get()})
        || !makeBindings(BlurVertical, {targetTextures[BlurHorizontal].get()})
        || !makeBindings(Rays, {targetTextures[Bright].get()})
        || !makeBindings(Composite, {source.get(), targetTextures[BlurVertical].get(), targetTextures[Rays].get()}))
        return false;

    auto makePipeline = [&](std::unique_ptr<QRhiGraphicsPipeline>& pipeline, const QShader& fragment, int firstPass) {
        pipeline.reset(rhi->newGraphicsPipeline());
        pipeline->setTopology(QRhiGraphicsPipeline::Triangles);
        pipeline->setShaderStages({{QRhiShaderStage::Vertex, vertex}, {QRhiShaderStage::Fragment, fragment}});
        pipeline->setVertexInputLayout({});
        pipeline->setShaderResourceBindings(bindings[firstPass].get());
        pipeline->setRenderPassDescriptor(passDescriptors[firstPass].get());
        return pipeline->create();
    };
    return makePipeline(brightPipeline, bright, Bright) && makePipeline(blurPipeline, blur, BlurHorizontal)
        && makePipeline(raysPipeline, rays, Rays) && makePipeline(compositePipeline, composite, Composite);
}

std::array<PassUniforms, PassCount> GpuPost::Private::uniformSlots(const RenderStyle::Bloom& bloom) const
{
    PassUniforms common{};
    common.threshold = float(bloom.threshold);
    common.knee = float(bloom.knee);
    common.intensity = float(bloom.intensity);
    common.dispersion = float(bloom.dispersion);
    common.radialBlur = float(bloom.radialBlur);
    common.rayLength = float(bloom.rayLength);
    common.rayDecay = float(bloom.rayDecay);
    // The full-screen triangle's uv must follow the texture rows in memory on every backend; where
    // the framebuffer's and the clip space's vertical axes agree, that means flipping v.
    common.flipV = rhi->isYUpInFramebuffer() == rhi->isYUpInNDC() ? 1.0f : 0.0f;
    common.swizzle = kBgraInMemory ? 1.0f : 0.0f;

    const float spread = float(std::max(bloom.radius, 0.1));
    auto slot = [&](bool fullTexels, float direction) {
        PassUniforms u = common;
        const QSize& size = fullTexels ? fullSize : smallSize;
        const float scale = fullTexels ? 1.0f : spread;
        u.texelSize[0] = scale / float(size.width());
        u.texelSize[1] = scale / float(size.height());
        u.direction = direction;
        return u;
    };
    return {slot(true, 0.0f), slot(false, 0.0f), slot(false, 1.0f), slot(false, 1.0f), slot(true, 1.0f)};
}

GpuPost::GpuPost()
    : d(std::make_unique<Private>())
{
}

GpuPost::~GpuPost() = default;

bool GpuPost::isAvailable()
{
    return GpuContext::isAvailable();
}

QSize GpuPost::passSize() const
{
    return d->smallSize;
}

bool GpuPost::hasFailed() const
{
    return d->failed;
}

void GpuPost::apply(QImage& image, const RenderStyle::Bloom& bloom)
{
    if (!bloom.enabled || d->failed || image.isNull() || image.width() < 4 || image.height() < 4)
        return;
    if (!d->rhi) {
        d->rhi = GpuContext::acquire();
        if (!d->rhi) {
            d->fail();
            return;
        }
    }
    QRhi* rhi = d->rhi.get();

    if (image.size() != d->fullSize) {
        d->releaseSized();
        if (!d->createSized(image.size())) {
            d->fail();
            return;
        }
    }
    if (!d->sampler) {
        d->sampler.reset(rhi->newSampler(QRhiSampler::Linear, QRhiSampler::Linear, QRhiSampler::None,
                                         QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge));
        if (!d->sampler->create()) {
            d->fail();
            return;
        }
    }
    if (!d->uniforms) {
        d->slotSize = rhi->ubufAligned(sizeof(PassUniforms));
        d->uniforms.reset(rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, PassCount * d->slotSize));
        if (!d->uniforms->create()) {
            d->fail();
            return;
        }
        d->uniformsWritten = false;
    }
    if (!d->brightPipeline && !d->createPipelines()) {
        d->fail();
        return;
    }

    QRhiCommandBuffer* cb = nullptr;
    if (rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess)
        return;
    d->readback.pixelSize = QSize();

    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    const qsizetype rowBytes = qsizetype(width) * 4;

    QRhiResourceUpdateBatch* updates = rhi->nextResourceUpdateBatch();
    // The frame ends before this function returns, so the pixels can be lent without a copy.
    QImage packed = image;
    if (!kBgraInMemory)
        packed = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    else if (image.bytesPerLine() != rowBytes)
        packed = image.copy();
    QRhiTextureSubresourceUploadDescription upload;
    upload.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(packed.constBits()), rowBytes * height));
    updates->uploadTexture(d->source.get(), QRhiTextureUploadDescription({0, 0, upload}));

    const std::array<PassUniforms, PassCount> slotData = d->uniformSlots(bloom);
    for (int pass = 0; pass < PassCount; ++pass) {
        if (!d->uniformsWritten || std::memcmp(&slotData[pass], &d->written[pass], sizeof(PassUniforms)) != 0)
            updates->updateDynamicBuffer(d->uniforms.get(), pass * d->slotSize, sizeof(PassUniforms), &slotData[pass]);
    }
    d->written = slotData;
    d->uniformsWritten = true;

    struct Step
    {
        QRhiGraphicsPipeline* pipeline;
        int pass;
    };
    const std::array<Step, PassCount> steps{{{d->brightPipeline.get(), Bright},
                                             {d->blurPipeline.get(), BlurHorizontal},
                                             {d->blurPipeline.get(), BlurVertical},
                                             {d->raysPipeline.get(), Rays},
                                             {d->compositePipeline.get(), Composite}}};
    for (const Step& step : steps) {
        const QSize size = d->targetTextures[step.pass]->pixelSize();
        QRhiResourceUpdateBatch* readback = nullptr;
        if (step.pass == Composite) {
            readback = rhi->nextResourceUpdateBatch();
            readback->readBackTexture(QRhiReadbackDescription(d->targetTextures[Composite].get()), &d->readback);
        }
        cb->beginPass(d->targets[step.pass].get(), Qt::transparent, {1.0f, 0}, step.pass == Bright ? updates : nullptr);
        cb->setGraphicsPipeline(step.pipeline);
        cb->setViewport(QRhiViewport(0, 0, float(size.width()), float(size.height())));
        cb->setShaderResources(d->bindings[step.pass].get());
        cb->draw(3);
        cb->endPass(readback);
    }
    rhi->endOffscreenFrame();
    packed = QImage(); // drop the share, so writing the result below does not copy the image first

    const QByteArray& pixels = d->readback.data;
    if (d->readback.pixelSize != image.size() || pixels.size() < rowBytes * height)
        return;
    if (kBgraInMemory) {
        uchar* bits = image.bits();
        if (image.bytesPerLine() == rowBytes) {
            std::memcpy(bits, pixels.constData(), size_t(rowBytes * height));
        } else {
            for (int y = 0; y < height; ++y)
                std::memcpy(bits + y * image.bytesPerLine(), pixels.constData() + y * rowBytes, size_t(rowBytes));
        }
    } else {
        const QImage result(reinterpret_cast<const uchar*>(pixels.constData()), width, height,
                            QImage::Format_RGBA8888_Premultiplied);
        image = result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
}

} // namespace sonarglow
