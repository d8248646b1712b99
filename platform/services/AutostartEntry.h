#pragma once

#include <QString>

namespace sonarglow {

// The XDG autostart entry that starts a program with the desktop session: a desktop entry in
// $XDG_CONFIG_HOME/autostart. Whether the program starts is read back from the file every time, so
// what a session manager or the user changed there counts.
class AutostartEntry {
public:
    // Where the entry of the program with this name lives.
    static QString pathFor(const QString& name);

    // The Exec value that runs the program at this absolute path with no arguments: the path in double
    // quotes with '"', '`', '$' and '\' escaped, then every backslash doubled as a string value needs,
    // and '%' written as "%%". Empty when the path holds a control character, which no Exec line can
    // carry.
    static QString execValue(const QString& program);

    // Writes the entry at `path` that starts `program` under `name`, replacing the file as a whole;
    // false with the reason in *error.
    static bool write(const QString& path, const QString& name, const QString& program, QString* error);
    // Removes the entry; true when none is left, also when there was none. False with the reason in
    // *error.
    static bool remove(const QString& path, QString* error);

    // Whether the entry at `path` starts its program: its [Desktop Entry] group has an Exec key and
    // neither Hidden=true nor X-GNOME-Autostart-enabled=false.
    static bool isActive(const QString& path);
};

} // namespace sonarglow
