/*
 * Unpacks a gzip member or zlib stream held in memory and packs data with zlib's one-shot
 * compress. Inflation runs in 1 KB steps through a stack buffer into a growing result. The result
 * is refused as soon as it would pass the size limit. After a successful inflateInit2, every exit
 * path calls inflateEnd, and each failure is logged and returns an empty array.
 */
#include "gz/gzipstreamwrapper.h"

#include <QDebug>

#include <zlib.h>

namespace {

// Shorter input is refused before zlib is involved.
constexpr int MIN_INPUT_SIZE = 5;
// A 32 KB window (15) plus 32: zlib finds a gzip or a zlib header by itself.
constexpr int WINDOW_BITS_AUTO = 15 + 32;
constexpr int OUTPUT_STEP = 1024;

} // namespace

QByteArray GzipStreamWrapper::gzuncompress(const QByteArray &data)
{
    return gzuncompress(data, MAX_OUTPUT_SIZE);
}

QByteArray GzipStreamWrapper::gzuncompress(const QByteArray &data, int maxOutputSize, bool *tooLarge)
{
    // The caller's limit is clamped to 0..MAX_OUTPUT_SIZE; a negative limit becomes 0, so any
    // produced output is refused.
    const int limit = qBound(0, maxOutputSize, int(MAX_OUTPUT_SIZE));
    if (tooLarge)
        *tooLarge = false;
    if (data.size() < MIN_INPUT_SIZE) {
        qWarning().noquote() << "gzuncompress: Input data is truncated";
        return QByteArray();
    }

    z_stream stream {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    if (inflateInit2(&stream, WINDOW_BITS_AUTO) != Z_OK) {
        qWarning().noquote() << "gzuncompress: inflate initialisation failed";
        return QByteArray();
    }

    QByteArray result;
    char buffer[OUTPUT_STEP];
    int rc = Z_OK;
    // Each round gives zlib a fresh 1 KB of output room; the loop ends only at the stream's end
    // marker or on one of the failures below.
    while (rc != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = OUTPUT_STEP;
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
            qWarning().noquote() << "gzuncompress: Damaged input, zlib error" << rc
                                 << (stream.msg ? stream.msg : "");
            inflateEnd(&stream);
            return QByteArray();
        }
        const int produced = OUTPUT_STEP - int(stream.avail_out);
        // Compared as size > limit - produced so that nothing is added and the int cannot
        // overflow. With limit 1000, result 900 and produced 200, 900 > 800 refuses the result
        // before appending.
        if (result.size() > limit - produced) {
            qWarning().noquote() << "gzuncompress: Output larger than" << limit << "bytes refused";
            inflateEnd(&stream);
            if (tooLarge)
                *tooLarge = true;
            return QByteArray();
        }
        result.append(buffer, produced);
        // No progress with output room left: the input ran out before the
        // stream's end marker.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) {
            qWarning().noquote() << "gzuncompress: Input data ends before the end of the stream";
            inflateEnd(&stream);
            return QByteArray();
        }
    }
    inflateEnd(&stream);
    return result;
}

QByteArray GzipStreamWrapper::compress(const QByteArray &data)
{
    // compressBound gives the worst-case packed size, so one call always has room; compress then
    // sets size to the bytes written and the array is cut to that.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(int(size), Qt::Uninitialized);
    const int rc = ::compress(reinterpret_cast<Bytef *>(out.data()), &size,
                              reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()));
    if (rc != Z_OK) {
        qWarning().noquote() << "compress: zlib error" << rc;
        return QByteArray();
    }
    out.resize(int(size));
    return out;
}
