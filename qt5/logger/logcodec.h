#pragma once

#include <QByteArray>

class QTextCodec;

// The code page of a log writer's text. A null name stands for "System",
// the system's code page.
QByteArray logCodecName(const char *codec);

// The codec of that name; an unknown name falls back to the system's code
// page, so that a log statement never fails on it.
QTextCodec *logCodec(const QByteArray &name);
