#pragma once

#include <QString>

namespace sonarglow {

// Names of desktop applications, from their desktop entries.
class ApplicationNames {
public:
    // The name of the application a running process belongs to: that of its application key's desktop
    // entry, else that of the entry named after its executable; empty when it has neither (a daemon, a
    // command-line tool). So a process's name and its icon come from the same entry.
    static QString forProcess(qint64 pid, const QString& applicationKey);
    // The name of the application with this application key (a desktop entry id); empty when none is
    // installed.
    static QString forApplicationKey(const QString& key);
    // The key that stands for an application everywhere (processes, names, icons): its declared id,
    // else its sandbox's app id, else its binary's name.
    static QString applicationKey(const QString& applicationId, const QString& sandboxAppId, const QString& binary);
};

} // namespace sonarglow
