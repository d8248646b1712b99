// A status-notifier item whose icon changes RATE times a second (0: a still item), for measuring what
// each change costs the tray host:
//   tray_icon_churn RATE [SECONDS] [SIDE_PX]
// It runs for SECONDS (0, the default: until it is stopped), then prints how many changes it sent.
#include "bench/surfaces/ChurningTrayItem.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: tray_icon_churn RATE [SECONDS] [SIDE_PX]\n");
        return 2;
    }
    const double rate = std::atof(argv[1]);
    const double seconds = argc > 2 ? std::atof(argv[2]) : 0.0;
    const int side = argc > 3 ? std::atoi(argv[3]) : 32;
    if (rate < 0 || rate > 120 || seconds < 0 || side < 1 || side > 256) {
        std::fprintf(stderr, "tray_icon_churn: RATE is 0-120 a second, SECONDS 0 or more, SIDE_PX 1-256\n");
        return 2;
    }
    QObject root;
    auto* item = new sonarglow::ChurningTrayItem(&root, rate, side);
    if (!item->start())
        return 1;
    if (seconds > 0)
        QTimer::singleShot(int(seconds * 1000), &application, &QCoreApplication::quit);
    const int status = application.exec();
    std::printf("tray_icon_churn: %lld changes\n", static_cast<long long>(item->changes()));
    return status;
}
