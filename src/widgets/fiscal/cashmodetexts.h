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

// The shift comment.
inline const QString SHIFT_COMMENT_TITLE = QStringLiteral("Открытие смены");
inline const QString SHIFT_COMMENT_LABEL = QStringLiteral("Введите комментарий для отчета об открытии смены");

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
inline const QString PRINT_LAST_CHECK_HINT =
    QStringLiteral(" Для печати чека нажмите кнопку 'Печать последнего чека'");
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
