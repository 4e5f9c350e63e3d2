/*
 * Gives a check line its name as text through EmuText, and tells which requisite tags belong to
 * the last registered position rather than to the check.
 */
#include "emucheck.h"

#include "emustate.h"

QString EmuCheckPosition::nameText() const
{
    return EmuText::decode(name);
}

namespace EmuCheckTags {

bool isPositionTag(quint16 tag)
{
    switch (tag) {
    case 1191: case 1197: case 1212: case 1214: case 1222: case 1223: case 1224: case 1226: case 3005:
        return true;
    default:
        return false;
    }
}

} // namespace EmuCheckTags
