/*
 * Turns a part's judgement into the short text lines of the verdict and statistics report items. A
 * null part gives a single dash line instead of a verdict or figures.
 */
#include "report/ToleranceTexts.h"

#include <cctype>

namespace rugolens::report {

namespace {

std::string Upper(std::string text) {
    // The cast to unsigned char keeps bytes above 127, as in UTF-8 text, from reaching toupper as
    // negative values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::vector<std::string> VerdictLines(const PartJudgement* part) {
    if (!part) return {"Verdict: -"};
    const size_t n = part->Values.size();
    // Only the headline verdict is upper-cased; the per-item lines below use VerdictName as it is.
    std::vector<std::string> lines{"Verdict: " + Upper(VerdictName(part->Verdict.Result))};
    if (part->Verdict.Result == Verdict::More) lines.push_back("measure " + std::to_string(part->Verdict.More) + " more");
    lines.push_back(std::to_string(n) + " measurement" + (n == 1 ? "" : "s"));
    // Verdict.Items is indexed by tolerance item, so it must have at least as many entries as
    // Tolerance.Items.
    for (size_t i = 0; i < part->Tolerance.Items.size(); ++i)
        lines.push_back(part->Tolerance.Items[i].Text + ": " + VerdictName(part->Verdict.Items[i].Result));
    return lines;
}

std::vector<std::string> StatisticsLines(const PartJudgement* part) {
    if (!part) return {"Statistics: -"};
    std::vector<std::string> lines;
    for (const ParameterStatistics& s : part->Statistics) {
        // Gives four lines per parameter, with the unit in parentheses only when it is not empty.
        // A part with no statistics gives an empty list, unlike a null part.
        lines.push_back(s.Parameter + (s.Unit.empty() ? "" : " (" + s.Unit + ")") + "  n " + std::to_string(s.Summary.N));
        lines.push_back("mean " + FixedNumber(s.Summary.Mean) + "  s " + FixedNumber(s.Summary.S));
        lines.push_back("min " + FixedNumber(s.Summary.Min) + "  max " + FixedNumber(s.Summary.Max));
        lines.push_back("Cp " + FixedNumber(s.Capability.Cp) + "  Cpk " + FixedNumber(s.Capability.Cpk));
    }
    return lines;
}

}  // namespace rugolens::report
