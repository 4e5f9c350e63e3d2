#pragma once

#include <QVariantMap>

#include <functional>

// Tells the one who keeps a model's record elsewhere (the page, in the
// settings) of every change to it: the model hands each record it now has
// to changed(), and the observer hears of those that differ from the last.
class RecordObserver
{
public:
    using Observer = std::function<void(const QVariantMap &)>;

    void setObserver(const Observer &observer) { m_observer = observer; }
    // The record taken back from where it is kept: nothing to tell.
    void restored(const QVariantMap &record) { m_last = record; }
    void changed(const QVariantMap &now)
    {
        if (now == m_last)
            return;
        m_last = now;
        if (m_observer)
            m_observer(now);
    }

private:
    Observer m_observer;
    QVariantMap m_last;
};
