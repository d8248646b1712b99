#pragma once

#include <QStringList>
#include <QtGlobal>

namespace sonarglow::test {

// Collects the messages of one type (info, warning, ...) logged while it lives; one at a time.
class LoggedLines {
public:
    explicit LoggedLines(QtMsgType type)
    {
        s_type = type;
        lines().clear();
        m_previous = qInstallMessageHandler(&LoggedLines::handle);
    }
    ~LoggedLines() { qInstallMessageHandler(m_previous); }

    static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == s_type)
            lines().append(text);
    }

    static inline QtMsgType s_type = QtInfoMsg;
    QtMessageHandler m_previous = nullptr;
};

} // namespace sonarglow::test
