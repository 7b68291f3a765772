#pragma once
// The message table of the validators and the validated edit. The numbers are fixed: other
// tools and translations refer to them.

#include <QString>

// Reserved in the table; no component shows them.
constexpr int SValReserved0 = 20000;
constexpr int SValReserved1 = 20001;
// An invalid character was entered.
constexpr int SValInvalidChar = 20002;
// The value is not within the range; two integer placeholders, the minimum and the maximum.
constexpr int SValOutOfRange = 20003;
// An invalid value was entered; the general message.
constexpr int SValInvalidValue = 20004;

// The text of message ident; empty for a number without a text (the reserved ones included).
QString LoadValStr(int ident);
