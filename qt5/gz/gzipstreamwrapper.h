#pragma once

#include <QByteArray>

// Static zlib helpers for bodies held whole in memory (HTTP answers sent with
// a gzip content encoding, say).
class GzipStreamWrapper
{
public:
    GzipStreamWrapper() = delete;

    // The largest result gzuncompress gives: a bigger one is refused, so that a
    // small crafted input cannot fill the memory.
    static constexpr int MAX_OUTPUT_SIZE = 64 * 1024 * 1024;

    // Unpacks one gzip member or zlib stream (the header tells which); bytes
    // after its end are ignored. Empty on failure: input shorter than 5 bytes,
    // damaged data, a stream that ends before its end marker, or a result
    // larger than MAX_OUTPUT_SIZE. Every failure is logged as a warning.
    static QByteArray gzuncompress(const QByteArray &data);
    // The same with a limit of the caller's (at most MAX_OUTPUT_SIZE);
    // *tooLarge, when given, tells a result refused for its size.
    static QByteArray gzuncompress(const QByteArray &data, int maxOutputSize, bool *tooLarge = nullptr);

    // zlib's one-shot compress (a zlib stream, default level). Empty when zlib
    // fails.
    static QByteArray compress(const QByteArray &data);
};
