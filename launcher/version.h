// The launcher's version text and the digest of the one cartridge image it accepts.
#pragma once

// Plain macro too, so the resource script can share the version text.
#define TIDEWELL_VERSION_TEXT "0.3.1"

#ifndef RC_INVOKED
#ifndef TIDEWELL_CARTRIDGE_SHA1
#error "TIDEWELL_CARTRIDGE_SHA1 is not defined: the build must pass the cartridge digest (40 lowercase hex digits, as a string literal)"
#endif

inline constexpr char kVersion[] = TIDEWELL_VERSION_TEXT;
// 40 lowercase hexadecimal digits, fixed at configure time.
inline constexpr char kCartridgeSha1[] = TIDEWELL_CARTRIDGE_SHA1;
static_assert(sizeof kCartridgeSha1 == 41, "the cartridge digest must be 40 hexadecimal digits");
#endif
