// Stands in for the program in the relaunch test. Each instance appends "start" and its arguments to the
// file named by SONARGLOW_RELAUNCH_RECORD. The first instance (the file was empty) relaunches itself and
// runs its event loop, appending "quit" when the loop ends; with SONARGLOW_RELAUNCH_DELETE_SELF set it
// first deletes its own binary, so the new instance cannot start.
#include "services/Relaunch.h"

#include <QCoreApplication>
#include <QFile>

namespace {

void record(const QByteArray& line)
{
    QFile file(qEnvironmentVariable("SONARGLOW_RELAUNCH_RECORD"));
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool first = QFile(qEnvironmentVariable("SONARGLOW_RELAUNCH_RECORD")).size() == 0;
    record("start " + QCoreApplication::arguments().mid(1).join(QChar(0x1f)).toUtf8());
    if (!first)
        return 0;
    if (qEnvironmentVariableIsSet("SONARGLOW_RELAUNCH_DELETE_SELF"))
        QFile::remove(QCoreApplication::applicationFilePath());
    sonarglow::relaunchApp();
    const int status = app.exec();
    record("quit");
    return status;
}
