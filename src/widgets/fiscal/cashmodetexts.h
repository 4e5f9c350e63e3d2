#pragma once

#include "widgets/common/requisitesetsender.h"

#include <QString>

// The texts of the cash-mode page, as the cashier sees them (some typos are
// the system's own and stay).
namespace CashModeTexts {

// Titles.
inline const QString INFO_TITLE = QStringLiteral("Инфо");
inline const QString WARNING_TITLE = QStringLiteral("Внимание");
inline const QString ERROR_TITLE = QStringLiteral("Внмиание!");
inline const QString MODE3_ERROR_TITLE = QStringLiteral("Внмиание");

// Wait texts.
inline const QString WAIT_CASH_MODE = QStringLiteral("Перевод ККТ в кассовый режим(регистрации)");
inline const QString WAIT_REGISTRATION = QStringLiteral("Перевод ККТ в режим регистрации");
inline const QString WAIT_SHIFT_CLOSING = QStringLiteral("Перевод ККТ в режим закрытия смены");
inline const QString WAIT_MONEY = QStringLiteral("Запрос информации о наличных");
inline const QString WAIT_CYCLE_MONEY = QStringLiteral("Запрос информации о сумме за смену");
inline const QString WAIT_CHECK_REKVS = QStringLiteral("Отправка реквизитов");
inline const QString WAIT_POSITION_REKVS = QStringLiteral("Отправка реквизитов позиции");
inline const QString WAIT_CORRECTION_REKVS = QStringLiteral("Отправка реквизитов коррекции");
inline const QString WAIT_REKVS_ATTEMPT = QStringLiteral("Отправка реквизитов. Попытка %1");
// The commission position and its requisite, before a close or a payment.
inline const QString WAIT_COMMISSION = QStringLiteral("Регистрация комиссии");
// The reads that tell what the register did with an operation cut short.
inline const QString WAIT_SETTLE = QStringLiteral("Запрос состояния ККТ");
// A command of the page under way, once the register is in its mode; those
// after which the register prints say so.
inline const QString WAIT_SHIFT_OPENING = QStringLiteral("Открытие смены. ККТ печатает отчет");
inline const QString WAIT_SHIFT_CLOSING_REPORT = QStringLiteral("Закрытие смены. ККТ печатает отчет");
inline const QString WAIT_CHECK_OPENING = QStringLiteral("Открытие чека");
inline const QString WAIT_CHECK_CANCEL = QStringLiteral("Отмена чека");
inline const QString WAIT_CHECK_CLOSING = QStringLiteral("Закрытие чека. ККТ печатает чек");
inline const QString WAIT_POSITION = QStringLiteral("Регистрация позиции");
inline const QString WAIT_POSITION_CANCEL = QStringLiteral("Отмена позиции");
inline const QString WAIT_PAYMENT = QStringLiteral("Оплата чека. ККТ печатает чек");
inline const QString WAIT_CASH_IN_COUNT = QStringLiteral("Внесение. Запрос информации о наличных");
inline const QString WAIT_CASH_IN = QStringLiteral("Внесение. ККТ печатает документ");
inline const QString WAIT_CASH_OUT_COUNT = QStringLiteral("Выплата. Запрос информации о наличных");
inline const QString WAIT_CASH_OUT = QStringLiteral("Выплата. ККТ печатает документ");
inline const QString WAIT_LAST_CHECK = QStringLiteral("Печать последнего чека");
inline const QString WAIT_CORRECTION = QStringLiteral("Создание чека коррекции");
inline const QString WAIT_CORRECTION_CLOSING = QStringLiteral("Создание чека коррекции. ККТ печатает чек");

// The shift comment.
inline const QString SHIFT_COMMENT_TITLE = QStringLiteral("Открытие смены");
inline const QString SHIFT_COMMENT_LABEL = QStringLiteral("Введите комментарий для отчета об открытии смены");
// The comment as a refusal names it.
inline const QString SHIFT_COMMENT_FIELD = QStringLiteral("Комментарий к открытию смены");

// Refusals before any request.
inline const QString REKVS_BEFORE_POSITION =
    QStringLiteral("Перед регистрацией первой позиции необходимо выполнить отправку реквизитов чека");
inline const QString BAD_PAYMENT_SUM = QStringLiteral("Введите корректную сумму оплаты");
inline const QString NO_CORRECTION_REASON = QStringLiteral("Введите основание для коррекции");
inline const QString NO_CORRECTION_DOC_NUMBER =
    QStringLiteral("Введите номер документа основания для коррекции");
inline const QString BAD_CORRECTION_SUM = QStringLiteral("Введите корректную сумму коррекции");
inline const QString MODE3_ERROR = QStringLiteral("Ошибка перевода ККТ в режимя снятия Z отчета");
inline const QString REKV_SET_RUNNING = QStringLiteral("Идет отправка реквизитов. Дождитесь ее окончания");
inline const QString BAD_INN = QStringLiteral("Поле \"%1\" содержит неверный ИНН");
inline const QString SUPPLIER_INN_FIELD = QStringLiteral("ИНН поставщика");
inline const QString OPERATOR_INN_FIELD = QStringLiteral("ИНН оператора перевода");
// A close or a payment while it cannot be told what the open check holds of
// the commission (a step cut short that the register's report does not settle).
inline const QString COMMISSION_UNDETERMINED = QStringLiteral(
    "Не удалось установить, зарегистрирована ли комиссия в открытом чеке. Проверьте чек на ККТ и "
    "отмените его кнопкой \"Отмена чека\", затем зарегистрируйте позиции заново");

// The check's close and payment refused: a step of it that could not be
// told, a position left without its requisites, a correction check left open.
inline const QString POSITION_UNKNOWN = QStringLiteral(
    "Не удалось установить, зарегистрирована ли позиция \"%1\" в открытом чеке. Проверьте чек на ККТ и "
    "отмените его кнопкой \"Отмена чека\", затем зарегистрируйте позиции заново");
inline const QString POSITION_CANCEL_UNKNOWN = QStringLiteral(
    "Не удалось установить, отменена ли позиция \"%1\" в открытом чеке. Проверьте чек на ККТ и "
    "отмените его кнопкой \"Отмена чека\", затем зарегистрируйте позиции заново");
inline const QString PAYMENT_UNKNOWN = QStringLiteral(
    "Не удалось установить, зарегистрирована ли оплата в открытом чеке. Проверьте чек на ККТ и "
    "отмените его кнопкой \"Отмена чека\", затем зарегистрируйте позиции заново");
inline const QString CHECK_UNKNOWN = QStringLiteral(
    "Не удалось установить, что стало с открытым чеком. Проверьте чек на ККТ и отмените его кнопкой "
    "\"Отмена чека\", затем зарегистрируйте позиции заново");
inline const QString LINE_WITHOUT_REKVS = QStringLiteral(
    "Реквизиты позиции \"%1\" не переданы в ККТ. Отмените чек кнопкой \"Отмена чека\" и зарегистрируйте "
    "позиции заново");
inline const QString CORRECTION_LEFT_OPEN = QStringLiteral(
    "Чек коррекции открыт на ККТ и не закрыт. Отмените его кнопкой \"Отмена чека\" и создайте чек коррекции "
    "заново");

// What the register did with an operation whose result went missing, as
// the reads after it find it ("%1 выполнено ККТ: <what the register shows>").
inline const QString SETTLED_SHIFT_OPENED = QStringLiteral("Открытие смены выполнено ККТ: %1");
inline const QString SETTLED_SHIFT_NOT_OPENED = QStringLiteral("Открытие смены не выполнено ККТ: %1");
inline const QString SETTLED_SHIFT_CLOSED = QStringLiteral("Закрытие смены № %1 выполнено ККТ: %2");
inline const QString SETTLED_SHIFT_NOT_CLOSED = QStringLiteral("Закрытие смены № %1 не выполнено ККТ: %2");
// The shift as the register shows it now.
inline const QString SHIFT_NOW_OPEN = QStringLiteral("смена № %1 открыта");
inline const QString SHIFT_NOW_CLOSED = QStringLiteral("смена № %1 закрыта");
inline const QString SETTLED_CHECK_OPENED = QStringLiteral("Открытие чека выполнено ККТ: чек открыт");
inline const QString SETTLED_CHECK_NOT_OPENED = QStringLiteral("Открытие чека не выполнено ККТ: чек не открыт");
inline const QString SETTLED_CHECK_CANCELLED = QStringLiteral("Отмена чека выполнена ККТ: чек не открыт");
inline const QString SETTLED_CHECK_NOT_CANCELLED =
    QStringLiteral("Отмена чека не выполнена ККТ: чек открыт, сумма чека %1");
inline const QString SETTLED_CHECK_CLOSED = QStringLiteral("Закрытие чека выполнено ККТ: закрыт чек № %1");
inline const QString SETTLED_CHECK_NOT_CLOSED =
    QStringLiteral("Закрытие чека не выполнено ККТ: чек открыт, сумма чека %1");
inline const QString SETTLED_POSITION = QStringLiteral("Регистрация позиции \"%1\" выполнена ККТ: сумма чека %2");
inline const QString SETTLED_NO_POSITION =
    QStringLiteral("Регистрация позиции \"%1\" не выполнена ККТ: сумма чека %2");
inline const QString SETTLED_POSITION_CANCEL = QStringLiteral("Отмена позиции \"%1\" выполнена ККТ: сумма чека %2");
inline const QString SETTLED_NO_POSITION_CANCEL =
    QStringLiteral("Отмена позиции \"%1\" не выполнена ККТ: сумма чека %2");
inline const QString SETTLED_CASH_IN = QStringLiteral("Внесение выполнено ККТ: в кассе %1");
inline const QString SETTLED_NO_CASH_IN = QStringLiteral("Внесение не выполнено ККТ: в кассе %1");
inline const QString SETTLED_CASH_OUT = QStringLiteral("Выплата выполнена ККТ: в кассе %1");
inline const QString SETTLED_NO_CASH_OUT = QStringLiteral("Выплата не выполнена ККТ: в кассе %1");
inline const QString SETTLED_CORRECTION = QStringLiteral("Создание чека коррекции выполнено ККТ: закрыт чек № %1");
inline const QString SETTLED_NO_CORRECTION =
    QStringLiteral("Создание чека коррекции не выполнено ККТ: чек не открыт");
// Not told: what to check before the operation is repeated.
inline const QString SETTLE_CASH_IN_UNKNOWN = QStringLiteral(
    "Не удалось установить, выполнено ли внесение: в кассе %1. Проверьте последний документ ККТ, прежде чем "
    "повторять внесение");
inline const QString SETTLE_CASH_OUT_UNKNOWN = QStringLiteral(
    "Не удалось установить, выполнена ли выплата: в кассе %1. Проверьте последний документ ККТ, прежде чем "
    "повторять выплату");
inline const QString SETTLE_CHECK_GONE = QStringLiteral(
    "Не удалось установить, выполнена ли прерванная операция: чек на ККТ не открыт. Проверьте последний "
    "документ ККТ");
inline const QString SETTLE_UNREAD = QStringLiteral(
    "ККТ не сообщила, выполнена ли прерванная операция. Проверьте состояние ККТ и последний документ, прежде "
    "чем повторять ее");
// After a printer code ("%1" the device's word) for a command that makes a
// document: the reads tell whether it was made. A check made is printed
// again by "Печать последнего чека"; a report or a slip is not repeated.
inline const QString PRINTER_FAULT_CHECK_MADE = QStringLiteral(
    "%1. %2. Чек сформирован, не напечатана только его копия: устраните неисправность принтера и нажмите "
    "кнопку 'Печать последнего чека'");
inline const QString PRINTER_FAULT_MADE = QStringLiteral(
    "%1. %2. Документ сформирован, не напечатан только его оттиск: устраните неисправность принтера. "
    "Повторять операцию не нужно");
inline const QString PRINTER_FAULT_NOT_MADE = QStringLiteral(
    "%1. %2. Документ не сформирован: устраните неисправность принтера (заправьте бумагу) и нажмите кнопку «%3» "
    "снова");
inline const QString PRINTER_FAULT_UNKNOWN = QStringLiteral("%1. %2");
// A printer code for a command that makes no document ("%2": its button).
inline const QString PRINTER_FAULT_RETRY = QStringLiteral(
    "%1. Устраните неисправность принтера (заправьте бумагу) и нажмите кнопку «%2» снова");
// The last check asked for while a check is open: no way that cancels it.
inline const QString LAST_CHECK_WHILE_CHECK_OPEN = QStringLiteral(
    "Чек открыт – печать последнего чека невозможна. Закройте открытый чек кнопкой «Закрыть чек»");
// A requisite the register refused ("%1" its tag, "%2" the line, "%3" the
// device's word), and the way on.
inline const QString LINE_REKV_REFUSED = QStringLiteral(
    "ККТ не приняла реквизит %1 позиции \"%2\": %3. Отмените чек кнопкой \"Отмена чека\" и зарегистрируйте "
    "позиции заново");
inline const QString COMMISSION_REKV_REFUSED = QStringLiteral(
    "ККТ не приняла реквизит %1 позиции \"%2\": %3. Реквизит будет отправлен снова перед следующей "
    "позицией или закрытием чека; если ККТ не примет его и тогда, отмените чек кнопкой \"Отмена чека\" и зарегистрируйте позиции заново");
inline const QString CORRECTION_REKV_REFUSED = QStringLiteral(
    "ККТ не приняла реквизит %1 чека коррекции: %2. Отмените чек кнопкой \"Отмена чека\" и создайте чек "
    "коррекции заново");

// Outcomes.
inline const QString LAST_CHECK_PRINTED = QStringLiteral("Последний чек был успешно напечатан");
inline const QString SHIFT_OPENED = QStringLiteral("Смена успешно открыта");
inline const QString SHIFT_CLOSED = QStringLiteral("Смена успешно закрыта");
inline const QString CHECK_OPENED = QStringLiteral("Чек успешно открыт");
inline const QString CHECK_CLOSED = QStringLiteral("Чек успешно закрыт");
inline const QString CORRECTION_DONE = QStringLiteral("Создание чека коррекции выполнено");
inline const QString CHECK_CANCELLED = QStringLiteral("Чек успешно отменен(аннулирован)");
inline const QString POSITION_CANCELLED = QStringLiteral("Отмена позиции выполнена");
inline const QString PAYMENT_DONE = QStringLiteral("Оплата зарегистрирована");
inline const QString CASH_OUT_DONE = QStringLiteral("Выплата выполнена");
inline const QString CASH_IN_DONE = QStringLiteral("Внесение выполнено");
inline const QString POSITION_REGISTERED = QStringLiteral("Позиция зарегистрирована");
inline const QString REKVS_SENT = QStringLiteral("Реквизиты успешно отправлены");

// Errors.
inline const QString CHECK_OPEN_ERROR_PREFIX = QStringLiteral("Ошибка открытия чека. ");
inline const QString WRONG_TAX_SYSTEM = QStringLiteral("Для чека выбрана некорректная система налогообложения");
inline const QString REKVS_NOT_SENT = QStringLiteral("Не удалось отправить реквизиты. ");
inline const QString CANCEL_OPEN_CHECK =
    QStringLiteral("Операция невозможна при открытом чеке. Выполнить отмену текущего чека сейчас?");
inline const QString POSITION_REKVS_QUESTION = QStringLiteral(
    "При отправке реквизитов %1 позиции возникла ошибка. Повторить отправку реквизитов?");
inline const QString CORRECTION_REKVS_QUESTION = QStringLiteral(
    "При отправке реквизитов %1 коррекции возникла ошибка. Повторить отправку реквизитов?");
inline const QString REKVS_WARNING = QStringLiteral("При отправке реквизитов %1 возникла ошибка");
inline const QString REKVS_CUT_BY_CLEAR =
    RequisiteSetSender::abandonedText(RequisiteSetSender::AbandonReason::BufferCleared);
inline const QString REKVS_CUT_BY_LINK = RequisiteSetSender::abandonedText(RequisiteSetSender::AbandonReason::LinkLost);

// Positions.
inline const QString COMMISSION_POSITION = QStringLiteral("Комиссия");
inline const QString CORRECTION_POSITION = QStringLiteral("Чек коррекции");
inline const QString PAYMENT_PLACEHOLDER = QStringLiteral("Оплата %1");
inline const QString FALLBACK_POSITION_NAME = QStringLiteral("Олата");

// Agent data.
inline const QString NOT_SET = QStringLiteral("не задано");
inline const QString TRANSFER_OPERATOR = QStringLiteral("Оператор перевода[%1, телефон: %2, адрес: %3, ИНН: %4]");
inline const QString AGENT_OPERATION = QStringLiteral(", операция: %1");
inline const QString PAYMENT_AGENT = QStringLiteral("Платежный агент[телефон:%1%2]");
inline const QString RECEIVER_PHONE = QStringLiteral("Телефон оператора по приему платежей: %1");
// Short names of the agent-kind bits 0 to 6.
inline const char *const AGENT_KIND_NAMES[] = {
    "Банк пл агент", "Банк пл суб", "пл агент", "пл субагент", "повер", "комис", "агент",
};

} // namespace CashModeTexts
