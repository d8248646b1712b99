// Compares two screen grabs right of a column, and writes the right half of each grab's top bar
// magnified three times beside it (NAME-bar.png), for a closer look.
//   grab_compare WITHOUT.png WITH.png COLUMN BAR_HEIGHT
// Exit status 0 when both grabs are identical from COLUMN to the right edge, 1 when they differ, 2 when
// a grab cannot be read.
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
void writeBar(const QString& path, const QImage& grab, int barHeight)
{
    const int height = std::min(grab.height(), barHeight + 8);
    const QImage bar = grab.copy(grab.width() / 2, 0, grab.width() - grab.width() / 2, height);
    QString target = path;
    target.replace(QStringLiteral(".png"), QStringLiteral("-bar.png"));
    bar.scaled(bar.width() * 3, bar.height() * 3).save(target);
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: grab_compare WITHOUT.png WITH.png COLUMN BAR_HEIGHT\n");
        return 2;
    }
    const QImage without = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage with = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    const int column = std::atoi(argv[3]);
    const int barHeight = std::atoi(argv[4]);
    if (without.isNull() || with.isNull() || without.size() != with.size()) {
        std::fprintf(stderr, "grab_compare: the grabs cannot be read or differ in size\n");
        return 2;
    }
    writeBar(QString::fromLocal8Bit(argv[1]), without, barHeight);
    writeBar(QString::fromLocal8Bit(argv[2]), with, barHeight);

    long differing = 0;
    int firstX = -1;
    int firstY = -1;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = std::max(column, 0); x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                if (differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
        }
    }
    if (differing == 0) {
        std::printf("identical right of x = %d\n", column);
        return 0;
    }
    std::printf("%ld pixels differ right of x = %d, the first at (%d, %d)\n", differing, column, firstX, firstY);
    return 1;
}
