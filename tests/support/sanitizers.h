// Whether the tests run under AddressSanitizer: an address-space limit starves it, since it
// reserves terabytes for its shadow, so the tests that set one leave it out there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
/// True in a build under AddressSanitizer.
constexpr bool UNDER_ASAN = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
/// True in a build under AddressSanitizer.
constexpr bool UNDER_ASAN = true;
#else
/// True in a build under AddressSanitizer.
constexpr bool UNDER_ASAN = false;
#endif
#else
/// True in a build under AddressSanitizer.
constexpr bool UNDER_ASAN = false;
#endif
