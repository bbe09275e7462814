#pragma once
// Colour management of the PDF engine over LittleCMS 2.
//
// Profiles are named by their description (the "desc" tag) and looked up in the
// colour directories: SCRIVEX_ICC_DIRS (a ':'-separated list) when set, else
// /usr/share/color/icc, /usr/local/share/color/icc and the user's
// $XDG_DATA_HOME/icc (~/.local/share/icc). Directories are searched recursively in
// that order, files within a directory in name order; the first profile with a
// matching description wins.
//
// The display profile: Linux has no screen device context to ask, so it is the
// profile file named by SCRIVEX_DISPLAY_PROFILE, else the built-in sRGB profile
// (description "sRGB built-in").

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivex {

enum class IccSpace { Rgb, Cmyk };

// An open ICC profile with the bytes it was read from. Move-only.
class IccProfile {
public:
    IccProfile() = default;
    ~IccProfile();
    IccProfile(IccProfile&& other) noexcept;
    IccProfile& operator=(IccProfile&& other) noexcept;
    IccProfile(const IccProfile&) = delete;
    IccProfile& operator=(const IccProfile&) = delete;

    // Empty when the file cannot be read or is no ICC profile.
    static IccProfile FromFile(const std::filesystem::path& path);
    static IccProfile FromMemory(std::vector<uint8_t> bytes);
    static IccProfile BuiltInSrgb();

    explicit operator bool() const { return handle_ != nullptr; }
    void* handle() const { return handle_; }  // the cmsHPROFILE
    const std::filesystem::path& path() const { return path_; }

    // The "desc" tag as ASCII; empty when the tag is missing.
    std::string Description() const;
    // RGB or CMYK when the profile can describe a colour space of that kind:
    // header colour space 'RGB ' or 'CMYK' and not a device link, abstract or
    // named-colour profile.
    std::optional<IccSpace> Space() const;
    // The complete profile, as embedded in a document.
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    void* handle_ = nullptr;
    std::vector<uint8_t> bytes_;
    std::filesystem::path path_;
};

// The directories searched for installed profiles, in search order.
std::vector<std::filesystem::path> ColorProfileDirectories();

// First profile whose description equals `description` byte for byte (and, when
// given, of that space); empty when none.
IccProfile FindProfile(std::string_view description, std::optional<IccSpace> space = std::nullopt);
IccProfile FindProfile(std::string_view description, std::optional<IccSpace> space,
                       const std::vector<std::filesystem::path>& directories);

// Calls `visit` for every readable RGB or CMYK profile in search order; stops when
// `visit` returns false. Unreadable files are skipped.
template <typename Visit>
void ForEachProfile(const std::vector<std::filesystem::path>& directories, Visit&& visit);
std::vector<std::filesystem::path> ListProfileCandidates(const std::vector<std::filesystem::path>& directories);

// The display profile (see above); empty when SCRIVEX_DISPLAY_PROFILE names a file
// that is no readable RGB profile.
IccProfile OpenDisplayProfile();
std::optional<std::string> DisplayProfileDescription();

// The exports the printer interface driver uses to fill its profile lists.
//
// Copies the display profile's description into `buffer` (NUL-terminated,
// truncated to capacity - 1); 1 on success, 0 when there is no readable display
// profile.
int SetIccProfileDirExport(char* buffer, std::size_t capacity);

using ProfileListCallback = void (*)(uintptr_t context, const char* description);
// Offers every installed RGB profile except the display profile (by description)
// to `rgb` and every CMYK profile to `cmyk`; null callbacks are skipped. 0 when
// there is no readable display profile, else 1.
int AddColorProfileExport(ProfileListCallback rgb, ProfileListCallback cmyk, uintptr_t context);

// One per job: the colour mode, the profiles and transforms, and the profile the
// document embeds as its ICC colour space.
class ColorManager {
public:
    enum Mode : int { kDeviceRgb = 0, kDisplayProfile = 1, kRgbProfile = 2, kCmykProfile = 3 };

    ColorManager() = default;
    ~ColorManager();
    ColorManager(const ColorManager&) = delete;
    ColorManager& operator=(const ColorManager&) = delete;

    // Opens the profiles and builds the transforms for `mode`:
    //  1: colours unchanged, the display profile is embedded and its description
    //     becomes the RGB name;
    //  2: colours go from sRGB to the RGB profile named `rgbName`, which is
    //     embedded; intent 1 saturation, 2 relative colorimetric, 3 perceptual,
    //     anything else absolute colorimetric;
    //  3: colours go from the display profile to the CMYK profile named
    //     `cmykName`, which is embedded; intent 0 perceptual, 1 relative
    //     colorimetric, 2 saturation, 3 absolute colorimetric (other values
    //     perceptual).
    // Returns the mode in force. When a profile cannot be found or a transform
    // cannot be built the job falls back to device RGB (0), so that pages never
    // refer to a colour space the document cannot embed.
    int Setup(int mode, int intent, std::string_view rgbName, std::string_view cmykName);

    int mode() const { return mode_; }
    int intent() const { return intent_; }
    const std::string& rgbProfileName() const { return rgbName_; }
    const std::string& cmykProfileName() const { return cmykName_; }

    // Components of the document colour space: 3 in modes 1 and 2, 4 in mode 3, 0 in mode 0.
    int components() const;
    // The profile the document embeds (empty in mode 0).
    const std::vector<uint8_t>& EmbeddedProfile() const { return embedded_; }

    // One colour, 8 bits per component, through the mode's transform. Each component
    // is widened to 16 bits (0..255 onto 0..65535), translated, and narrowed with
    // rounding. Without a transform (mode 0 or 1) TranslateRGB returns its input and
    // TranslateToCMYK a plain complement conversion.
    std::array<uint8_t, 3> TranslateRGB(uint8_t r, uint8_t g, uint8_t b) const;
    std::array<uint8_t, 4> TranslateToCMYK(uint8_t r, uint8_t g, uint8_t b) const;

    // Mode 2: a whole image of 32-bit pixels, bytes (unused, red, green, blue), row
    // stride width * 4, into a new buffer of the same layout (unused bytes 0).
    std::vector<uint8_t> TranslateBitmap(const uint8_t* xrgb, std::size_t width, std::size_t height) const;
    // Mode 3: pixels of the same layout into 4 bytes each, cyan, magenta, yellow,
    // black, translated as TranslateToCMYK does.
    std::vector<uint8_t> TranslateBitmapToCMYK(const uint8_t* xrgb, std::size_t pixelCount) const;

private:
    bool Build(int mode, int intent);
    void Release();

    int mode_ = kDeviceRgb;
    int intent_ = 0;
    std::string rgbName_;
    std::string cmykName_;
    IccProfile display_;
    IccProfile target_;
    std::vector<uint8_t> embedded_;
    void* colourTransform_ = nullptr;  // 16-bit RGB -> RGB (mode 2) or CMYK (mode 3)
};

template <typename Visit>
void ForEachProfile(const std::vector<std::filesystem::path>& directories, Visit&& visit) {
    for (const auto& file : ListProfileCandidates(directories)) {
        IccProfile profile = IccProfile::FromFile(file);
        if (!profile || !profile.Space()) continue;
        if (!visit(profile)) return;
    }
}

}  // namespace scrivex
