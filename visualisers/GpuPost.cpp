/*
 * Adds bloom and rays to an image by running it through five shader passes and reading the result
 * back into the same image. The bright pass feeds both the two blur passes and the rays pass, and
 * the composite pass combines source, blur and rays. apply() creates whatever is missing in order
 * of dependency: device, textures and targets, sampler, uniform buffer, then bindings and
 * pipelines. Parts that depend on the image size are rebuilt when it changes. If something cannot
 * be created, the object releases everything and leaves later images as they are.
 */
#include "visualisers/GpuPost.h"

#include "visualisers/GpuContext.h"
#include "visualisers/Looks.h"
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
// Twelve floats of 4 bytes fill the block without gaps, so it can be compared with memcmp and
// copied as it is. A new field has to be added to the shaders' blocks at the same place.
static_assert(sizeof(PassUniforms) == 48);

// The values index the arrays below and pick a pass's slot in the uniform buffer, so
// uniformSlots() must return its entries in this order.
enum Pass { Bright, BlurHorizontal, BlurVertical, Rays, Composite, PassCount };

// ARGB32 premultiplied pixels sit in memory as blue, green, red, alpha on little-endian machines.
// They go to the GPU as they are and the shaders swap red and blue where they read the source and
// write the result, so the image needs no conversion either way.
constexpr bool kBgraInMemory = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

} // namespace

// Owns the device reference and what was created from it. The resources have to go before m_rhi
// does, since letting go of the last reference destroys the QRhi they belong to.
struct GpuPost::Private
{
    std::shared_ptr<QRhi> m_rhi;
    QSize m_fullSize{-1, -1};
    QSize m_smallSize{-1, -1};
    bool m_failed = false;

    std::unique_ptr<QRhiTexture> m_source;
    std::array<std::unique_ptr<QRhiTexture>, PassCount> m_targetTextures; // bright .. rays, output
    std::array<std::unique_ptr<QRhiTextureRenderTarget>, PassCount> m_targets;
    std::array<std::unique_ptr<QRhiRenderPassDescriptor>, PassCount> m_passDescriptors;
    std::unique_ptr<QRhiSampler> m_sampler;
    std::unique_ptr<QRhiBuffer> m_uniforms;
    // Distance between two slots, the block size rounded up to the device's offset alignment: with
    // an alignment of 256, 48 bytes take 256 and five slots 1280.
    int m_slotSize = 0;
    std::array<std::unique_ptr<QRhiShaderResourceBindings>, PassCount> m_bindings;
    std::unique_ptr<QRhiGraphicsPipeline> m_brightPipeline;
    std::unique_ptr<QRhiGraphicsPipeline> m_blurPipeline;
    std::unique_ptr<QRhiGraphicsPipeline> m_raysPipeline;
    std::unique_ptr<QRhiGraphicsPipeline> m_compositePipeline;

    std::array<PassUniforms, PassCount> m_written{}; // what the uniform buffer holds
    bool m_uniformsWritten = false;
    QRhiReadbackResult m_readback;

    ~Private() { releaseAll(); }

    // Objects go before the ones they refer to: pipelines, bindings, targets, pass descriptors,
    // then textures. The pipelines are included because they were built against these bindings and
    // descriptors; apply() notices the missing bright pipeline and builds them again. Sampler and
    // uniform buffer do not depend on the size and stay.
    void releaseSized()
    {
        m_brightPipeline.reset();
        m_blurPipeline.reset();
        m_raysPipeline.reset();
        m_compositePipeline.reset();
        for (auto& b : m_bindings)
            b.reset();
        for (auto& t : m_targets)
            t.reset();
        for (auto& p : m_passDescriptors)
            p.reset();
        for (auto& t : m_targetTextures)
            t.reset();
        m_source.reset();
        m_fullSize = m_smallSize = QSize(-1, -1);
    }

    void releaseAll()
    {
        releaseSized();
        m_sampler.reset();
        m_uniforms.reset();
        m_uniformsWritten = false;
        m_rhi.reset();
    }

    // Nothing here resets m_failed, so one failure turns the effect off for the life of this
    // object.
    void fail()
    {
        releaseAll();
        m_failed = true;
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
    // A shortest side of 100 gives 1, 130 gives 2, 200 gives 3, and 256 or more gives 4. From 64
    // up, the reduced side therefore stays at 64 or longer; below that the division would give 0,
    // which the test above prevents.
    return std::min(shortest / 64, 4);
}

bool GpuPost::Private::createSized(const QSize& full)
{
    const int divisor = downscaleDivisor(full);
    const QSize small(full.width() / divisor, full.height() / divisor);
    m_fullSize = full;
    m_smallSize = small;

    m_source.reset(m_rhi->newTexture(QRhiTexture::RGBA8, full));
    if (!m_source->create())
        return false;
    for (int pass = 0; pass < PassCount; ++pass) {
        // The composite pass alone writes at full size by design of this flag, and its texture is
        // the one read back, which needs the transfer usage.
        const bool output = pass == Composite;
        QRhiTexture::Flags flags = QRhiTexture::RenderTarget;
        if (output)
            flags |= QRhiTexture::UsedAsTransferSource;
        m_targetTextures[pass].reset(m_rhi->newTexture(QRhiTexture::RGBA8, output ? full : small, 1, flags));
        if (!m_targetTextures[pass]->create())
            return false;
        m_targets[pass].reset(m_rhi->newTextureRenderTarget(
            QRhiTextureRenderTargetDescription(QRhiColorAttachment(m_targetTextures[pass].get()))));
        m_passDescriptors[pass].reset(m_targets[pass]->newCompatibleRenderPassDescriptor());
        m_targets[pass]->setRenderPassDescriptor(m_passDescriptors[pass].get());
        if (!m_targets[pass]->create())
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
    // Binding 0 is the pass's own uniform slot, and the inputs follow from binding 1 in the order
    // given, which must match the shaders. For the composite pass that is source at 1, blur at 2
    // and rays at 3.
    auto makeBindings = [&](int slot, std::initializer_list<QRhiTexture*> inputs) {
        std::vector<QRhiShaderResourceBinding> list;
        list.push_back(QRhiShaderResourceBinding::uniformBuffer(0, stages, m_uniforms.get(),
                                                                slot * m_slotSize, sizeof(PassUniforms)));
        int binding = 1;
        for (QRhiTexture* input : inputs)
            list.push_back(
                QRhiShaderResourceBinding::sampledTexture(binding++, texture, input, m_sampler.get()));
        m_bindings[slot].reset(m_rhi->newShaderResourceBindings());
        m_bindings[slot]->setBindings(list.cbegin(), list.cend());
        return m_bindings[slot]->create();
    };
    // An input is either the source or the output of an earlier pass. The rays start from the
    // bright pass, not from the blurred picture.
    if (!makeBindings(Bright, {m_source.get()})
        || !makeBindings(BlurHorizontal, {m_targetTextures[Bright].get()})
        || !makeBindings(BlurVertical, {m_targetTextures[BlurHorizontal].get()})
        || !makeBindings(Rays, {m_targetTextures[Bright].get()})
        || !makeBindings(
            Composite, {m_source.get(), m_targetTextures[BlurVertical].get(), m_targetTextures[Rays].get()}))
        return false;

    // firstPass supplies bindings and descriptor as a pattern. Both blur passes can use one
    // pipeline because their bindings have the same layout and their targets the same format; the
    // actual bindings are set before each draw.
    auto makePipeline = [&](std::unique_ptr<QRhiGraphicsPipeline>& pipeline, const QShader& fragment,
                            int firstPass) {
        pipeline.reset(m_rhi->newGraphicsPipeline());
        pipeline->setTopology(QRhiGraphicsPipeline::Triangles);
        pipeline->setShaderStages({{QRhiShaderStage::Vertex, vertex}, {QRhiShaderStage::Fragment, fragment}});
        // There is no vertex buffer: the vertex shader has to produce the three corners itself.
        pipeline->setVertexInputLayout({});
        pipeline->setShaderResourceBindings(m_bindings[firstPass].get());
        pipeline->setRenderPassDescriptor(m_passDescriptors[firstPass].get());
        return pipeline->create();
    };
    return makePipeline(m_brightPipeline, bright, Bright)
        && makePipeline(m_blurPipeline, blur, BlurHorizontal) && makePipeline(m_raysPipeline, rays, Rays)
        && makePipeline(m_compositePipeline, composite, Composite);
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
    common.flipV = m_rhi->isYUpInFramebuffer() == m_rhi->isYUpInNDC() ? 1.0f : 0.0f;
    common.swizzle = kBgraInMemory ? 1.0f : 0.0f;

    const float spread = float(bloom.radius);
    // With a reduced width of 100 and a radius of 2 the step is 2 / 100 = 0.02, two texels. Slots
    // with full-size texels take exactly one texel and ignore the radius.
    auto slot = [&](bool fullTexels, float direction) {
        PassUniforms u = common;
        const QSize& size = fullTexels ? m_fullSize : m_smallSize;
        const float scale = fullTexels ? 1.0f : spread;
        u.texelSize[0] = scale / float(size.width());
        u.texelSize[1] = scale / float(size.height());
        u.direction = direction;
        return u;
    };
    // Order of enum Pass. The bright pass reads the full-size source, so it steps in full-size
    // texels although it writes a reduced texture.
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
    return d->m_smallSize;
}

bool GpuPost::hasFailed() const
{
    return d->m_failed;
}

// Changes the image in place. The early returns leave its pixels as they were, and so does a frame
// that cannot start or gives no usable result.
void GpuPost::apply(QImage& image, const RenderStyle::Bloom& tuned)
{
    if (!tuned.enabled || d->m_failed || image.isNull() || image.width() < 4 || image.height() < 4)
        return;
    const RenderStyle::Bloom bloom = Looks::bounded(tuned);
    if (!d->m_rhi) {
        d->m_rhi = GpuContext::acquire();
        if (!d->m_rhi) {
            d->fail();
            return;
        }
    }
    QRhi* rhi = d->m_rhi.get();

    if (image.size() != d->m_fullSize) {
        d->releaseSized();
        if (!d->createSized(image.size())) {
            d->fail();
            return;
        }
    }
    if (!d->m_sampler) {
        d->m_sampler.reset(rhi->newSampler(QRhiSampler::Linear, QRhiSampler::Linear, QRhiSampler::None,
                                           QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge));
        if (!d->m_sampler->create()) {
            d->fail();
            return;
        }
    }
    if (!d->m_uniforms) {
        d->m_slotSize = rhi->ubufAligned(sizeof(PassUniforms));
        d->m_uniforms.reset(
            rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, PassCount * d->m_slotSize));
        if (!d->m_uniforms->create()) {
            d->fail();
            return;
        }
        d->m_uniformsWritten = false;
    }
    if (!d->m_brightPipeline && !d->createPipelines()) {
        d->fail();
        return;
    }

    QRhiCommandBuffer* cb = nullptr;
    // A frame that does not start is not counted as a failure; the next call tries again.
    if (rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess)
        return;
    // Cleared so that the size check at the end cannot accept the result of an earlier frame.
    d->m_readback.pixelSize = QSize();

    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    const qsizetype rowBytes = qsizetype(width) * 4;

    QRhiResourceUpdateBatch* updates = rhi->nextResourceUpdateBatch();
    // The frame ends before this function returns, so the pixels can be lent without a copy.
    QImage packed = image;
    // The upload takes one block of rowBytes * height, so rows with padding are first copied into
    // an image without it.
    if (!kBgraInMemory)
        packed = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    else if (image.bytesPerLine() != rowBytes)
        packed = image.copy();
    QRhiTextureSubresourceUploadDescription upload;
    upload.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(packed.constBits()), rowBytes * height));
    updates->uploadTexture(d->m_source.get(), QRhiTextureUploadDescription({0, 0, upload}));

    const std::array<PassUniforms, PassCount> slotData = d->uniformSlots(bloom);
    for (int pass = 0; pass < PassCount; ++pass) {
        // Unchanged slots keep their contents in the buffer, so a steady style costs no uniform
        // updates.
        if (!d->m_uniformsWritten
            || std::memcmp(&slotData[pass], &d->m_written[pass], sizeof(PassUniforms)) != 0)
            updates->updateDynamicBuffer(d->m_uniforms.get(), pass * d->m_slotSize, sizeof(PassUniforms),
                                         &slotData[pass]);
    }
    d->m_written = slotData;
    d->m_uniformsWritten = true;

    struct Step
    {
        QRhiGraphicsPipeline* pipeline;
        int pass;
    };
    const std::array<Step, PassCount> steps{{{d->m_brightPipeline.get(), Bright},
                                             {d->m_blurPipeline.get(), BlurHorizontal},
                                             {d->m_blurPipeline.get(), BlurVertical},
                                             {d->m_raysPipeline.get(), Rays},
                                             {d->m_compositePipeline.get(), Composite}}};
    for (const Step& step : steps) {
        const QSize size = d->m_targetTextures[step.pass]->pixelSize();
        QRhiResourceUpdateBatch* readback = nullptr;
        if (step.pass == Composite) {
            readback = rhi->nextResourceUpdateBatch();
            readback->readBackTexture(QRhiReadbackDescription(d->m_targetTextures[Composite].get()),
                                      &d->m_readback);
        }
        // The uploads go in with the first pass, before anything samples them, and the readback is
        // queued behind the last, once the result is complete.
        cb->beginPass(d->m_targets[step.pass].get(), Qt::transparent, {1.0f, 0},
                      step.pass == Bright ? updates : nullptr);
        cb->setGraphicsPipeline(step.pipeline);
        cb->setViewport(QRhiViewport(0, 0, float(size.width()), float(size.height())));
        cb->setShaderResources(d->m_bindings[step.pass].get());
        cb->draw(3);
        cb->endPass(readback);
    }
    // Ending an offscreen frame waits for the GPU, so the readback data is there afterwards and
    // the lent pixels are no longer needed.
    rhi->endOffscreenFrame();
    packed = QImage(); // drop the share, so writing the result below does not copy the image first

    const QByteArray& pixels = d->m_readback.data;
    if (d->m_readback.pixelSize != image.size() || pixels.size() < rowBytes * height)
        return;
    if (kBgraInMemory) {
        uchar* bits = image.bits();
        if (image.bytesPerLine() == rowBytes) {
            std::memcpy(bits, pixels.constData(), size_t(rowBytes * height));
        } else {
            // The image's rows may be padded while the readback's are taken as packed, so the rows
            // are copied one by one.
            for (int y = 0; y < height; ++y)
                std::memcpy(bits + y * image.bytesPerLine(), pixels.constData() + y * rowBytes, size_t(rowBytes));
        }
    } else {
        // This QImage only borrows the readback's memory; the conversion gives the result its own.
        const QImage result(reinterpret_cast<const uchar*>(pixels.constData()), width, height,
                            QImage::Format_RGBA8888_Premultiplied);
        image = result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
}

} // namespace sonarglow
