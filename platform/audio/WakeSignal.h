#pragma once

#include <QObject>

class QSocketNotifier;

namespace sonarglow {

// Wakes the thread this object lives on from any thread, a real-time one included: notify() takes no
// lock, allocates nothing and only writes to an event counter of the kernel, which the thread's event
// loop watches. Each burst of notifications gives one woken() there.
class WakeSignal : public QObject {
    Q_OBJECT
public:
    explicit WakeSignal(QObject* parent = nullptr);
    ~WakeSignal() override;

    // Any thread. False when the counter could not be made (then nothing is ever woken).
    bool notify();
    // For a plain function pointer: notify() on the WakeSignal that context points to.
    static void notifyThunk(void* context);

signals:
    void woken();

private:
    void onReadable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace sonarglow
