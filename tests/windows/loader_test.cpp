// kynvarlex.dll as an application loads it at run time: LoadLibrary, then
// every export by name and by ordinal, and the calls that reach the real
// operating system without a card. The program does not link the library;
// the header is only read for the ordinal list and the functions' types.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kynvarlex.h"

namespace {

struct ExportName {
    int ordinal;
    const char* name;
    const char* function;  // the function it names: itself for a first name
};

#define KYN_LOADER_ONE(ordinal, name) {ordinal, #name, #name},
#define KYN_LOADER_TWO(ordinal, name, ordinal2, name2) \
    {ordinal, #name, #name}, {ordinal2, #name2, #name},
const ExportName kExports[] = {KYN_EXPORT_ORDINALS(KYN_LOADER_ONE, KYN_LOADER_TWO)};
#undef KYN_LOADER_ONE
#undef KYN_LOADER_TWO

// The export resolved by name, as the type the header declares.
template <typename Function>
Function* Resolve(HMODULE library, const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

const void* ByName(HMODULE library, const char* name) {
    return reinterpret_cast<const void*>(GetProcAddress(library, name));
}

const void* ByOrdinal(HMODULE library, int ordinal) {
    return reinterpret_cast<const void*>(
        GetProcAddress(library, MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
}

double MillisecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        library = LoadLibraryA("kynvarlex.dll");
        ASSERT_NE(library, nullptr) << "LoadLibrary failed with error " << GetLastError();
    }
    void TearDown() override {
        if (library != nullptr) FreeLibrary(library);
    }

    HMODULE library = nullptr;
};

TEST_F(Loader, EveryExportResolvesByNameAndByOrdinalToOneAddress) {
    for (const ExportName& entry : kExports) {
        SCOPED_TRACE(std::string(entry.name) + " @" + std::to_string(entry.ordinal));
        const void* by_name = ByName(library, entry.name);
        ASSERT_NE(by_name, nullptr);
        EXPECT_EQ(ByOrdinal(library, entry.ordinal), by_name);
        // A second name is the same function as its first name.
        EXPECT_EQ(by_name, ByName(library, entry.function));
    }
}

TEST_F(Loader, TheOrdinalsBetweenTheBlocksAndPastTheEndResolveToNothing) {
    std::set<int> assigned;
    int highest = 0;
    for (const ExportName& entry : kExports) {
        assigned.insert(entry.ordinal);
        highest = std::max(highest, entry.ordinal);
    }
    EXPECT_EQ(highest, 200);  // KynResultText closes the list
    for (int ordinal = 1; ordinal <= highest + 50; ++ordinal) {
        if (assigned.count(ordinal) != 0) continue;
        SCOPED_TRACE("ordinal " + std::to_string(ordinal));
        EXPECT_EQ(ByOrdinal(library, ordinal), nullptr);
    }
}

TEST_F(Loader, NamesAreExportedUndecoratedOnly) {
    // A compiler decorates the callee-cleans names of 32-bit x86 as
    // "_Name@<bytes>"; only the plain names belong in the table.
    for (const ExportName& entry : kExports) {
        SCOPED_TRACE(entry.name);
        for (int bytes = 0; bytes <= 32; bytes += 4) {
            const std::string decorated = std::string(entry.name) + "@" + std::to_string(bytes);
            EXPECT_EQ(ByName(library, decorated.c_str()), nullptr) << decorated;
            EXPECT_EQ(ByName(library, ("_" + decorated).c_str()), nullptr) << "_" << decorated;
        }
    }
}

TEST_F(Loader, ADeviceThatDoesNotExistGivesNoHandle) {
    auto* get_handle = Resolve<decltype(GetKynHandle)>(library, "GetKynHandle");
    ASSERT_NE(get_handle, nullptr);
    SetLastError(0);
    EXPECT_EQ(get_handle("KynvarlexNoSuchCard0"), nullptr);
    // The system was asked and said the device is not there.
    EXPECT_NE(GetLastError(), 0u);
    // The longest name the path holds, and one longer, which is never opened.
    EXPECT_EQ(get_handle(std::string(KYN_DEVICE_NAME_MAX, 'k').c_str()), nullptr);
    EXPECT_EQ(get_handle(std::string(KYN_DEVICE_NAME_MAX + 1, 'k').c_str()), nullptr);
}

TEST_F(Loader, AnExistingDeviceOpensAndClosesThroughTheSystem) {
    auto* get_handle = Resolve<decltype(GetKynHandle)>(library, "GetKynHandle");
    auto* close_handle = Resolve<decltype(CloseKynHandle)>(library, "CloseKynHandle");
    auto* send_text = Resolve<decltype(SendKynTextCommand)>(library, "SendKynTextCommand");
    ASSERT_NE(get_handle, nullptr);
    ASSERT_NE(close_handle, nullptr);
    ASSERT_NE(send_text, nullptr);
    // NUL is a device every system has; it is no card, so it refuses the
    // driver's requests and a text is reported as not taken.
    KynHandle handle = get_handle("NUL");
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(send_text(handle, "AXST"), KynCommandFailed);
    EXPECT_NE(close_handle(handle), 0);
    // A handle already closed is refused by the system, and the result says so.
    EXPECT_EQ(close_handle(handle), 0);
}

// A file reached through the device namespace ("\\.\C:\...") shows how the
// library opens its device: it must exist, it is opened for reading and for
// writing, and nobody else may open it meanwhile. It is no driver, so every
// request on it fails, and the library reports that without writing to it.
TEST_F(Loader, TheDeviceOpensOnlyIfItExistsForReadingAndWritingAndExclusively) {
    auto* get_handle = Resolve<decltype(GetKynHandle)>(library, "GetKynHandle");
    auto* close_handle = Resolve<decltype(CloseKynHandle)>(library, "CloseKynHandle");
    auto* send_text = Resolve<decltype(SendKynTextCommand)>(library, "SendKynTextCommand");
    auto* send_query = Resolve<decltype(SendKynQueryCommand)>(library, "SendKynQueryCommand");
    auto* driver_version = Resolve<decltype(GetKynDriverVersion)>(library, "GetKynDriverVersion");
    ASSERT_TRUE(get_handle && close_handle && send_text && send_query && driver_version);

    char directory[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, directory), 0u);
    const std::string name =
        std::string(directory) + "kyn_loader_" + std::to_string(GetCurrentProcessId()) + ".bin";
    if (name.size() > KYN_DEVICE_NAME_MAX)
        GTEST_SKIP() << "the temporary path is too long: " << name;
    DeleteFileA(name.c_str());

    EXPECT_EQ(get_handle(name.c_str()), nullptr);
    EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES) << "the open created it";

    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(file, "card", 4, &count, nullptr));
    CloseHandle(file);

    KynHandle handle = get_handle(name.c_str());
    ASSERT_NE(handle, nullptr);

    // Exclusive: neither a second open of the library nor any other open.
    SetLastError(0);
    EXPECT_EQ(get_handle(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    HANDLE other = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);

    // No driver behind it: the requests fail and the results say so.
    char reply[KYN_REPLY_SIZE];
    std::memset(reply, 'r', sizeof reply);
    EXPECT_EQ(send_text(handle, "AXST"), KynCommandFailed);
    EXPECT_EQ(send_query(handle, "WY", reply), KynNoReply);
    EXPECT_EQ(reply[0], '\0');
    char version[KYN_DRIVER_VERSION_SIZE];
    std::memset(version, 'v', sizeof version);
    EXPECT_EQ(driver_version(handle, version), 0);
    EXPECT_EQ(version[0], 'v');

    // Opened for reading and for writing, and synchronously: plain reads and
    // writes without an overlapped structure work on the handle.
    char data[8] = {};
    ASSERT_TRUE(ReadFile(handle, data, sizeof data, &count, nullptr)) << GetLastError();
    EXPECT_EQ(std::string(data, count), "card");
    EXPECT_TRUE(WriteFile(handle, "!", 1, &count, nullptr)) << GetLastError();

    EXPECT_NE(close_handle(handle), 0);
    // Closed, it is free again.
    handle = get_handle(name.c_str());
    EXPECT_NE(handle, nullptr);
    if (handle != nullptr) close_handle(handle);
    EXPECT_TRUE(DeleteFileA(name.c_str()));
}

TEST_F(Loader, GetKynDllVersionFillsTheCallersArea) {
    auto* dll_version = Resolve<decltype(GetKynDllVersion)>(library, "GetKynDllVersion");
    ASSERT_NE(dll_version, nullptr);
    const char kIdentification[] = "Kynvarlex v1.2 Kynteleron, Inc.";

    char area[40];
    std::memset(area, '#', sizeof area);
    EXPECT_EQ(dll_version(area, 32), area);
    EXPECT_EQ(std::memcmp(area, kIdentification, sizeof kIdentification), 0);
    EXPECT_EQ(area[32], '#');

    std::memset(area, '#', sizeof area);
    EXPECT_EQ(dll_version(area, 9), area);
    EXPECT_EQ(std::string(area, 9), "Kynvarlex");
    EXPECT_EQ(area[9], '#');

    std::memset(area, '#', sizeof area);
    EXPECT_EQ(dll_version(area, 0), area);
    EXPECT_EQ(area[0], '#');
}

TEST_F(Loader, KynWaitSleepsOnTheSystemClock) {
    auto* wait = Resolve<decltype(KynWait)>(library, "KynWait");
    ASSERT_NE(wait, nullptr);
    LARGE_INTEGER start;

    QueryPerformanceCounter(&start);
    EXPECT_EQ(wait(0), KynSuccess);
    EXPECT_LT(MillisecondsSince(start), 500.0);

    QueryPerformanceCounter(&start);
    EXPECT_EQ(wait(60), KynSuccess);
    // The system's timer may fire a tick early; a pause that did not happen
    // would take microseconds.
    EXPECT_GE(MillisecondsSince(start), 45.0);

    QueryPerformanceCounter(&start);
    EXPECT_EQ(wait(3600001), KynInvalidParameter);
    EXPECT_LT(MillisecondsSince(start), 500.0);
}

TEST_F(Loader, KynResultTextHasOneSentencePerCodeAndOneForUnknownCodes) {
    auto* result_text = Resolve<decltype(KynResultText)>(library, "KynResultText");
    ASSERT_NE(result_text, nullptr);
    std::set<std::string> sentences;
    for (int32_t code = KynSuccess; code <= KynInvalidBit; ++code) {
        const char* text = result_text(code);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 0u);
        sentences.insert(text);
    }
    EXPECT_EQ(sentences.size(), 7u);
    const std::string unknown = result_text(7);
    EXPECT_EQ(sentences.count(unknown), 0u);
    EXPECT_EQ(result_text(-1), unknown);
    EXPECT_EQ(result_text(INT32_MIN), unknown);
}

}  // namespace
