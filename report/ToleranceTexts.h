// What the verdict and statistics items of a report page say: short lines
// that fit beside the parameter table, in UTF-8. Without a tolerance they
// say only a dash, never a verdict.
#pragma once

#include "analysis/PartCheck.h"

#include <string>
#include <vector>

namespace rugolens::report {

// "Verdict: FAIL", "5 measurements", then a line per item ("Ra 0.8: fail");
// "Verdict: MORE" is followed by "measure 3 more". `part` may be null.
std::vector<std::string> VerdictLines(const PartJudgement* part);

// Per parameter the tolerance names: "Ra (μm)  n 5", "mean 0.6000  s 0.1000",
// "min 0.4000  max 0.8000", "Cp -  Cpk 0.5000". `part` may be null.
std::vector<std::string> StatisticsLines(const PartJudgement* part);

}  // namespace rugolens::report
