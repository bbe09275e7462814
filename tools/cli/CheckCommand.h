// rugolens-cli check: whether one part's measurements meet a tolerance.
//
//   rugolens-cli check --tolerance T [--json] FILE.SRT...
//
// The files are the part's measurements in the order measured. Exit 0 pass,
// 8 fail, 9 more values needed, 2 a tolerance that cannot be read, 6 a file
// that cannot be read (then there is no verdict: a verdict over the other
// files would judge a different series).
#pragma once

#include <string>
#include <vector>

namespace rugolens::cli {

inline constexpr int kCheckFail = 8;
inline constexpr int kCheckMore = 9;

int RunCheckCommand(const std::string& tolerance, bool json, const std::vector<std::string>& files);

}  // namespace rugolens::cli
