// Tolerances as a drawing writes them, and whether a part meets them.
//
//   SPEC = ITEM { ";" ITEM }            "Ra 0.8", "U Rz max 6.3; L Ra 0.2"
//   ITEM = [ "U" | "L" ] PARAM [ "max" ] VALUE
//
// U is an upper limit (the default), L a lower one. PARAM is a parameter as
// the ISO set labels it (Ra, Rq, Rz, Rt, Rsm, ...); VALUE is in the unit that
// set shows for it (μm or μin for heights). "max" judges the item by the max
// rule; without it the 16 % rule applies.
//
// Pure functions: no I/O, no locale (the value always takes a decimal point).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rugolens {

enum class LimitSide { Upper, Lower };
enum class ToleranceRule { SixteenPercent, Max };

struct ToleranceItem {
    LimitSide Side = LimitSide::Upper;
    std::string Parameter;  // the label as the parameter set spells it
    ToleranceRule Rule = ToleranceRule::SixteenPercent;
    double Limit = 0.0;
    std::string Text;       // the item as written, trimmed

    // True when `value` is beyond the limit: greater than an upper one,
    // smaller than a lower one. A value that is not a number (NaN, infinite)
    // counts as beyond, so it can never help a part pass.
    bool Exceeds(double value) const;
};

struct ToleranceLimits {
    std::vector<ToleranceItem> Items;  // in the order written
};

enum class ToleranceError {
    None,
    Empty,             // nothing written at all, or an empty item between ";"
    UnknownParameter,  // PARAM is not a parameter of the set
    BadValue,          // VALUE missing or not a finite number
    Malformed,         // too many or too few words, a word out of place
    Duplicate,         // a second limit on the same side of one parameter
};

struct ToleranceParse {
    ToleranceLimits Limits;        // valid when Error is None
    ToleranceError Error = ToleranceError::None;
    int ItemNumber = 0;            // 1-based number of the item that cannot be read
    std::string ItemText;          // that item as written
    std::string Message;           // e.g. "item 2 \"Rx 3\": no parameter Rx"

    bool Ok() const { return Error == ToleranceError::None; }
};

// Reads a tolerance. `parameters` are the labels a PARAM may name; a PARAM is
// matched to them exactly, else ignoring case when that names only one (so
// "RSm" finds "Rsm"). Words are separated by blanks or tabs; "U", "L" and
// "max" are read in any case.
ToleranceParse ParseTolerance(std::string_view text, std::span<const std::string> parameters);

// The labels of the ISO parameter set, in its display order: what a
// tolerance may name.
std::vector<std::string> IsoParameterLabels();

enum class Verdict { Pass, Fail, More };

// "pass", "fail", "more".
const char* VerdictName(Verdict v);

struct ItemVerdict {
    Verdict Result = Verdict::More;
    // With More: how many further values the next step needs (1 .. 11);
    // 0 otherwise.
    int More = 0;
    // Values beyond the limit among those the rule looked at (the first 12
    // at most for the 16 % rule, all of them for the max rule).
    int Exceeding = 0;
};

// The verdict of one item over one part's values v1 .. vn, in the order
// measured.
//
// Max rule: fail as soon as any value exceeds; pass with at least one value
// and none exceeding; with none, one value is needed.
//
// 16 % rule: k = the values exceeding among the first min(n, 12). Fail when
// k >= 3. Pass when v1 < 0.7 x the limit of an upper limit above zero, or
// n >= 3 and none of the first 3 exceeds, or n >= 6 and at most 1 of the
// first 6 does, or n >= 12 and at most 2 of the first 12 do. Otherwise more:
// the next step is 1, 3, 6 or 12 values in all, and More is what is missing.
// The 70 % shortcut needs a limit above zero: below zero (a skewness, say)
// 0.7 x the limit lies beyond it and would pass a value that exceeds.
ItemVerdict JudgeItem(const ToleranceItem& item, std::span<const double> values);

struct PartVerdict {
    Verdict Result = Verdict::More;
    int More = 0;                     // the most any item needs, with More
    std::vector<ItemVerdict> Items;   // one per item of the tolerance
};

// Fail when any item fails, else more when any needs more (More = the
// largest number asked for), else pass. values[i] are the values of item i
// (so two items on one parameter get the same list).
PartVerdict JudgePart(const ToleranceLimits& tolerance, std::span<const std::vector<double>> values);

}  // namespace rugolens
