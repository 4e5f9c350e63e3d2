/*
 * Turns a log writer's codec name into a codec; null gives "System", and an unknown name falls
 * back to the locale's codec.
 */
#include "logger/logcodec.h"

#include <QTextCodec>

QByteArray logCodecName(const char *codec)
{
    return codec ? QByteArray(codec) : QByteArrayLiteral("System");
}

QTextCodec *logCodec(const QByteArray &name)
{
    if (QTextCodec *codec = QTextCodec::codecForName(name))
        return codec;
    return QTextCodec::codecForLocale();
}
