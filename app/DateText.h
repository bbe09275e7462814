// The program's fixed date-time text: "yyyy-mm-dd hh:nn:ss", the date alone
// at exactly midnight. Dates are days since 1899-12-30 with the time of day
// as the fraction.
#pragma once

#include <string>

namespace rugolens::app {

std::string DateTimeText(double days);

}  // namespace rugolens::app
