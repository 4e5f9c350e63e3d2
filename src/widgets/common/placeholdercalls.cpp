/*
 * Logs each recorded call under PAGE_NOT_BUILT with the page's class name and appends it, in call
 * order, to placeholderCalls.
 */
#include "widgets/common/placeholdercalls.h"

#include <QDebug>

PlaceholderCalls::PlaceholderCalls(const char *pageClass)
    : m_pageClass(QString::fromLatin1(pageClass))
{
}

PlaceholderCalls::~PlaceholderCalls() = default;

void PlaceholderCalls::recordPlaceholderCall(const char *operation)
{
    const QString name = QString::fromLatin1(operation);
    qDebug().noquote() << "PAGE_NOT_BUILT" << m_pageClass << name;
    m_calls << name;
}
