#include "platform/shell/StripPlacement.h"

#include "platform/shell/BackgroundColour.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace sonarglow {

namespace {

// What is known of a desktop's own bar where its pixels cannot be read: the span it keeps for what it
// centres (a clock), right of which the item goes, its colour, and whether a window over it on X11 gets
// its clicks.
struct KnownBar {
    const char* windowManager;
    double centredPt;
    QRgb background;
    bool passesClicksOnX11;
};

// GNOME Shell 43 at 1x: the date menu in the middle is some 110 points wide, more with the notification
// dot and longer dates; 220 points keep it clear. Its indicators grow leftwards from the right end, so
// beside the clock they meet the item last. Its bar is black, and its X11 session takes every click over
// the bar before a window can.
constexpr std::array knownBars{
    KnownBar{"GNOME Shell", 220.0, 0xff000000u, false},
};

const KnownBar* knownBar(const QString& windowManager)
{
    for (const KnownBar& bar : knownBars) {
        if (windowManager == QLatin1String(bar.windowManager))
            return &bar;
    }
    return nullptr;
}

// The bar as columns of device pixels, each either background or something the desktop drew. The
// columns of the item's own span are not read and count as background.
class BarColumns {
public:
    BarColumns(int width, int height, int unreadBegin, int unreadEnd)
        : m_width(width)
        , m_height(height)
        , m_unreadBegin(unreadBegin)
        , m_unreadEnd(unreadEnd)
        , m_pixels(size_t(width) * size_t(height))
        , m_drawn(size_t(width), false)
    {
    }

    bool isRead(int column) const { return column < m_unreadBegin || column >= m_unreadEnd; }
    bool isDrawn(int column) const { return m_drawn[size_t(column)]; }

    // Puts an image read for the columns [begin, end) in place, stretched to them should its size be
    // off by a rounding step.
    void fill(int begin, int end, const QImage& read)
    {
        const QImage image = read.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < m_height; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y * image.height() / m_height));
            for (int x = begin; x < end; ++x)
                at(x, y) = line[qint64(x - begin) * image.width() / (end - begin)];
        }
    }

    // Each row has a background of its own, so that a border line or a gradient from top to bottom is
    // background too. It is the bar's own colour (the most common one of the whole bar) where the row
    // shows that colour over at least `spanColumns`, the strip's length: a drawing that covers most of a
    // row (window buttons) does not make the bar's colour look drawn. A row without it takes the colour
    // that covers at least half of it; a row without either, the colour of its rightmost stretch of one
    // colour at least the strip's length. A row without any leaves no room, and false is returned.
    bool classify(int spanColumns)
    {
        QHash<QRgb, int> counts;
        int read = 0;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                if (isRead(x)) {
                    ++counts[at(x, y)];
                    ++read;
                }
            }
        }
        if (read == 0)
            return true;
        const QRgb barColour = mostCommon(counts);

        m_backgrounds.assign(size_t(m_height), barColour);
        for (int y = 0; y < m_height; ++y) {
            counts.clear();
            QHash<QRgb, int> nearBar;
            int nearBarCount = 0;
            for (int x = 0; x < m_width; ++x) {
                if (!isRead(x))
                    continue;
                ++counts[at(x, y)];
                if (colourDistance(at(x, y), barColour) <= backgroundTolerance) {
                    ++nearBar[at(x, y)];
                    ++nearBarCount;
                }
            }
            std::optional<QRgb> background;
            if (nearBarCount >= spanColumns)
                background = mostCommon(nearBar);
            else
                background = majority(counts, read / m_height);
            if (!background)
                background = rightmostStretch(y, spanColumns);
            if (!background)
                return false;
            m_backgrounds[size_t(y)] = *background;
            for (int x = 0; x < m_width; ++x) {
                if (isRead(x) && colourDistance(at(x, y), *background) > backgroundTolerance)
                    m_drawn[size_t(x)] = true;
            }
        }
        return true;
    }

    // The background of the bar's middle row, once classified.
    QColor middleBackground() const { return QColor::fromRgb(m_backgrounds[size_t(m_height / 2)]); }

private:
    QRgb& at(int x, int y) { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }

    static QRgb mostCommon(const QHash<QRgb, int>& counts)
    {
        QRgb common = 0;
        int best = 0;
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
            if (it.value() > best) {
                best = it.value();
                common = it.key();
            }
        }
        return common;
    }

    // The most common colour of a row, when it and the colours near it cover at least half of the row.
    static std::optional<QRgb> majority(const QHash<QRgb, int>& counts, int total)
    {
        const QRgb common = mostCommon(counts);
        int near = 0;
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
            if (colourDistance(it.key(), common) <= backgroundTolerance)
                near += it.value();
        }
        if (2 * near < total)
            return std::nullopt;
        return common;
    }

    // The colour of the rightmost stretch of the row, at least `length` columns long, whose read pixels
    // all lie near its first one; the item's own span lengthens a stretch without giving it a colour.
    std::optional<QRgb> rightmostStretch(int y, int length)
    {
        // The stretch is [x + 1, end), its colour that of its rightmost read pixel.
        std::optional<QRgb> colour;
        int end = m_width;
        for (int x = m_width - 1;; --x) {
            if (x >= 0 && !(isRead(x) && colour && colourDistance(at(x, y), *colour) > backgroundTolerance)) {
                if (isRead(x) && !colour)
                    colour = at(x, y);
                continue;
            }
            if (colour && end - (x + 1) >= length)
                return colour;
            if (x < 0)
                return std::nullopt;
            end = x + 1;
            colour = at(x, y);
        }
    }

    int m_width;
    int m_height;
    int m_unreadBegin;
    int m_unreadEnd;
    std::vector<QRgb> m_pixels;
    std::vector<bool> m_drawn;
    std::vector<QRgb> m_backgrounds;
};

} // namespace

bool StripPlacement::isKnownBar(const QString& windowManager)
{
    return knownBar(windowManager) != nullptr;
}

bool StripPlacement::takesClicks(const Bar& bar)
{
    const KnownBar* known = knownBar(bar.windowManager);
    // Pixels that can be read mean an X11 session, not XWayland.
    return !(known && bar.pixelsReadable && !known->passesClicksOnX11);
}

StripPlacement::Decision StripPlacement::decide(const Bar& bar, double widthPt,
                                                const std::optional<QRectF>& shownFrame, const Reader& read)
{
    if (!(bar.thicknessPt > 0.0))
        return {Outcome::Place, bar.screen.left() + bar.screen.width(), std::nullopt};
    if (bar.pixelsReadable) {
        if (const std::optional<Decision> decision = fromPixels(bar, widthPt, shownFrame, read))
            return *decision;
    }
    if (const KnownBar* known = knownBar(bar.windowManager))
        return rightOfCentre(bar, widthPt, known->centredPt, QColor::fromRgb(known->background));
    return {Outcome::Full, 0.0, std::nullopt};
}

std::optional<StripPlacement::Decision> StripPlacement::fromPixels(const Bar& bar, double widthPt,
                                                                   const std::optional<QRectF>& shownFrame,
                                                                   const Reader& read)
{
    const double ratio = bar.devicePixelRatio > 0.0 ? bar.devicePixelRatio : 1.0;
    const QRectF area(bar.screen.left(), bar.screen.top(), bar.screen.width(), bar.thicknessPt);
    // Reads go by whole points, as windows are placed.
    const int widthInPt = int(std::floor(area.width()));
    const auto toPixels = [ratio](double points) { return int(std::lround(points * ratio)); };
    const int columns = toPixels(widthInPt);
    const int rows = std::max(1, toPixels(area.height()));

    // The item's own span, in whole points from the bar's left end; it is neither read nor judged.
    int unreadBeginPt = widthInPt;
    int unreadEndPt = widthInPt;
    if (shownFrame && shownFrame->left() < area.right() && shownFrame->right() > area.left()) {
        unreadBeginPt = std::clamp(int(std::floor(shownFrame->left() - area.left())), 0, widthInPt);
        unreadEndPt = std::clamp(int(std::ceil(shownFrame->right() - area.left())), 0, widthInPt);
    }
    BarColumns bars(columns, rows, toPixels(unreadBeginPt), toPixels(unreadEndPt));
    for (const auto& [beginPt, endPt] : {std::pair{0, unreadBeginPt}, std::pair{unreadEndPt, widthInPt}}) {
        if (endPt <= beginPt)
            continue;
        const QImage image = read(QRectF(area.left() + beginPt, area.top(), endPt - beginPt, area.height()));
        if (image.isNull())
            return std::nullopt;
        bars.fill(toPixels(beginPt), toPixels(endPt), image);
    }
    const int span = int(std::ceil(widthPt * ratio));
    if (!bars.classify(span))
        return Decision{Outcome::Full, 0.0, std::nullopt};

    // The desktop's right-hand group: from the right end leftwards, every drawing that lies closer than
    // the gap to the next one. A first drawing that leaves the item and its gap free up to the right end
    // belongs to the bar's left or middle (an application menu, window buttons, a clock): the desktop
    // keeps nothing at the right end, and the item goes there. Reaching the item's own span that way means the group may go on under it.
    // The first gap that closes the group must hold the item beside the group; when it does not, the
    // drawings beyond it count as the group too, up to the first free stretch that holds the item with a
    // gap on either side (or the bar's left end, with one on its right).
    const int gap = toPixels(groupGapPt);
    int groupLeft = -1;
    bool pastFirstGap = false;
    int right = columns;
    for (int x = columns - 1;; --x) {
        const int free = groupLeft - x - 1;
        if (x >= 0 && !bars.isRead(x)) {
            if (groupLeft < 0)
                break;
            if (free < gap)
                return Decision{Outcome::LookAgain, 0.0, std::nullopt};
            continue;
        }
        if (x >= 0 && !bars.isDrawn(x))
            continue;
        if (groupLeft < 0 && x >= 0 && columns - 1 - x >= gap + span)
            break;
        if (groupLeft >= 0 && free >= gap) {
            const int needed = pastFirstGap && x >= 0 ? gap + span + gap : gap + span;
            if (free >= needed) {
                right = groupLeft - gap;
                break;
            }
            pastFirstGap = true;
        }
        if (x < 0) {
            if (groupLeft >= 0)
                return Decision{Outcome::Full, 0.0, std::nullopt};
            break;
        }
        groupLeft = x;
    }

    // The item ends a gap left of the group, or at the right end of a bar that keeps nothing there, on
    // a stretch where the desktop draws nothing.
    const int left = right - span;
    if (left < 0)
        return Decision{Outcome::Full, 0.0, std::nullopt};
    for (int x = left; x < right; ++x) {
        if (bars.isRead(x) && bars.isDrawn(x))
            return Decision{Outcome::Full, 0.0, std::nullopt};
    }
    // Windows go by whole points; rounding down keeps the gap.
    return Decision{Outcome::Place, area.left() + std::floor(right / ratio + 1e-9), bars.middleBackground()};
}

StripPlacement::Decision StripPlacement::rightOfCentre(const Bar& bar, double widthPt, double centredPt,
                                                       const QColor& background)
{
    const double left = std::ceil(bar.screen.center().x() + centredPt / 2.0 + groupGapPt);
    const double right = left + std::ceil(widthPt);
    if (right > bar.screen.left() + bar.screen.width())
        return {Outcome::Full, 0.0, std::nullopt};
    return {Outcome::Place, right, background};
}

} // namespace sonarglow
