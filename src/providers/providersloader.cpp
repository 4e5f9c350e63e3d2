/*
 * Turns the catalogue resource into Provider records: loadProviders opens the file, parseProviders
 * checks the document and walks its top-level array, and providerFromVariant and
 * parameterFromVariant copy the known members of each object. Each failure while opening or
 * checking the document logs a tagged warning and returns an empty list, never a partial one.
 * getProvider parses the whole catalogue again on every lookup.
 */
#include "providers/providersloader.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariantList>
#include <QVariantMap>

const QString ProvidersLoader::RESOURCE_PATH = QStringLiteral(":/small/resource/providers.json");

namespace {

const QString KEY_ID = QStringLiteral("id");
const QString KEY_NAME = QStringLiteral("name");
const QString KEY_GROUP_ID = QStringLiteral("groupId");
const QString KEY_GROUP_NAME = QStringLiteral("groupName");
const QString KEY_PARAMETERS = QStringLiteral("parameters");

const QString KEY_LABEL = QStringLiteral("label");
const QString KEY_CHECK_LABEL = QStringLiteral("checkLabel");
const QString KEY_MASK = QStringLiteral("mask");
const QString KEY_REG_EXP = QStringLiteral("regExp");

} // namespace

QList<Provider> ProvidersLoader::getProviders()
{
    return loadProviders(RESOURCE_PATH);
}

Provider ProvidersLoader::getProvider(qint64 id)
{
    // Each call parses the whole document afresh, so a loop of lookups reads the catalogue once
    // per identifier.
    const QList<Provider> providers = getProviders();
    for (const Provider &provider : providers) {
        if (provider.id() == id)
            return provider;
    }
    return Provider();
}

QList<Provider> ProvidersLoader::loadProviders(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "PROVIDERS_CATALOGUE_UNREADABLE" << path << file.errorString()
                   << "- no suppliers";
        return {};
    }
    return parseProviders(file.readAll(), path);
}

QList<Provider> ProvidersLoader::parseProviders(const QByteArray &document, const QString &source)
{
    // Checked before parsing, so an empty or whitespace-only resource gets its own log tag rather
    // than a parse error.
    if (document.trimmed().isEmpty()) {
        qWarning() << "PROVIDERS_CATALOGUE_EMPTY" << source << "- no suppliers";
        return {};
    }
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    // The offset in the log is the position in the input where parsing stopped.
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "PROVIDERS_CATALOGUE_INVALID" << source << error.errorString() << "at"
                   << error.offset << "- no suppliers";
        return {};
    }
    if (!json.isArray()) {
        qWarning() << "PROVIDERS_CATALOGUE_NOT_ARRAY" << source << "- no suppliers";
        return {};
    }

    // Through QVariant, objects become QVariantMap and arrays QVariantList, the forms the
    // converters below read.
    const QVariantList elements = json.toVariant().toList();
    QList<Provider> providers;
    providers.reserve(elements.size());
    for (int i = 0; i < elements.size(); ++i) {
        const QVariant &element = elements.at(i);
        // A non-object entry is still appended, so list positions keep matching the document's
        // array indexes.
        if (element.type() != QVariant::Map)
            qWarning() << "PROVIDERS_CATALOGUE_ENTRY_NOT_OBJECT" << source << "entry" << i
                       << "- taken as an empty supplier";
        providers.append(providerFromVariant(element));
    }
    qDebug() << "PROVIDERS_LOADED" << source << elements;
    return providers;
}

Provider ProvidersLoader::providerFromVariant(const QVariant &element)
{
    const QVariantMap map = element.toMap();
    Provider provider;
    // Each member is read only when present, so an absent one keeps the Provider default.
    if (map.contains(KEY_ID))
        provider.setId(map.value(KEY_ID).toLongLong());
    if (map.contains(KEY_NAME))
        provider.setName(map.value(KEY_NAME).toString());
    // The group is set only when both members exist; groupId is read as an int, then widened to
    // qint64.
    if (map.contains(KEY_GROUP_ID) && map.contains(KEY_GROUP_NAME))
        provider.setGroup(ProviderGroup(qint64(map.value(KEY_GROUP_ID).toInt()),
                                        map.value(KEY_GROUP_NAME).toString()));
    // A value that is no list gives no parameters; every element, object or not, yields one
    // ProviderParameter in document order.
    if (map.contains(KEY_PARAMETERS)) {
        QList<ProviderParameter> parameters;
        const QVariantList elements = map.value(KEY_PARAMETERS).toList();
        for (const QVariant &parameter : elements)
            parameters.append(parameterFromVariant(parameter));
        provider.setParameters(parameters);
    }
    return provider;
}

ProviderParameter ProvidersLoader::parameterFromVariant(const QVariant &element)
{
    // A non-object element converts to an empty map and so yields a default parameter with all
    // five texts empty.
    const QVariantMap map = element.toMap();
    ProviderParameter parameter;
    if (map.contains(KEY_NAME))
        parameter.setName(map.value(KEY_NAME).toString());
    if (map.contains(KEY_LABEL))
        parameter.setLabel(map.value(KEY_LABEL).toString());
    if (map.contains(KEY_CHECK_LABEL))
        parameter.setCheckLabel(map.value(KEY_CHECK_LABEL).toString());
    if (map.contains(KEY_MASK))
        parameter.setMask(map.value(KEY_MASK).toString());
    if (map.contains(KEY_REG_EXP))
        parameter.setRegexp(map.value(KEY_REG_EXP).toString());
    return parameter;
}
