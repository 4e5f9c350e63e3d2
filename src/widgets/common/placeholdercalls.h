#pragma once

#include <QString>
#include <QStringList>

// The operations called on a page whose work is not built yet. Such a page
// does nothing but note (and log) each call, so that the windows that place it
// can be checked to call the right page at the right time.
class PlaceholderCalls
{
public:
    // The names of the operations called so far, oldest first.
    QStringList placeholderCalls() const { return m_calls; }

protected:
    explicit PlaceholderCalls(const char *pageClass);
    ~PlaceholderCalls();

    void recordPlaceholderCall(const char *operation);

private:
    QString m_pageClass;
    QStringList m_calls;
};
