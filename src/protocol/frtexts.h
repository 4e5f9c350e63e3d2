#pragma once

#include <QString>

// Russian texts of the numbers the cash register reports. The texts are fixed
// literals of the device's documentation and are not translated.

// Message of a device error code; a code without a message gives
// "Код ошибки: %1" with the code in lower-case hexadecimal. 255
// (FrAnswer::NoValidAnswer, an error answer that was empty or carried no
// code) gives "Нет корректного ответа ККТ".
QString frErrorText(quint8 code);

// Name of a device mode (0 to 7); an empty text for any other value.
QString frModeName(quint8 mode);

// Text of a whole mode byte (mode in the low nibble, sub-mode in the high
// nibble); an empty text for a byte without one. A mode byte kept as a signed
// number is passed through quint8, so 0xF7 stays 0xF7.
QString frSubModeText(quint8 modeByte);
