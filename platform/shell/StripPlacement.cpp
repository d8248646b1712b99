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

// What is known of a desktop's own bar where its pixels cannot be read: the room its right-hand group
// may take, gap included, and the width of what it centres (a clock), which the item must not reach.
struct KnownBar {
    const char* windowManager;
    double rightGroupPt;
    double centredPt;
};

// GNOME Shell 43 at 1x: the system menu keeps 18 points at the bar's end and 29 for each icon (network,
// volume, microphone, battery, power, and the camera, microphone and sharing indicators while in use),
// an indicator button such as the input source's another 33 plus its label. 220 points leave room for
// five icons and one such indicator with the gap; the date menu in the middle is some 110 points wide.
constexpr std::array knownBars{
    KnownBar{"GNOME Shell", 220.0, 220.0},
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

    // Each row's background is its most common colour: rows stay apart so that a border line or a
    // gradient from top to bottom is background too.
    void classify()
    {
        QHash<QRgb, int> counts;
        for (int y = 0; y < m_height; ++y) {
            counts.clear();
            QRgb background = 0;
            int best = 0;
            for (int x = 0; x < m_width; ++x) {
                if (!isRead(x))
                    continue;
                const int count = ++counts[at(x, y)];
                if (count > best) {
                    best = count;
                    background = at(x, y);
                }
            }
            for (int x = 0; x < m_width; ++x) {
                if (isRead(x) && colourDistance(at(x, y), background) > backgroundTolerance)
                    m_drawn[size_t(x)] = true;
            }
        }
    }

private:
    QRgb& at(int x, int y) { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }

    int m_width;
    int m_height;
    int m_unreadBegin;
    int m_unreadEnd;
    std::vector<QRgb> m_pixels;
    std::vector<bool> m_drawn;
};

} // namespace

std::optional<double> StripPlacement::knownGroupWidthPt(const QString& windowManager)
{
    if (const KnownBar* bar = knownBar(windowManager))
        return bar->rightGroupPt;
    return std::nullopt;
}

StripPlacement::Decision StripPlacement::decide(const Bar& bar, double widthPt,
                                                const std::optional<QRectF>& shownFrame, const Reader& read)
{
    if (!(bar.thicknessPt > 0.0))
        return {Outcome::Place, bar.screen.left() + bar.screen.width()};
    if (bar.pixelsReadable) {
        if (const std::optional<Decision> decision = fromPixels(bar, widthPt, shownFrame, read))
            return *decision;
    }
    if (const KnownBar* known = knownBar(bar.windowManager))
        return besideKnownGroup(bar, widthPt, known->rightGroupPt, known->centredPt);
    return {Outcome::Full, 0.0};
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
    bars.classify();

    // The desktop's right-hand group: from the right end leftwards, every drawing that lies closer than
    // the gap to the next one. Reaching the item's own span that way means the group may go on under it.
    const int gap = toPixels(groupGapPt);
    int groupLeft = -1;
    for (int x = columns - 1; x >= 0; --x) {
        if (!bars.isRead(x)) {
            if (groupLeft >= 0)
                return Decision{Outcome::LookAgain, 0.0};
            break;
        }
        if (bars.isDrawn(x))
            groupLeft = x;
        else if (groupLeft >= 0 && groupLeft - x >= gap)
            break;
    }

    // The item ends a gap left of the group, or at the right end of a bar that keeps nothing there, on
    // a stretch where the desktop draws nothing.
    const int right = groupLeft >= 0 ? groupLeft - gap : columns;
    const int left = right - int(std::ceil(widthPt * ratio));
    if (left < 0)
        return Decision{Outcome::Full, 0.0};
    for (int x = left; x < right; ++x) {
        if (bars.isRead(x) && bars.isDrawn(x))
            return Decision{Outcome::Full, 0.0};
    }
    // Windows go by whole points; rounding down keeps the gap.
    return Decision{Outcome::Place, area.left() + std::floor(right / ratio + 1e-9)};
}

StripPlacement::Decision StripPlacement::besideKnownGroup(const Bar& bar, double widthPt, double groupWidthPt,
                                                          double centredPt)
{
    const double right = std::floor(bar.screen.left() + bar.screen.width() - groupWidthPt);
    const double centreEnd = bar.screen.center().x() + centredPt / 2.0;
    if (right - widthPt < centreEnd)
        return {Outcome::Full, 0.0};
    return {Outcome::Place, right};
}

} // namespace sonarglow
