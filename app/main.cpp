#include "app/App.h"
#include "app/CommandLine.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>

using namespace sonarglow;

namespace {

void registerFonts()
{
    const QStringList files = QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("*.otf")}, QDir::Files);
    for (const QString& file : files) {
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file) < 0)
            qWarning("sonarglow: could not load font %s", qPrintable(file));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sonarglow"));
    QApplication::setOrganizationName(QStringLiteral("Quarrytone"));
    QApplication::setApplicationVersion(QStringLiteral("0.3.0"));
    QApplication::setQuitOnLastWindowClosed(false);
    registerFonts();

    CommandLine commandLine;
    commandLine.parser().process(application);
    const App::Options options = commandLine.options(QProcessEnvironment::systemEnvironment());
    Q_UNUSED(options);

    qCritical("sonarglow: could not create a menu bar item");
    return 1;
}
