/*
 * Answers analytics requests from a test's script, with one mutex and one condition variable
 * guarding all state. send() records the call, wakes any waitForCalls(), and then blocks while the
 * transport is held. release() and halt() wake it again, to answer or to fail. The script itself
 * runs outside the lock.
 */
#include "platform/testing/FakeAnalyticsTransport.h"

#include <QJsonObject>

namespace sonarglow {

FakeAnalyticsTransport::FakeAnalyticsTransport()
    : m_answer([](const Call&, int) { return success(); })
{
}

HttpResponse FakeAnalyticsTransport::send(bool post, const QByteArray& path, const QByteArray& data)
{
    std::unique_lock lock(m_mutex);
    // A call made while halted fails before it is recorded, so it neither shows up in calls() nor
    // uses up an index.
    if (m_halted)
        return failure();
    const Call call{post, path, data};
    const int index = int(m_calls.size());
    m_calls.append(call);
    m_changed.notify_all();
    ++m_waiting;
    m_changed.wait(lock, [this] { return !m_held || m_halted; });
    --m_waiting;
    if (m_halted)
        return failure();
    // Read after the wait, so an answer set during a hold also applies to the calls already held.
    // The index stays the one given on arrival.
    const Answer answer = m_answer;
    // Unlocked first so that the answer may call back into this object, for instance calls(),
    // without deadlock.
    lock.unlock();
    return answer(call, index);
}

void FakeAnalyticsTransport::halt()
{
    const std::lock_guard lock(m_mutex);
    m_halted = true;
    m_changed.notify_all();
}

void FakeAnalyticsTransport::resume()
{
    const std::lock_guard lock(m_mutex);
    m_halted = false;
}

void FakeAnalyticsTransport::setAnswer(Answer answer)
{
    const std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

void FakeAnalyticsTransport::hold()
{
    const std::lock_guard lock(m_mutex);
    m_held = true;
}

void FakeAnalyticsTransport::release()
{
    const std::lock_guard lock(m_mutex);
    m_held = false;
    m_changed.notify_all();
}

QList<FakeAnalyticsTransport::Call> FakeAnalyticsTransport::calls() const
{
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

QList<FakeAnalyticsTransport::Call> FakeAnalyticsTransport::calls(const QByteArray& path) const
{
    const std::lock_guard lock(m_mutex);
    QList<Call> matching;
    for (const Call& call : m_calls) {
        if (call.path == path)
            matching.append(call);
    }
    return matching;
}

// Counts from the very first call, so calls that arrived before the wait count too and may satisfy
// it at once.
bool FakeAnalyticsTransport::waitForCalls(int count, std::chrono::milliseconds timeout, const QByteArray& path) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return countLocked(path) >= count; });
}

int FakeAnalyticsTransport::waitingCalls() const
{
    const std::lock_guard lock(m_mutex);
    return m_waiting;
}

HttpResponse FakeAnalyticsTransport::success(const QJsonValue& data)
{
    return {true, data};
}

HttpResponse FakeAnalyticsTransport::failure()
{
    return {};
}

// The caller must hold m_mutex; waitForCalls() runs this as its wait predicate, where the lock is
// held.
int FakeAnalyticsTransport::countLocked(const QByteArray& path) const
{
    if (path.isEmpty())
        return int(m_calls.size());
    int count = 0;
    for (const Call& call : m_calls)
        count += call.path == path ? 1 : 0;
    return count;
}

} // namespace sonarglow
