#pragma once
// The security block of a print job: passwords and permissions as the printer's
// settings pages collect them. It crosses library boundaries, so its byte layout
// is fixed: packed, little-endian, 88 bytes.

#include <cstddef>
#include <cstdint>

namespace scrivex {

#pragma pack(push, 1)
struct SecuritySettings {
    int32_t userPasswordFlag;      // non-zero: userPassword is used
    char userPassword[36];         // ANSI, NUL-terminated, at most 32 characters used
    int32_t ownerPasswordFlag;     // non-zero: ownerPassword is used
    char ownerPassword[33];        // ANSI, NUL-terminated, at most 32 characters used; last byte unused
    uint8_t printing;              // 0 none, 1 low resolution, 2 full; other values count as none
    uint8_t changes;               // 0 none .. 4 any change except extracting pages
    uint8_t reserved;
    int32_t copyAllowed;           // copying of text, images and other content
    int32_t accessibilityAllowed;  // text access for screen readers
};
#pragma pack(pop)

static_assert(sizeof(SecuritySettings) == 88);
static_assert(offsetof(SecuritySettings, userPasswordFlag) == 0);
static_assert(offsetof(SecuritySettings, userPassword) == 4);
static_assert(offsetof(SecuritySettings, ownerPasswordFlag) == 40);
static_assert(offsetof(SecuritySettings, ownerPassword) == 44);
static_assert(offsetof(SecuritySettings, printing) == 77);
static_assert(offsetof(SecuritySettings, changes) == 78);
static_assert(offsetof(SecuritySettings, reserved) == 79);
static_assert(offsetof(SecuritySettings, copyAllowed) == 80);
static_assert(offsetof(SecuritySettings, accessibilityAllowed) == 84);

}  // namespace scrivex
