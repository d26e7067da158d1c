// kynvarlex.dll's trace of real traffic under wine: with KYNVARLEX_TRACE
// naming a file before the first call, a failed open, a request on the null
// handle and a pause each leave their line, the failure with the system's
// error; set after the first call, the variable changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kynvarlex.h"

namespace {

std::string ReadAll(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WindowsTrace, RequestsAndPausesAreWrittenAsLines) {
    const char* path = "kyn-windows-trace.txt";
    std::remove(path);
    ASSERT_EQ(_putenv_s("KYNVARLEX_TRACE", path), 0);
    EXPECT_EQ(GetKynHandle("NoSuchKyn0"), nullptr) << "no card on this machine";
    char version[80] = "untouched";
    EXPECT_EQ(GetKynDriverVersion(nullptr, version), 0);
    EXPECT_EQ(KynWait(1), KynSuccess);
    ASSERT_EQ(_putenv_s("KYNVARLEX_TRACE", ""), 0);
    EXPECT_EQ(KynWait(2), KynSuccess);

    const std::string trace = ReadAll(path);
    EXPECT_NE(trace.find("] ? IOCTL_GET_DRIVER_VERSION -> \"\"  FAILED (error 6: "),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("] pause 1 ms\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("] pause 2 ms\n"), std::string::npos) << "the variable is read once:\n"
                                                               << trace;
    std::remove(path);
}

}  // namespace
