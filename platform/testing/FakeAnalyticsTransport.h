#pragma once

#include "platform/analytics/AnalyticsTransport.h"

#include <QJsonObject>
#include <QList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace sonarglow {

// A scripted analytics transport for tests: records every call as it arrives and answers it from
// a script, at once or, while held, only when released (a server that takes the request and never
// answers). Thread-safe; halt() fails held and later calls as the real transport does.
class FakeAnalyticsTransport : public AnalyticsTransport {
public:
    struct Call {
        bool post = false;
        QByteArray path;
        QByteArray data;
    };
    // The answer to the call numbered `index` (from 0, over every call so far).
    using Answer = std::function<HttpResponse(const Call& call, int index)>;

    // Every call succeeds with an empty object until told otherwise.
    FakeAnalyticsTransport();

    HttpResponse send(bool post, const QByteArray& path, const QByteArray& data) override;
    void halt() override;
    void resume() override;

    void setAnswer(Answer answer);
    // While held, calls wait; release() lets them answer.
    void hold();
    void release();

    QList<Call> calls() const;
    QList<Call> calls(const QByteArray& path) const;
    // Waits until at least `count` calls to `path` arrived (any path when empty); false on time-out.
    bool waitForCalls(int count, std::chrono::milliseconds timeout, const QByteArray& path = {}) const;
    int waitingCalls() const; // calls held right now

    static HttpResponse success(const QJsonValue& data = QJsonObject());
    static HttpResponse failure();

private:
    int countLocked(const QByteArray& path) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Answer m_answer;
    QList<Call> m_calls;
    bool m_held = false;
    bool m_halted = false;
    int m_waiting = 0;
};

} // namespace sonarglow
