#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <QVariant>

// A value the settings file holds in the toolkit's streamed form (a QVariant
// written by QDataStream: "@Variant(...)" at version Qt_4_0, "@DateTime(...)"
// at Qt_5_6),
// read back without trusting what its bytes claim. The toolkit's own reader
// believes every count it meets: a list that claims a billion items is made
// room for before one is read (std::bad_alloc, an abort), and a list nested
// a million deep recurses as deep. Here every count is held to what the
// bytes left can hold (an item takes at least its type or its length),
// nesting to a depth no stored setting needs, and only types whose reading
// is bounded by their bytes are read at all: numbers, texts, byte arrays,
// dates and times, the geometry values, and lists, maps and hashes of them.
// Anything else, or bytes that end early, is no value.
namespace StreamedValue {

// The deepest nesting of lists and maps read.
constexpr int MAX_DEPTH = 32;

// The value of the bytes streamed at that version; false, with *why set
// (for the log), when they hold none that can be read.
bool decode(const QByteArray &bytes, QDataStream::Version version, QVariant *value, QString *why);

} // namespace StreamedValue
