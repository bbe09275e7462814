// Roughness parameters and the sets that present them by standard.
//
// The tester evaluates 21 parameters and sends them in its own list
// (TKX160parameters). The same numbers are shown under the names and in the
// order of ISO, DIN, JIS and ANSI by copying them into four further sets
// (TComToKX150::PropagateStandards). Texts are UTF-8; "μ" becomes the GBK
// double-byte character only where text leaves the program.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace rugolens {

// Which concrete parameter class an object is; propagation between sets
// pairs entries by class, because names are overwritten on the way.
enum class ParameterKind {
    Ra, Rz, R3z, Ryi, Ryd, Rt, Rp, Rv, S, Sm, Sk, Rku, Rq, RzJIS, Ryy, Rpc, mr1, mr2, Rvk, Rpk,
    Rmax, Rk,
};

class Tparameter {
public:
    Tparameter(ParameterKind kind, std::string name, std::string label, std::string unit)
        : name(std::move(name)), label(std::move(label)), unit(std::move(unit)), kind_(kind) {}
    virtual ~Tparameter() = default;

    // The evaluation hook of a parameter. The PC does not evaluate the tester's
    // parameters itself, so every concrete class leaves it empty.
    virtual void Evaluate() = 0;

    ParameterKind Kind() const { return kind_; }

    std::string name;   // identifier; overwritten when values are propagated
    std::string label;  // printed beside the value; a set may replace it
    double value = 0.0;
    std::string unit;   // shown after the value

private:
    ParameterKind kind_;
};

#define RUGOLENS_PARAMETER(Class, Kind, Name, Label, Unit)                          \
    class Class final : public Tparameter {                                          \
    public:                                                                          \
        Class() : Tparameter(ParameterKind::Kind, Name, Label, Unit) {}              \
        void Evaluate() override {}                                                  \
    };

RUGOLENS_PARAMETER(TRa, Ra, "Ra", "Ra", "μm")
RUGOLENS_PARAMETER(TRz, Rz, "Rz", "Rz", "μm")
RUGOLENS_PARAMETER(TR3z, R3z, "R3z", "R3z", "μm")
RUGOLENS_PARAMETER(TRyi, Ryi, "RyJIS", "RyJIS", "μm")
RUGOLENS_PARAMETER(TRyd, Ryd, "Ryt", "", "μm")
RUGOLENS_PARAMETER(TRt, Rt, "Rt", "Rt", "μm")
RUGOLENS_PARAMETER(TRp, Rp, "Rp", "Rp", "μm")
RUGOLENS_PARAMETER(TRv, Rv, "Rv", "Rv", "μm")
RUGOLENS_PARAMETER(TS, S, "S", "RS", "mm")
RUGOLENS_PARAMETER(TSm, Sm, "Sm", "RSm", "mm")
RUGOLENS_PARAMETER(TSk, Sk, "Sk", "Rsk", "")
RUGOLENS_PARAMETER(TRku, Rku, "Rku", "Rku", "")
RUGOLENS_PARAMETER(TRq, Rq, "Rq", "Rq", "μm")
RUGOLENS_PARAMETER(TRzJIS, RzJIS, "RzJIS", "RzJIS", "μm")
RUGOLENS_PARAMETER(TRyy, Ryy, "R3y", "R3y", "μm")
RUGOLENS_PARAMETER(TRpc, Rpc, "Rpc", "Rpc", "pks/mm")
RUGOLENS_PARAMETER(Tmr1, mr1, "mr1", "mr1", "%")
RUGOLENS_PARAMETER(Tmr2, mr2, "mr2", "mr2", "%")
RUGOLENS_PARAMETER(TRvk, Rvk, "Rvk", "Rvk", "μm")
RUGOLENS_PARAMETER(TRpk, Rpk, "Rpk", "Rpk", "μm")
RUGOLENS_PARAMETER(TRmax, Rmax, "Rmax", "Rmax", "μm")
RUGOLENS_PARAMETER(TRk, Rk, "Rk", "Rk", "μm")

#undef RUGOLENS_PARAMETER

// A new parameter object of the given class.
std::unique_ptr<Tparameter> MakeParameter(ParameterKind kind);

class Tparameters {
public:
    static constexpr int kListSize = 21;

    virtual ~Tparameters() = default;
    Tparameters(const Tparameters&) = delete;
    Tparameters& operator=(const Tparameters&) = delete;

    int Count = 0;                                  // entries of List in use
    std::array<Tparameter*, kListSize> List{};      // the display list, in order

    // Appends the first c entries, p to a row, as "%-6s =%8.3f%-12s" each;
    // rows r = 0 .. c div p, each ending with "\r\n" (so a c that is a
    // multiple of p gives a last, empty row). The value uses the decimal
    // separator of the C library's current numeric locale.
    //
    // Field widths are measured as the tester software always measured them:
    // in bytes of the GBK text, so "μm" fills three of the twelve unit
    // columns. Printed in a CJK font, where "μ" is a double-width glyph, the
    // columns then line up; the GBK bytes of the result match those the
    // tester software wrote. p <= 0 appends nothing; c is limited to Count.
    void PrintParameters(int p, int c, std::string& text) const;

    // The first object of that class the set owns (the list or not), or null.
    Tparameter* Find(ParameterKind kind) const;
    // List[i], or null for an index outside 0 .. Count-1.
    Tparameter* At(int i) const;

protected:
    Tparameters() = default;
    // Creates an object of `kind`, owns it, and appends it to the display
    // list with `label` (the class's own label when null).
    Tparameter* AddListed(ParameterKind kind, const char* label = nullptr);
    // Creates an owned object that is not shown in the list.
    Tparameter* AddUnlisted(ParameterKind kind);

private:
    std::vector<std::unique_ptr<Tparameter>> owned_;
};

// The tester's own list; also owns Ryt, which it does not show.
class TKX160parameters final : public Tparameters {
public:
    TKX160parameters();
};

class TISOparameters final : public Tparameters {
public:
    TISOparameters();
};

class TDINparameters final : public Tparameters {
public:
    TDINparameters();
};

class TJISparameters final : public Tparameters {
public:
    TJISparameters();
};

class TANSIparameters final : public Tparameters {
public:
    TANSIparameters();
};

// Pads `text` with blanks on the right to `width` columns, a column being one
// byte of the text's GBK form (a double-byte character counts two).
std::string PadRightGbk(const std::string& text, int width);
// The number of bytes of the GBK form of a UTF-8 text.
int GbkWidth(const std::string& text);

}  // namespace rugolens
