// Draws the vector marks of the welcome and splash windows and writes their path data into the QML
// files, between the lines "// BEGIN MARK PATHS" and "// END MARK PATHS":
// - SonarglowMark: eight wave bands cut from one ellipse, reading as a sphere;
// - SonarglowLogotype: "sonarglow" in a geometric monoline lettering, in six groups of letters;
// - QuarrytoneWordmark: "quarry" over "tone" in the same lettering, one path per letter.
// Letters are strokes along centre lines, united into clean outlines whose holes wind the other way, so
// the data fills the same under the odd-even and the non-zero rule. Each mark is fitted exactly to its
// ink box.
//
// Usage: sonarglow_mark_art <qml folder>   (the build's target "sonarglow_marks" runs it on qml/)

#include <QCoreApplication>
#include <QFile>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// One filled path of a mark: its outline and the comment naming what it draws.
struct MarkPath {
    QString name;
    QPainterPath outline;
};

QPainterPath strokeOf(const QPainterPath& centre, double width, Qt::PenCapStyle cap = Qt::FlatCap,
                      Qt::PenJoinStyle join = Qt::RoundJoin)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    stroker.setCurveThreshold(0.05);
    return stroker.createStroke(centre).simplified();
}

// The lettering: centre lines of lower-case letters on a baseline, stroked with one width.
class Lettering {
public:
    Lettering(double baseline, double xHeight, double stroke, double widthFactor)
        : m_baseline(baseline), m_xHeight(xHeight), m_w(stroke)
    {
        m_ry = (xHeight - stroke) / 2;
        m_rx = m_ry * widthFactor;
    }

    double ascender() const { return m_baseline - m_xHeight - m_xHeight * 0.23; }
    double descender() const { return m_baseline + m_xHeight * 0.45; }

    // The letter's outline with its left edge at x, and the x where the next letter may start.
    QPainterPath letter(QChar c, double x, double* advance) const
    {
        QPainterPath p;
        const double top = m_baseline - m_xHeight; // outer top of the x-height
        const double topC = top + m_w / 2;           // centre line along the top
        const double botC = m_baseline - m_w / 2;    // centre line along the baseline
        const double mid = m_baseline - m_xHeight / 2;
        const double bowlW = 2 * m_rx + m_w;
        auto bowl = [&](double left) {
            QPainterPath c;
            c.addEllipse(QPointF(left + m_w / 2 + m_rx, mid), m_rx, m_ry);
            return strokeOf(c, m_w);
        };
        auto stem = [&](double cx, double y0, double y1) {
            QPainterPath s;
            s.moveTo(cx, y0);
            s.lineTo(cx, y1);
            return strokeOf(s, m_w);
        };
        const QRectF arcBox(x + m_w / 2, mid - m_ry, 2 * m_rx, 2 * m_ry);
        switch (c.unicode()) {
        case 'o':
            p = bowl(x);
            *advance = bowlW;
            break;
        case 'a':
            p = bowl(x).united(stem(x + m_w / 2 + 2 * m_rx, top, m_baseline));
            *advance = bowlW;
            break;
        case 'q':
            p = bowl(x).united(stem(x + m_w / 2 + 2 * m_rx, top, descender()));
            *advance = bowlW;
            break;
        case 'n': {
            QPainterPath s;
            s.moveTo(x + m_w / 2, m_baseline);
            s.lineTo(x + m_w / 2, mid);
            s.arcTo(arcBox, 180, -180);
            s.lineTo(x + m_w / 2 + 2 * m_rx, m_baseline);
            p = strokeOf(s, m_w).united(stem(x + m_w / 2, top, m_baseline));
            *advance = bowlW;
            break;
        }
        case 'u': {
            QPainterPath s;
            s.moveTo(x + m_w / 2, top);
            s.lineTo(x + m_w / 2, mid);
            s.arcTo(arcBox, 180, 180);
            s.lineTo(x + m_w / 2 + 2 * m_rx, top);
            p = strokeOf(s, m_w).united(stem(x + m_w / 2 + 2 * m_rx, top, m_baseline));
            *advance = bowlW;
            break;
        }
        case 'r': {
            QPainterPath s;
            s.moveTo(x + m_w / 2, mid);
            s.arcTo(arcBox, 180, -112);
            p = strokeOf(s, m_w).united(stem(x + m_w / 2, top, m_baseline));
            // The arm leaves the baseline open, so the next letter moves in a little.
            *advance = m_w / 2 + m_rx + m_rx * std::cos(68 * kPi / 180) + m_w / 2 - m_rx * 0.3;
            break;
        }
        case 'g':
        case 'y': {
            // A bowl ('g') or a cup ('y') with a right stem that runs down into a hook to the left.
            const double stemX = x + m_w / 2 + 2 * m_rx;
            const double hookRy = descender() - m_w / 2 - m_baseline;
            QPainterPath s;
            s.moveTo(stemX, top);
            s.lineTo(stemX, m_baseline);
            s.arcTo(QRectF(stemX - 2 * m_rx, m_baseline - hookRy, 2 * m_rx, 2 * hookRy), 0, -160);
            p = strokeOf(s, m_w);
            if (c == QLatin1Char('g')) {
                p = p.united(bowl(x));
            } else {
                QPainterPath cup;
                cup.moveTo(x + m_w / 2, top);
                cup.lineTo(x + m_w / 2, mid);
                cup.arcTo(arcBox, 180, 180);
                p = p.united(strokeOf(cup, m_w));
            }
            *advance = bowlW;
            break;
        }
        case 'l':
            p = stem(x + m_w / 2, ascender(), m_baseline);
            *advance = m_w;
            break;
        case 't': {
            const double stemX = x + m_w / 2 + m_rx * 0.45;
            p = stem(stemX, ascender(), m_baseline);
            QPainterPath bar;
            bar.moveTo(x, topC);
            bar.lineTo(stemX + m_rx * 0.95, topC);
            p = p.united(strokeOf(bar, m_w));
            *advance = m_w / 2 + m_rx * 1.4;
            break;
        }
        case 'e': {
            QPainterPath s;
            s.moveTo(x + m_w / 2, mid);
            s.lineTo(x + m_w / 2 + 2 * m_rx, mid);
            s.arcTo(arcBox, 0, 310);
            p = strokeOf(s, m_w);
            *advance = bowlW;
            break;
        }
        case 's': {
            // Two half bowls of half the height, joined in the middle.
            const double half = (botC - topC) / 2;
            const double sx = m_rx * 0.78;
            const double cx = x + m_w / 2 + sx;
            QPainterPath s;
            const QRectF upper(cx - sx, topC, 2 * sx, half);
            const QRectF lower(cx - sx, topC + half, 2 * sx, half);
            s.arcMoveTo(upper, 25);
            s.arcTo(upper, 25, 245);
            s.arcTo(lower, 90, -245);
            p = strokeOf(s, m_w);
            *advance = 2 * sx + m_w;
            break;
        }
        case 'w': {
            const double width = bowlW * 1.22;
            QPainterPath s;
            s.moveTo(x + m_w * 0.3, top - m_w);
            s.lineTo(x + width * 0.27, botC);
            s.lineTo(x + width * 0.5, topC + m_w * 0.6);
            s.lineTo(x + width * 0.73, botC);
            s.lineTo(x + width - m_w * 0.3, top - m_w);
            QPainterPath band;
            band.addRect(QRectF(x - m_w, top, width + 2 * m_w, m_xHeight));
            p = strokeOf(s, m_w).intersected(band);
            *advance = width;
            break;
        }
        default:
            std::fprintf(stderr, "sonarglow_mark_art: no letter '%c'\n", char(c.unicode()));
            std::exit(1);
        }
        return p;
    }

private:
    double m_baseline;
    double m_xHeight;
    double m_w;
    double m_rx = 0;
    double m_ry = 0;
};

// The letters of a word set from x, each with the x of its left edge; spacing between letters.
std::vector<QPainterPath> setWord(const Lettering& type, const QString& word, double x, double spacing)
{
    std::vector<QPainterPath> letters;
    for (const QChar c : word) {
        double advance = 0;
        letters.push_back(type.letter(c, x, &advance));
        x += advance + spacing;
    }
    return letters;
}

// Maps every path together so their common bounding box becomes the ink box.
void fitTo(std::vector<MarkPath>& paths, const QRectF& ink)
{
    QRectF bounds;
    for (const MarkPath& p : paths)
        bounds = bounds.united(p.outline.boundingRect());
    QTransform t;
    t.translate(ink.left(), ink.top());
    t.scale(ink.width() / bounds.width(), ink.height() / bounds.height());
    t.translate(-bounds.left(), -bounds.top());
    for (MarkPath& p : paths)
        p.outline = t.map(p.outline);
}

// Drops the points that lie within the tolerance of the line between their neighbours
// (Ramer-Douglas-Peucker), so the data stays small while the outline stays within the tolerance.
void simplifyRun(const QPolygonF& points, qsizetype first, qsizetype last, double tolerance,
                 std::vector<bool>& keep)
{
    const QPointF a = points[first];
    const QPointF b = points[last];
    const QPointF ab = b - a;
    const double length = std::hypot(ab.x(), ab.y());
    double farthest = 0;
    qsizetype index = -1;
    for (qsizetype i = first + 1; i < last; ++i) {
        const QPointF ap = points[i] - a;
        const double distance = length > 0 ? std::fabs(ab.x() * ap.y() - ab.y() * ap.x()) / length
                                           : std::hypot(ap.x(), ap.y());
        if (distance > farthest) {
            farthest = distance;
            index = i;
        }
    }
    if (index < 0 || farthest <= tolerance)
        return;
    keep[size_t(index)] = true;
    simplifyRun(points, first, index, tolerance, keep);
    simplifyRun(points, index, last, tolerance, keep);
}

QPolygonF simplified(const QPolygonF& contour, double tolerance)
{
    // Split the closed contour at its first point and at the point farthest from it.
    qsizetype far = 0;
    double farthest = -1;
    for (qsizetype i = 1; i < contour.size(); ++i) {
        const QPointF d = contour[i] - contour[0];
        if (std::hypot(d.x(), d.y()) > farthest) {
            farthest = std::hypot(d.x(), d.y());
            far = i;
        }
    }
    QPolygonF ring = contour;
    ring << contour[0];
    std::vector<bool> keep(size_t(ring.size()), false);
    keep.front() = keep.back() = keep[size_t(far)] = true;
    simplifyRun(ring, 0, far, tolerance, keep);
    simplifyRun(ring, far, ring.size() - 1, tolerance, keep);
    QPolygonF result;
    for (qsizetype i = 0; i + 1 < ring.size(); ++i) {
        if (keep[size_t(i)])
            result << ring[i];
    }
    return result;
}

double signedArea(const QPolygonF& polygon)
{
    double area = 0;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        const QPointF& a = polygon[i];
        const QPointF& b = polygon[(i + 1) % polygon.size()];
        area += a.x() * b.y() - b.x() * a.y();
    }
    return area / 2;
}

// SVG path data of an outline: outer contours one way round, holes the other, so either fill rule
// gives the same picture.
QString svgOf(const QPainterPath& outline, int decimals, double tolerance)
{
    QList<QPolygonF> contours = outline.toSubpathPolygons();
    QStringList parts;
    auto number = [decimals](double v) {
        QString s = QString::number(v, 'f', decimals);
        while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
            s.chop(1);
        return s == QLatin1String("-0") ? QStringLiteral("0") : s;
    };
    for (qsizetype i = 0; i < contours.size(); ++i) {
        QPolygonF contour = contours[i];
        if (contour.size() > 1 && contour.first() == contour.last())
            contour.removeLast();
        contour = simplified(contour, tolerance);
        if (contour.size() < 3)
            continue;
        // Nesting depth: how many other contours hold this one.
        int depth = 0;
        for (qsizetype j = 0; j < contours.size(); ++j) {
            if (j != i && contours[j].containsPoint(contour.first(), Qt::OddEvenFill))
                ++depth;
        }
        const bool hole = depth % 2 == 1;
        if ((signedArea(contour) > 0) == hole)
            std::reverse(contour.begin(), contour.end());
        QString d = QStringLiteral("M") + number(contour[0].x()) + QLatin1Char(' ') + number(contour[0].y());
        for (qsizetype i = 1; i < contour.size(); ++i)
            d += QStringLiteral("L") + number(contour[i].x()) + QLatin1Char(' ') + number(contour[i].y());
        parts.append(d + QLatin1Char('Z'));
    }
    return parts.join(QString());
}

std::vector<MarkPath> productMark()
{
    // The sphere: an ellipse a little wider than high; the eight bands are slices of it between wavy
    // latitude lines that bow downwards, as seen from slightly above.
    const double cx = 500.5;
    const double cy = 499.5;
    const double rx = 493;
    const double ry = 482.5;
    QPainterPath sphere;
    sphere.addEllipse(QPointF(cx, cy), rx, ry);
    auto latitude = [&](double s, int index, double u) {
        const double bow = 0.20 * (1 - s * s) * std::sqrt(std::max(0.0, 1 - u * u));
        const double wave = 0.045 * std::sin(2.6 * kPi * u + 1.3 * index) * (1 - 0.5 * s * s);
        return cy + ry * (s + bow + wave);
    };
    std::vector<MarkPath> bands;
    const int count = 8;
    const double gap = 0.05;
    for (int k = 0; k < count; ++k) {
        const double s0 = -1 + 2.0 * k / count + (k == 0 ? -0.6 : gap / 2);
        const double s1 = -1 + 2.0 * (k + 1) / count - (k == count - 1 ? -0.6 : gap / 2);
        QPolygonF band;
        const int steps = 160;
        for (int i = 0; i <= steps; ++i) {
            const double u = -1.1 + 2.2 * i / steps;
            band << QPointF(cx + rx * u, k == 0 ? cy - ry - 60 : latitude(s0, k, std::clamp(u, -1.0, 1.0)));
        }
        for (int i = steps; i >= 0; --i) {
            const double u = -1.1 + 2.2 * i / steps;
            band << QPointF(cx + rx * u,
                            k == count - 1 ? cy + ry + 60 : latitude(s1, k + 1, std::clamp(u, -1.0, 1.0)));
        }
        QPainterPath region;
        region.addPolygon(band);
        region.closeSubpath();
        bands.push_back({QStringLiteral("band %1").arg(k + 1), region.intersected(sphere)});
    }
    fitTo(bands, QRectF(7.5, 17, 986, 965));
    return bands;
}

std::vector<MarkPath> productLogotype()
{
    const Lettering type(170, 90, 20, 1.0);
    const std::vector<QPainterPath> l = setWord(type, QStringLiteral("sonarglow"), 0, 14);
    std::vector<MarkPath> groups{
        {QStringLiteral("s o"), l[0].united(l[1])},
        {QStringLiteral("n"), l[2]},
        {QStringLiteral("a"), l[3]},
        {QStringLiteral("r"), l[4]},
        {QStringLiteral("g"), l[5]},
        {QStringLiteral("l o w"), l[6].united(l[7]).united(l[8])},
    };
    fitTo(groups, QRectF(86.5, 60, 826, 150.5));
    return groups;
}

std::vector<MarkPath> makerWordmark()
{
    const Lettering first(170, 90, 24, 1.15);
    const Lettering second(170 + 90 * 0.45 + 24 + 90 * 0.23 + 90, 90, 24, 1.15);
    std::vector<MarkPath> letters;
    const QString top = QStringLiteral("quarry");
    const QString bottom = QStringLiteral("tone");
    const std::vector<QPainterPath> a = setWord(first, top, 0, 16);
    const std::vector<QPainterPath> b = setWord(second, bottom, 0, 16);
    for (qsizetype i = 0; i < top.size(); ++i)
        letters.push_back({top.mid(i, 1), a[size_t(i)]});
    for (qsizetype i = 0; i < bottom.size(); ++i)
        letters.push_back({bottom.mid(i, 1), b[size_t(i)]});
    fitTo(letters, QRectF(0, 0, 66, 26));
    return letters;
}

QString shapePaths(const std::vector<MarkPath>& paths, const QString& fillRule, int decimals, double tolerance)
{
    QString text;
    for (const MarkPath& p : paths) {
        text += QStringLiteral("        ShapePath { // %1\n").arg(p.name);
        text += QStringLiteral("            fillColor: root.color\n");
        text += QStringLiteral("            strokeColor: \"transparent\"\n");
        text += QStringLiteral("            fillRule: ShapePath.%1\n").arg(fillRule);
        text += QStringLiteral("            PathSvg { path: \"%1\" }\n").arg(svgOf(p.outline, decimals, tolerance));
        text += QStringLiteral("        }\n");
    }
    return text;
}

bool writeInto(const QString& path, const QString& paths)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "sonarglow_mark_art: cannot read %s\n", qPrintable(path));
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    const QString begin = QStringLiteral("// BEGIN MARK PATHS\n");
    const QString end = QStringLiteral("// END MARK PATHS");
    const qsizetype from = text.indexOf(begin);
    const qsizetype to = text.indexOf(end);
    if (from < 0 || to < from) {
        std::fprintf(stderr, "sonarglow_mark_art: no mark path markers in %s\n", qPrintable(path));
        return false;
    }
    const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), to) + 1;
    const QString updated = text.left(from + begin.size()) + paths + text.mid(lineStart);
    if (updated == text)
        return true;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(updated.toUtf8()) < 0) {
        std::fprintf(stderr, "sonarglow_mark_art: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: sonarglow_mark_art <qml folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    const bool ok = writeInto(folder + QStringLiteral("SonarglowMark.qml"),
                              shapePaths(productMark(), QStringLiteral("OddEvenFill"), 1, 0.4))
        && writeInto(folder + QStringLiteral("SonarglowLogotype.qml"),
                     shapePaths(productLogotype(), QStringLiteral("OddEvenFill"), 1, 0.2))
        && writeInto(folder + QStringLiteral("QuarrytoneWordmark.qml"),
                     shapePaths(makerWordmark(), QStringLiteral("WindingFill"), 2, 0.015));
    return ok ? 0 : 1;
}
