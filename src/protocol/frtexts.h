#pragma once

#include <QString>

// Russian texts of the numbers the cash register reports. The texts are fixed
// literals of the device's documentation and are not translated.

// Message of a device error code; a code without a message gives
// "Код ошибки: %1" with the code in lower-case hexadecimal. 255
// (FrAnswer::NoValidAnswer, an error answer that was empty or carried no
// code) gives "Нет корректного ответа ККТ".
QString frErrorText(quint8 code);

// What a page names as the reason when a command's result never came:
// "нет ответа ККТ".
QString frNoAnswerText();

// Why the register did not take a task, by its reply to the add-task frame:
// "буфер заданий ККТ заполнен" (B1), "задание с этим номером уже есть в ККТ"
// (B2, another program on another link of the register has one under it),
// "ККТ не приняла запрос" (B4); any other status "ответ ККТ %1" with the
// status in lower-case hexadecimal.
QString frTaskRefusalText(quint8 status);

// Name of a device mode (0 to 7); an empty text for any other value.
QString frModeName(quint8 mode);

// Text of a whole mode byte (mode in the low nibble, sub-mode in the high
// nibble); an empty text for a byte without one. A mode byte kept as a signed
// number is passed through quint8, so 0xF7 stays 0xF7.
QString frSubModeText(quint8 modeByte);
