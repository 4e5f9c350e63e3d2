/*
 * Implements VMPC: a 256-entry permutation p and index s are mixed by the key, then the IV, and
 * every output byte is drawn from p as p keeps changing.
 */
#include "settings/vmpccipher.h"

#include <utility>

VmpcCipher::VmpcCipher(const QByteArray &key, const QByteArray &iv)
{
    for (int i = 0; i < 256; ++i)
        p[i] = quint8(i);
    schedule(key);
    schedule(iv);
}

void VmpcCipher::schedule(const QByteArray &material)
{
    // Empty material leaves p and s unchanged.
    if (material.isEmpty())
        return;
    const int size = material.size();
    for (int m = 0; m < 768; ++m) {
        const quint8 i = quint8(m);
        s = p[quint8(s + p[i] + quint8(material.at(m % size)))];
        std::swap(p[i], p[s]);
    }
}

quint8 VmpcCipher::nextByte()
{
    s = p[quint8(s + p[n])];
    const quint8 out = p[quint8(p[p[s]] + 1)];
    std::swap(p[n], p[s]);
    ++n;
    return out;
}

QByteArray VmpcCipher::process(const QByteArray &data)
{
    QByteArray result(data);
    for (char &c : result)
        c = char(quint8(c) ^ nextByte());
    return result;
}
