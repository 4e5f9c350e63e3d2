/*
 * Tells from a command's code what form its answer must take, so a caller can check that an answer
 * belongs to the command it sent. formOf maps codes to forms, fits checks the answer's opening
 * bytes and size against that form, and a refusal ("U" with a nonzero code) fits every command.
 * name labels the forms for the log.
 */
#include "protocol/franswerform.h"

#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"

namespace FrAnswerForm {

namespace {

// The mode byte is the last field a state answer must carry.
constexpr int StateModeByteIndex = 17;
// "U", 00 and two sums of seven bytes.
constexpr int ShiftTotalsSize = 16;
// The letter that opens a cash-in-drawer answer (Form::Money).
constexpr char LetterM = 'M';

bool opensWithSuccess(const QByteArray &answer)
{
    // Only "U" followed by code 0; an answer shorter than two bytes never counts.
    return answer.size() >= 2 && answer.at(0) == FrAnswer::LetterU && answer.at(1) == 0;
}

} // namespace

Form formOf(quint8 commandCode)
{
    switch (commandCode) {
    case FrCommandCode::GetState:
        return Form::State;
    case FrCommandCode::GetMoney:
        return Form::Money;
    case FrCommandCode::GetCycleMoney:
        return Form::ShiftTotals;
    case FrCommandCode::GetDeviceType:
        return Form::DeviceType;
    case FrCommandCode::ReadTableCell:
    case FrCommandCode::GetVersion:
    case FrCommandCode::GetTimezoneOffset:
    case FrCommandCode::ReadTag:
    case FrCommandCode::FnRead:
    case FrCommandCode::RegisterRead:
        return Form::Data;
    case FrCommandCode::ModeExit:
    case FrCommandCode::SetMode:
    case FrCommandCode::SaveTableCell:
    case FrCommandCode::SetDate:
    case FrCommandCode::SetTime:
    case FrCommandCode::SetTimezoneOffset:
    case FrCommandCode::SetRekv:
    case FrCommandCode::Activation:
    case FrCommandCode::CheckOpen:
    case FrCommandCode::CheckClose:
    case FrCommandCode::CheckCancel:
    case FrCommandCode::OpenCycle:
    case FrCommandCode::CloseCycle:
    case FrCommandCode::CommonGash:
    case FrCommandCode::RegistrationReport:
    case FrCommandCode::BuildRegReport:
    case FrCommandCode::ReportWithoutGash:
    case FrCommandCode::RegPosition:
    case FrCommandCode::RegPositionCancel:
    case FrCommandCode::CheckPayment:
    case FrCommandCode::Introduction:
    case FrCommandCode::Encashment:
    case FrCommandCode::FnCloseArchive:
    case FrCommandCode::FdByNumberReport:
    case FrCommandCode::FdByNumberTlvReport:
    case FrCommandCode::SetFactoryNumber:
    case FrCommandCode::PrintLastCheck:
        return Form::ResultCode;
    default:
        // Any code not listed is Form::Any, so fits accepts every answer to it.
        return Form::Any;
    }
}

bool isFailure(const QByteArray &answer)
{
    // "U" 00 is success, so isFailure and opensWithSuccess never hold for the same answer.
    return answer.size() >= 2 && answer.at(0) == FrAnswer::LetterU && answer.at(1) != 0;
}

bool isStateAnswer(const QByteArray &answer)
{
    // Size above 17 means byte 17, the mode byte, is present: 18 bytes at least.
    return answer.size() > StateModeByteIndex && answer.at(0) == FrAnswer::LetterD;
}

bool fits(const QByteArray &command, const QByteArray &answer)
{
    // An empty command has no code to judge, and a refusal fits before any form is looked at.
    if (command.isEmpty() || isFailure(answer))
        return true;
    switch (formOf(quint8(command.at(0)))) {
    case Form::Any:
        return true;
    case Form::ResultCode:
        // "U" 00 or "U" 00 and one more byte; a four-byte "U" 00 answer is refused.
        return opensWithSuccess(answer) && answer.size() <= 3;
    case Form::Data:
        return opensWithSuccess(answer);
    case Form::ShiftTotals:
        // A shift-totals answer needs its full 16 bytes; a shorter success does not fit.
        return opensWithSuccess(answer) && answer.size() >= ShiftTotalsSize;
    // The letter tells the kind; a short answer of the kind is the page's
    // to judge.
    case Form::State:
        return !answer.isEmpty() && answer.at(0) == FrAnswer::LetterD;
    case Form::Money:
        return !answer.isEmpty() && answer.at(0) == LetterM;
    case Form::DeviceType:
        // Its first byte is a code, never one of the letters that open the
        // other answers.
        return !answer.isEmpty() && answer.at(0) != FrAnswer::LetterU && answer.at(0) != FrAnswer::LetterD
               && answer.at(0) != LetterM;
    }
    // Reached only for a Form value outside the enumerators.
    return true;
}

const char *name(Form form)
{
    switch (form) {
    case Form::Any: return "ANY";
    case Form::ResultCode: return "RESULT_CODE";
    case Form::Data: return "DATA";
    case Form::ShiftTotals: return "SHIFT_TOTALS";
    case Form::State: return "STATE";
    case Form::Money: return "MONEY";
    case Form::DeviceType: return "DEVICE_TYPE";
    }
    // Reached only for a Form value outside the enumerators.
    return "?";
}

} // namespace FrAnswerForm
