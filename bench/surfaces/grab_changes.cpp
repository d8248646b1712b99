// The rectangle where two grabs of the same screen differ, for the desktop benches:
//   grab_changes BEFORE.png AFTER.png
// Prints "none" or "X Y WIDTH HEIGHT PIXELS" (the bounding box and the count of differing pixels).
// Exit status 2 when a grab cannot be read.
#include <QGuiApplication>
#include <QImage>
#include <QRect>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: grab_changes BEFORE.png AFTER.png\n");
        return 2;
    }
    const QImage before = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage after = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    if (before.isNull() || after.isNull() || before.size() != after.size()) {
        std::fprintf(stderr, "grab_changes: the grabs cannot be read or differ in size\n");
        return 2;
    }
    QRect changed;
    long pixels = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y)) {
                changed |= QRect(x, y, 1, 1);
                ++pixels;
            }
        }
    }
    if (pixels == 0)
        std::printf("none\n");
    else
        std::printf("%d %d %d %d %ld\n", changed.x(), changed.y(), changed.width(), changed.height(), pixels);
    return 0;
}
