#pragma once

#include <QByteArray>
#include <QtGlobal>

// The VMPC stream cipher with its key scheduling algorithm (key, then an
// optional initialisation vector). process() encrypts and decrypts alike by
// XOR with the key stream, continuing the stream from call to call.
class VmpcCipher
{
public:
    VmpcCipher(const QByteArray &key, const QByteArray &iv = QByteArray());

    quint8 nextByte();
    QByteArray process(const QByteArray &data);

private:
    void schedule(const QByteArray &material);

    quint8 p[256];
    quint8 s = 0;
    quint8 n = 0;
};
