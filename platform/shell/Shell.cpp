#include "platform/shell/Shell.h"

#include "platform/shell/QtShell.h"

#include <QCoreApplication>
#include <QPointer>

namespace sonarglow {

namespace {
Shell* chosenShell = nullptr;
QPointer<QtShell> qtShell;
} // namespace

Shell& Shell::instance()
{
    if (chosenShell)
        return *chosenShell;
    // A child of the application, so that it goes before the windowing system does.
    if (!qtShell)
        qtShell = new QtShell(QCoreApplication::instance());
    return *qtShell;
}

void Shell::setInstance(Shell* shell)
{
    chosenShell = shell;
}

} // namespace sonarglow
