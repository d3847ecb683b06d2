// The fixed text forms of dates, times, timestamps, Booleans and numbers.
// They never follow the user's regional settings, except that numbers are
// read and written through the user's decimal separator with '.' standing
// in for it. Readers raise platform::EConvertError on bad input.
#pragma once

#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/number_text.h"

namespace storage {

// year-month-day, e.g. 2004-2-9.
platform::TDateTime StdTextToDate(std::string_view text);
// h:mm[:ss[.ms]] with an optional AM or PM anywhere in the text.
platform::TDateTime StdTextToTime(std::string_view text);
// A date, a time, or a date, one blank and a time.
platform::TDateTime StdTextToTimeStamp(std::string_view text);
// TRUE or FALSE in any case.
bool StdTextToBoolean(std::string_view text);
double StdTextToFloat(std::string_view text);
platform::TCurrency StdTextToCurrency(std::string_view text);

// 2004-07-09.
std::string DateToStdText(platform::TDateTime value);
// 13:05, 13:05:07 or 13:05:07.25 (seconds only when not 0, milliseconds
// only when seconds and milliseconds are both not 0), always 24-hour.
std::string TimeToStdText(platform::TDateTime value);
std::string TimeStampToStdText(platform::TDateTime value);
// "True" or "False".
std::string BooleanToText(bool value);
std::string FloatToStdText(double value);

// Validity tests of text: true when the text converts; they never raise.
bool IsWordText(std::string_view text);
bool IsIntegerText(std::string_view text);
bool IsSmallIntText(std::string_view text);
bool IsLargeIntText(std::string_view text);
bool IsBooleanText(std::string_view text);
bool IsFloatText(std::string_view text);
bool IsBcdText(std::string_view text);
bool IsDateText(std::string_view text);
bool IsTimeStampText(std::string_view text);
bool IsTimeText(std::string_view text);

}  // namespace storage
