/*
 * Sets the application name, organization and version, from which QSettings derives its default
 * file, then registers each .otf font of the resource folder with the font database.
 */
#include "ProgramIdentity.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

namespace sonarglow::test {

void takeTheProgramsIdentity()
{
    QGuiApplication::setApplicationName(QStringLiteral("sonarglow"));
    QGuiApplication::setOrganizationName(QStringLiteral("Quarrytone"));
    QGuiApplication::setApplicationVersion(QStringLiteral("0.3.0"));
    for (const QString& font : QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("*.otf")}))
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + font);
}

} // namespace sonarglow::test
