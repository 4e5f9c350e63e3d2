#pragma once

#include "providers/provider.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

// Reads the built-in supplier catalogue, a JSON array of supplier objects
// compiled into the program, into Provider records. Of a supplier it reads
// "id", "name", "groupId" with "groupName", and "parameters"; of a parameter
// "name", "label", "checkLabel", "mask" and "regExp". Every other member is
// the supplier's own data that the program does not use.
//
// Nothing is cached: every call reads and parses the document anew. A missing
// document, malformed JSON or a top level that is not an array give an empty
// catalogue and a warning in the log. GUI thread only.
class ProvidersLoader
{
public:
    ProvidersLoader() = delete;

    // The suppliers of the built-in catalogue in document order.
    static QList<Provider> getProviders();
    // The first supplier of the built-in catalogue with that identifier, or a
    // default Provider (id -1, no group, no name, no parameters).
    static Provider getProvider(qint64 id);

    // The suppliers of the catalogue document at path.
    static QList<Provider> loadProviders(const QString &path);
    // The suppliers of a catalogue document; source names it in the log.
    static QList<Provider> parseProviders(const QByteArray &document, const QString &source);

    // One element of the catalogue array: a non-object element gives a
    // default Provider.
    static Provider providerFromVariant(const QVariant &element);
    // One element of a supplier's "parameters".
    static ProviderParameter parameterFromVariant(const QVariant &element);

    // The resource of the built-in catalogue.
    static const QString RESOURCE_PATH;
};
