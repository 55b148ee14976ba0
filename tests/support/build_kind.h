// Whether the tests were built under a sanitizer (AddressSanitizer and UBSan, or
// ThreadSanitizer), where every memory access is checked and a whole run is many times
// slower. Tests that stress whole runs then check the same properties on fewer pictures:
// the sanitizers need the threads and the files to meet, not thousands of repetitions.
#pragma once

#ifdef KELVORA_TESTS_SANITIZED
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
