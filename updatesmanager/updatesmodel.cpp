/*
 * Exposes the update entries that UpdatesHelper holds as a read-only table, one row per entry and
 * one column per UpdateInfo field. Every row lookup goes through rowCount(), so a destroyed helper
 * simply leaves the table empty. reload() is the only step that changes the rows: it brackets the
 * helper's reload with a model reset, so attached views always rebuild from scratch.
 */
#include "updatesmanager/updatesmodel.h"

#include "updatesmanager/updateshelper.h"

#include "version/version.h"

#include <QCoreApplication>
#include <QDateTime>

UpdatesModel::UpdatesModel(QObject *parent)
    : QAbstractTableModel(parent)
    , updatesHelper(new UpdatesHelper(this))
{
}

UpdatesModel::~UpdatesModel() = default;

int UpdatesModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

int UpdatesModel::rowCount(const QModelIndex &parent) const
{
    // A null QPointer means the helper is gone, so the table reports zero rows. data() and
    // getUpdateInfo() depend on this through their rowCount() checks.
    if (parent.isValid() || !updatesHelper)
        return 0;
    return updatesHelper->count();
}

QVariant UpdatesModel::data(const QModelIndex &index, int role) const
{
    // With a null helper rowCount() is 0, so this check turns down every row before updatesHelper
    // is dereferenced.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return QVariant();
    const UpdateInfo info = updatesHelper->updates().at(index.row());
    switch (index.column()) {
    case VersionColumn:
        return info.version();
    case BuildColumn:
        return info.build();
    case TypeColumn:
        return info.typeName();
    case SizeColumn:
        // The raw byte count, which matches the "bytes" header, so views can sort it as a number.
        return info.fileSize();
    case DescriptionColumn:
        return info.description();
    default:
        return QVariant();
    }
}

QVariant UpdatesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case VersionColumn:
            return tr("Version");
        case BuildColumn:
            return tr("Build date");
        case TypeColumn:
            return tr("Update type");
        case SizeColumn:
            return tr("File size, bytes");
        case DescriptionColumn:
            return tr("Description");
        default:
            break;
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags UpdatesModel::flags(const QModelIndex &) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QString UpdatesModel::errorString() const
{
    return updatesHelper ? updatesHelper->errorString() : QString();
}

bool UpdatesModel::getUpdateInfo(const QModelIndex &index, UpdateInfo &out) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    out = updatesHelper->updates().at(index.row());
    return true;
}

bool UpdatesModel::changelogUrl(const QModelIndex &index, QUrl &out) const
{
    UpdateInfo info;
    if (!getUpdateInfo(index, info))
        return false;
    // An entry with no change log still returns true, with an empty URL, so callers must test
    // out.isEmpty().
    out = QUrl(info.changelog(), QUrl::TolerantMode);
    return true;
}

void UpdatesModel::reload()
{
    // The reset runs even when the helper is gone or the load fails, so views drop every old index
    // either way.
    beginResetModel();
    if (updatesHelper)
        updatesHelper->loadAvailableUpdates(QCoreApplication::applicationVersion(),
                                            QDateTime::fromString(BUILD_DATE, Qt::ISODate));
    endResetModel();
}
