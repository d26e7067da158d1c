// The identification calls and the result texts.
#include <cstring>

#include "channel/arguments.h"
#include "channel/driver.h"
#include "channel/export.h"

namespace {

// The header spells the version out for its users; the build passes CMake's,
// the one the project states, and the two must agree.
static_assert(KYNVARLEX_VERSION_MAJOR == KYN_PROJECT_VERSION_MAJOR &&
                  KYNVARLEX_VERSION_MINOR == KYN_PROJECT_VERSION_MINOR &&
                  KYNVARLEX_VERSION_PATCH == KYN_PROJECT_VERSION_PATCH,
              "the version in kynvarlex.h differs from the one in CMakeLists.txt");

#define KYN_TEXT_OF(number) #number
#define KYN_TEXT(number) KYN_TEXT_OF(number)
// "Kynvarlex v1.2 Kynteleron, Inc.": the header's major and minor version.
constexpr char kIdentification[] = "Kynvarlex v" KYN_TEXT(KYNVARLEX_VERSION_MAJOR) "." KYN_TEXT(
    KYNVARLEX_VERSION_MINOR) " Kynteleron, Inc.";
#undef KYN_TEXT
#undef KYN_TEXT_OF
// Callers size their areas for 31 characters and the terminator.
static_assert(sizeof kIdentification == 32, "the identification text is 31 characters");

// Indexed by result code.
constexpr const char* kResultTexts[] = {
    "The call succeeded.",
    "The driver did not accept the whole command, or the card did not confirm it.",
    "The controller sent no reply.",
    "The axis argument does not name a valid axis or set of axes.",
    "The time-out ran out before the axes reported done.",
    "An argument is outside its allowed range.",
    "The I/O bit index is outside 0 to 15.",
};
constexpr const char* kUnknownResultText = "The result code is not one this library returns.";

}  // namespace

extern "C" {

// Its result is the request's success value, so a missing area is a failure.
KYN_EXPORT int32_t KYN_CALL GetKynDriverVersion(KynHandle handle, char* version) {
    if (!kyn::AllGiven(version)) return 0;
    return kyn::Request(handle, kyn::Ioctl::GetDriverVersion, nullptr, 0, version,
                        KYN_DRIVER_VERSION_SIZE)
               ? 1
               : 0;
}

// A negative size lies outside the interface; it writes nothing, like 0, and
// so does a missing area, whose address (null) is returned.
KYN_EXPORT char* KYN_CALL GetKynDllVersion(char* out, int32_t size) {
    if (size <= 0 || !kyn::AllGiven(out)) return out;
    const auto room = static_cast<size_t>(size);
    std::memset(out, 0, room);
    std::memcpy(out, kIdentification,
                room < sizeof kIdentification ? room : sizeof kIdentification);
    return out;
}

KYN_EXPORT const char* KYN_CALL KynResultText(int32_t code) {
    constexpr int32_t kCount = sizeof kResultTexts / sizeof kResultTexts[0];
    return code >= 0 && code < kCount ? kResultTexts[code] : kUnknownResultText;
}

}  // extern "C"
