#pragma once

#include <QPointF>
#include <QRgb>

#include <cstdint>
#include <vector>

class QImage;

namespace sonarglow {

// Antialiased filling of polygons by their exact covered area, for the looks that draw many small
// shapes per frame. Shapes are accumulated into a buffer of signed areas (nonzero winding, the way the
// painter's own antialiasing works), then one blend pours a colour through the coverage source-over into
// an ARGB32 premultiplied image and clears the buffer. The painter would spend most of a frame setting
// up each tiny antialiased fill, hand large fills to a thread pool and allocate for both; this keeps
// one buffer, as large as the biggest image seen, and allocates nothing once it has it.
class CoverageRaster
{
public:
    // Starts shapes for an image of this size; the buffer is clear between blends. Without
    // antialiasing a pixel is either painted whole (at least half covered) or not at all.
    void begin(int width, int height, bool antialiased = true);
    // Adds a closed polygon. Points outside the image are fine; a point that is not finite drops the
    // polygon.
    void addPolygon(const QPointF* points, int count);

    // Draws an open polyline straight into the image as a hairline, the way the painter draws pens of at
    // most one pixel: one pixel across, split between the two pixels nearest the line, weighted by the
    // pen's width and the opacity. The coverage buffer is not involved.
    void drawHairline(QImage& image, const QPointF* points, int count, float width, QRgb premultiplied,
                      float opacity);
    // The same, coloured along a linear gradient as blendAlong does.
    void drawHairlineAlong(QImage& image, const QPointF* points, int count, float width, const QRgb* table,
                           int stops, QPointF from, QPointF to, float opacity);

    // Pours one premultiplied colour through the coverage, scaled by opacity.
    void blend(QImage& image, QRgb premultiplied, float opacity);
    // Takes each pixel's colour from its column (premultiplied, one per column of the image).
    void blendColumns(QImage& image, const QRgb* premultipliedColumns, float opacity);
    // Takes each pixel's colour from a linear gradient from `from` to `to`, looked up in a table of
    // premultiplied colours spread evenly over the gradient (`stops` entries).
    void blendAlong(QImage& image, const QRgb* table, int stops, QPointF from, QPointF to, float opacity);

    bool isEmpty() const { return m_top > m_bottom; }

private:
    void addEdge(double x0, double y0, double x1, double y1);
    void addClippedEdge(double x0, double y0, double x1, double y1);
    template<typename ColourAt>
    void hairline(QImage& image, const QPointF* points, int count, float weight, ColourAt colourAt);
    template<typename ColourAt>
    void pour(QImage& image, float opacity, ColourAt colourAt);

    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;            // cells per row: the width and two cells that catch the right edge
    bool m_antialiased = true;
    std::vector<float> m_cells;  // signed area deposited per cell; a row's running sum is its coverage
    int m_top = 0;               // rows holding deposits, m_top > m_bottom when none
    int m_bottom = -1;
    std::vector<int> m_rowLeft;  // per row, the first and last cell holding deposits
    std::vector<int> m_rowRight;
};

} // namespace sonarglow
