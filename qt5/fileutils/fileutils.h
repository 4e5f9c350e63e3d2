#pragma once

#include <QFileDevice>
#include <QString>

namespace FileUtils {

// Folders the program creates (logs, downloads, updates) are for their owner only.
constexpr QFileDevice::Permissions DIR_PERMISSIONS =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions DIR_PERMISSIONS_OWNER_GROUP =
    DIR_PERMISSIONS | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup;
constexpr QFileDevice::Permissions FILE_PERMISSIONS_OWNER_GROUP =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup;
constexpr QFileDevice::Permissions FILE_PERMISSIONS_ALL =
    FILE_PERMISSIONS_OWNER_GROUP | QFileDevice::ReadOther | QFileDevice::WriteOther;

// Creates path with every missing parent and sets permissions on the folders it
// created. An existing path is left alone and counts as success.
bool makePath(const QString &path, QFileDevice::Permissions permissions);

} // namespace FileUtils
