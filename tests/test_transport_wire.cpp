// The production library's end of the socket against a server scripted by the
// test: every way an open or a request can go wrong ends as a failure with its
// errno, never a hang, and never lets one request's bytes reach another.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>

#include "kynvarlex.h"
#include "support/transport_support.h"

namespace {

using kyntest::TempDir;
using kyntest::WordAt;
using kyntest::Words;

constexpr uint32_t kSendQuery = 0x830020C4u;
constexpr char kTimeoutVariable[] = "KYNVARLEX_TIMEOUT_MS";

// Reads whole frames from a connected socket, as the server does.
bool ReadFrame(int socket, uint32_t& type, std::vector<uint8_t>& body) {
    uint8_t header[KYN_FRAME_HEADER_SIZE];
    if (recv(socket, header, sizeof header, MSG_WAITALL) != sizeof header) return false;
    std::memcpy(&type, header, 4);
    uint32_t length = 0;
    std::memcpy(&length, header + 4, 4);
    body.assign(length, 0);
    return length == 0 ||
           recv(socket, body.data(), length, MSG_WAITALL) == static_cast<ssize_t>(length);
}

void SendBytes(int socket, const std::vector<uint8_t>& bytes) {
    send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::vector<uint8_t> Welcome(uint32_t status, uint32_t version = KYN_WIRE_VERSION) {
    return Words({KYN_FRAME_WELCOME, KYN_WELCOME_BODY_SIZE, KYN_WIRE_MAGIC, version, status,
                  KYN_CLOCK_REAL});
}

std::vector<uint8_t> Reply(uint32_t code, uint32_t success, const std::vector<uint8_t>& output,
                           uint32_t claimed_length) {
    return Words({KYN_FRAME_REPLY, KYN_REPLY_FIXED_SIZE + claimed_length, code, success, 0},
                 output);
}

std::vector<uint8_t> Reply(uint32_t code, const std::vector<uint8_t>& output) {
    return Reply(code, 1, output, static_cast<uint32_t>(output.size()));
}

// A server played by the test: it listens on one device's socket and runs the
// script on each connection it accepts, in a thread of its own.
class ScriptedServer {
public:
    using Script = std::function<void(int socket)>;

    ScriptedServer(const std::string& dir, const std::string& name, Script script)
        : script_(std::move(script)) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = dir + "/" + name;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << path;
        listen(listener_, 8);
        thread_ = std::thread([this] {
            // Alarms are meant for the test's own thread.
            sigset_t alarm;
            sigemptyset(&alarm);
            sigaddset(&alarm, SIGALRM);
            pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
            for (;;) {
                const int connection = accept(listener_, nullptr, nullptr);
                if (connection < 0) return;
                script_(connection);
                close(connection);
            }
        });
    }
    ~ScriptedServer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }

private:
    Script script_;
    int listener_ = -1;
    std::thread thread_;
};

// Answers the hello, then hands each request frame to on_request.
ScriptedServer::Script Greeting(const std::function<void(int, uint32_t code)>& on_request) {
    return [on_request](int socket) {
        uint32_t type = 0;
        std::vector<uint8_t> body;
        if (!ReadFrame(socket, type, body) || type != KYN_FRAME_HELLO) return;
        SendBytes(socket, Welcome(KYN_WELCOME_ACCEPTED));
        while (ReadFrame(socket, type, body)) on_request(socket, WordAt(body, 0));
    };
}

class Wire : public ::testing::Test {
protected:
    Wire() { setenv(KYN_RUNTIME_DIR_VARIABLE, dir_.Path().c_str(), 1); }
    ~Wire() override { unsetenv(KYN_RUNTIME_DIR_VARIABLE); }

    // Opens "card" and reads the 80-byte driver version area through it:
    // returns the request's success value, the area and errno after it.
    static int32_t ReadVersion(KynHandle handle, std::vector<uint8_t>& area, int& error) {
        area.assign(80, 0xAB);
        errno = 0;
        const int32_t result = GetKynDriverVersion(handle, reinterpret_cast<char*>(area.data()));
        error = errno;
        return result;
    }

    TempDir dir_;
};

TEST_F(Wire, WithNoServerTheOpenFailsAtOnceWithTheConnectsError) {
    errno = 0;
    EXPECT_EQ(GetKynHandle("Kyn0"), nullptr);
    EXPECT_EQ(errno, ENOENT);

    // A socket nobody listens on, as a crashed server leaves behind.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dir_.Path() + "/Kyn0").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    errno = 0;
    EXPECT_EQ(GetKynHandle("Kyn0"), nullptr);
    EXPECT_EQ(errno, ECONNREFUSED);
    close(stale);
}

TEST_F(Wire, NamesThatAreNoPlainFileNameAreRefused) {
    for (const char* name :
         {"a/b", "..", ".hidden", "Kyn 0", "", ":observe", "Kyn0:observer", "\\\\.\\Kyn0"}) {
        errno = 0;
        EXPECT_EQ(GetKynHandle(name), nullptr) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
    // A name the library takes but whose socket path is too long for an address.
    const std::string deep = dir_.Path() + "/" + std::string(100, 'd');
    mkdir(deep.c_str(), 0700);
    setenv(KYN_RUNTIME_DIR_VARIABLE, deep.c_str(), 1);
    errno = 0;
    EXPECT_EQ(GetKynHandle(std::string(59, 'n').c_str()), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST_F(Wire, ANameOfFiftyNineCharactersReachesTheSocketOfThatName) {
    const std::string name = "K" + std::string(57, 'n') + "0";
    ASSERT_EQ(name.size(), 59u);
    // A short directory: an address holds 107 characters of path.
    char dir[] = "/tmp/kyn-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv(KYN_RUNTIME_DIR_VARIABLE, dir, 1);
    {
        ScriptedServer server(dir, name, Greeting([](int, uint32_t) {}));
        KynHandle handle = GetKynHandle(name.c_str());
        ASSERT_NE(handle, nullptr);
        EXPECT_NE(CloseKynHandle(handle), 0);
    }
    unlink((std::string(dir) + "/" + name).c_str());
    rmdir(dir);
    EXPECT_EQ(CloseKynHandle(nullptr), 0);
}

TEST_F(Wire, ARefusedHelloNamesItsReason) {
    struct Case {
        std::vector<uint8_t> welcome;
        int error;
    };
    const Case cases[] = {
        {Welcome(KYN_WELCOME_BUSY), EBUSY},
        {Welcome(KYN_WELCOME_BAD_VERSION, KYN_WIRE_VERSION + 1), EPROTONOSUPPORT},
        {Welcome(KYN_WELCOME_ACCEPTED, KYN_WIRE_VERSION + 1), EPROTONOSUPPORT},
        {Welcome(KYN_WELCOME_BAD_ROLE), EINVAL},
        {Welcome(77), EPROTO},
        {Words({KYN_FRAME_REPLY, KYN_WELCOME_BODY_SIZE, KYN_WIRE_MAGIC, KYN_WIRE_VERSION, 0, 0}),
         EPROTO},
        {Words({KYN_FRAME_WELCOME, KYN_WELCOME_BODY_SIZE, 0x12345678u, KYN_WIRE_VERSION, 0, 0}),
         EPROTO},
        {Words({KYN_FRAME_WELCOME, 4}), ECONNRESET},  // a short answer, then the end
    };
    for (const Case& c : cases) {
        ScriptedServer server(dir_.Path(), "Kyn0", [&](int socket) {
            uint32_t type = 0;
            std::vector<uint8_t> body;
            ReadFrame(socket, type, body);
            SendBytes(socket, c.welcome);
        });
        errno = 0;
        EXPECT_EQ(GetKynHandle("Kyn0"), nullptr);
        EXPECT_EQ(errno, c.error);
        unlink((dir_.Path() + "/Kyn0").c_str());
    }
}

TEST_F(Wire, TheHelloAsksForTheRoleTheNameGives) {
    std::vector<uint32_t> roles;  // read once the server's thread has ended
    auto server = std::make_unique<ScriptedServer>(dir_.Path(), "Kyn0", [&](int socket) {
        uint32_t type = 0;
        std::vector<uint8_t> body;
        if (!ReadFrame(socket, type, body)) return;
        roles.push_back(WordAt(body, 2));
        EXPECT_EQ(WordAt(body, 0), KYN_WIRE_MAGIC);
        EXPECT_EQ(WordAt(body, 1), KYN_WIRE_VERSION);
        SendBytes(socket, Welcome(KYN_WELCOME_ACCEPTED));
    });
    for (const char* name : {"Kyn0", "Kyn0:observe"}) {
        KynHandle handle = GetKynHandle(name);
        ASSERT_NE(handle, nullptr) << name;
        EXPECT_NE(CloseKynHandle(handle), 0);
    }
    server.reset();
    EXPECT_EQ(roles, (std::vector<uint32_t>{KYN_ROLE_OWNER, KYN_ROLE_OBSERVER}));
}

// Each broken answer fails its request with errno, leaves the caller's area
// as it was, and kills the connection: the next request fails at once rather
// than read what is left of this one.
TEST_F(Wire, ABrokenReplyFailsItsRequestAndEveryLaterOne) {
    struct Case {
        const char* what;
        std::function<void(int, uint32_t)> answer;
        int error;
    };
    const std::vector<uint8_t> version(80, 'v');
    const Case cases[] = {
        {"the server vanishes", [](int socket, uint32_t) { shutdown(socket, SHUT_RDWR); },
         ECONNRESET},
        {"a short reply, then the end",
         [&](int socket, uint32_t code) {
             auto bytes =
                 Reply(code, 1, std::vector<uint8_t>(version.begin(), version.begin() + 10), 80);
             SendBytes(socket, bytes);
             shutdown(socket, SHUT_RDWR);
         },
         ECONNRESET},
        {"more output than declared",
         [](int socket, uint32_t code) {
             SendBytes(socket, Reply(code, std::vector<uint8_t>(81)));
         },
         EPROTO},
        {"the reply of another request",
         [&](int socket, uint32_t) { SendBytes(socket, Reply(kSendQuery, version)); }, EPROTO},
        {"a frame that is no reply",
         [](int socket, uint32_t) { SendBytes(socket, Welcome(KYN_WELCOME_ACCEPTED)); }, EPROTO},
    };
    for (const Case& c : cases) {
        ScriptedServer server(dir_.Path(), "Kyn0", Greeting(c.answer));
        KynHandle handle = GetKynHandle("Kyn0");
        ASSERT_NE(handle, nullptr) << c.what;
        std::vector<uint8_t> area;
        int error = 0;
        EXPECT_EQ(ReadVersion(handle, area, error), 0) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(area, std::vector<uint8_t>(80, 0xAB)) << c.what;
        EXPECT_EQ(ReadVersion(handle, area, error), 0) << c.what << ", the next request";
        EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << c.what << ": " << error;
        CloseKynHandle(handle);
        unlink((dir_.Path() + "/Kyn0").c_str());
    }
}

TEST_F(Wire, TheCardsFailureComesBackWithItsError) {
    ScriptedServer server(dir_.Path(), "Kyn0", Greeting([](int socket, uint32_t code) {
                              auto bytes = Words({KYN_FRAME_REPLY, KYN_REPLY_FIXED_SIZE, code, 0,
                                                  static_cast<uint32_t>(EPERM)});
                              SendBytes(socket, bytes);
                          }));
    KynHandle handle = GetKynHandle("Kyn0");
    ASSERT_NE(handle, nullptr);
    std::vector<uint8_t> area;
    int error = 0;
    EXPECT_EQ(ReadVersion(handle, area, error), 0);
    EXPECT_EQ(error, EPERM);
    // A refusal by the card leaves the connection as it was.
    EXPECT_EQ(ReadVersion(handle, area, error), 0);
    EXPECT_EQ(error, EPERM);
    CloseKynHandle(handle);
}

namespace {

std::atomic<int> alarms{0};
void CountAlarm(int /*signal_number*/) { ++alarms; }

// Installs a SIGALRM handler that counts, with the given flags, for as long as
// it lives; the timer is stopped and the old handler put back at the end.
class AlarmScope {
public:
    explicit AlarmScope(int flags) {
        alarms = 0;
        struct sigaction action {};
        action.sa_handler = CountAlarm;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous_);
    }
    ~AlarmScope() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
    }
    AlarmScope(const AlarmScope&) = delete;
    AlarmScope& operator=(const AlarmScope&) = delete;
    // One alarm after us microseconds, then every interval_us (0: once).
    static void Arm(long us, long interval_us = 0) {
        itimerval timer{};
        timer.it_value.tv_usec = us;
        timer.it_interval.tv_usec = interval_us;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }

private:
    struct sigaction previous_ {};
};

// Waits (polling) until the test's thread has taken n alarms.
void AwaitAlarms(int n) {
    while (alarms.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// A signal that arrives while a request waits for its reply does not end it,
// with or without SA_RESTART: the request resumes and takes its own reply.
// The server answers only once the signal has been taken.
TEST_F(Wire, ASignalDuringARequestIsResumedAndTheRequestSucceeds) {
    for (const int flags : {SA_RESTART, 0}) {
        AlarmScope scope(flags);
        std::atomic<int> requests{0};
        ScriptedServer server(dir_.Path(), "Kyn0", Greeting([&](int socket, uint32_t code) {
                                  ++requests;
                                  AwaitAlarms(1);
                                  SendBytes(socket, Reply(code, std::vector<uint8_t>(80, 'L')));
                              }));
        KynHandle handle = GetKynHandle("Kyn0");
        ASSERT_NE(handle, nullptr);
        AlarmScope::Arm(20000);
        std::vector<uint8_t> area;
        int error = 0;
        EXPECT_NE(ReadVersion(handle, area, error), 0) << "flags " << flags << ", errno " << error;
        EXPECT_EQ(area, std::vector<uint8_t>(80, 'L'));
        EXPECT_EQ(alarms.load(), 1);
        // The connection is whole: the next request gets its own reply.
        alarms = 1;
        EXPECT_NE(ReadVersion(handle, area, error), 0);
        EXPECT_EQ(requests.load(), 2);
        CloseKynHandle(handle);
        unlink((dir_.Path() + "/Kyn0").c_str());
    }
}

// A server that never answers fails the request after the time limit,
// KYNVARLEX_TIMEOUT_MS here, and no sooner; signals meanwhile change nothing.
TEST_F(Wire, AServerThatNeverAnswersTimesTheRequestOutAtItsLimit) {
    ScriptedServer server(dir_.Path(), "Kyn0", Greeting([](int socket, uint32_t) {
                              uint8_t byte = 0;
                              recv(socket, &byte, 1, 0);  // until the client gives up
                          }));
    kyntest::EnvScope limit(kTimeoutVariable, "300");
    KynHandle handle = GetKynHandle("Kyn0");
    ASSERT_NE(handle, nullptr);
    AlarmScope scope(SA_RESTART);
    AlarmScope::Arm(1000, 1000);
    std::vector<uint8_t> area;
    int error = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadVersion(handle, area, error), 0);
    const int64_t took = kyntest::MsSince(start);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 2000);
    EXPECT_GT(alarms.load(), 10) << "the timer was meant to interrupt the wait";
    CloseKynHandle(handle);
}

// An open is bounded by its time limit whatever the server does: a server
// that accepts and never says welcome, and one so stuck that its backlog is
// full and the connect itself has to wait.
TEST_F(Wire, AnOpenOfAStuckServerFailsWithinItsLimit) {
    kyntest::EnvScope limit(kTimeoutVariable, "300");
    {
        ScriptedServer silent(dir_.Path(), "Kyn0", [](int socket) {
            uint8_t bytes[64];
            while (recv(socket, bytes, sizeof bytes, 0) > 0) {}  // until the client gives up
        });
        const auto start = std::chrono::steady_clock::now();
        errno = 0;
        EXPECT_EQ(GetKynHandle("Kyn0"), nullptr);
        EXPECT_EQ(errno, ETIMEDOUT);
        EXPECT_LT(kyntest::MsSince(start), 2000);
    }
    unlink((dir_.Path() + "/Kyn0").c_str());

    // A listener that never accepts, its backlog filled by connects of our own.
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dir_.Path() + "/Kyn0").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> fillers;
    for (;;) {
        const int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers.push_back(filler);
        if (connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            break;
        ASSERT_LT(fillers.size(), 1000u) << "the backlog never filled";
    }
    ASSERT_EQ(errno, EAGAIN);
    AlarmScope scope(SA_RESTART);
    AlarmScope::Arm(1000, 1000);
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(GetKynHandle("Kyn0"), nullptr);
    const int64_t took = kyntest::MsSince(start);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 2000);
    for (int filler : fillers) close(filler);
    close(listener);
}

TEST_F(Wire, ATimeLimitThatIsNoNumberOfMillisecondsFailsEveryOpen) {
    ScriptedServer server(dir_.Path(), "Kyn0", Greeting([](int, uint32_t) {}));
    for (const char* value :
         {"0", "-5", "abc", "12ms", " 300", "3600001", "99999999999999999999"}) {
        kyntest::EnvScope limit(kTimeoutVariable, value);
        errno = 0;
        EXPECT_EQ(GetKynHandle("Kyn0"), nullptr) << value;
        EXPECT_EQ(errno, EINVAL) << value;
    }
    for (const char* value : {"", "1", "250", "3600000"}) {
        kyntest::EnvScope limit(kTimeoutVariable, value);
        errno = 0;
        KynHandle handle = GetKynHandle("Kyn0");
        // A slow machine may not open within 1 ms; the limit was taken all the same.
        if (handle == nullptr && std::string(value) == "1") {
            EXPECT_EQ(errno, ETIMEDOUT);
            continue;
        }
        EXPECT_NE(handle, nullptr) << value;
        CloseKynHandle(handle);
    }
}

// Handles are checked tokens: one that was closed, closed twice or never
// issued fails with EBADF and sends nothing to anybody, even while its slot
// serves another card. The server of Kyn1 counts every frame it is sent.
TEST_F(Wire, StaleClosedTwiceAndForgedHandlesFailAndTouchNoOtherCard) {
    ScriptedServer first(dir_.Path(), "Kyn0", Greeting([](int socket, uint32_t code) {
                             SendBytes(socket, Reply(code, std::vector<uint8_t>(80, '0')));
                         }));
    std::atomic<int> frames{0};
    ScriptedServer second(dir_.Path(), "Kyn1", Greeting([&](int socket, uint32_t code) {
                              ++frames;
                              SendBytes(socket, Reply(code, std::vector<uint8_t>(80, '1')));
                          }));
    KynHandle stale = GetKynHandle("Kyn0");
    ASSERT_NE(stale, nullptr);
    EXPECT_NE(CloseKynHandle(stale), 0);
    // Opens and closes until a handle of Kyn1 has the stale handle's slot.
    const auto slot_of = [](KynHandle handle) {
        return reinterpret_cast<uintptr_t>(handle) & 0x3FFF;
    };
    KynHandle other = nullptr;
    for (int i = 0; i < 2100 && other == nullptr; ++i) {
        KynHandle opened = GetKynHandle("Kyn1");
        ASSERT_NE(opened, nullptr) << i;
        if (slot_of(opened) == slot_of(stale)) {
            other = opened;
        } else {
            CloseKynHandle(opened);
        }
    }
    ASSERT_NE(other, nullptr) << "the stale handle's slot never came round";
    ASSERT_NE(other, stale);
    const auto bits = reinterpret_cast<uintptr_t>(other);
    std::vector<KynHandle> bad = {stale};
    for (uintptr_t forgery :
         {bits | (uintptr_t{1} << (8 * sizeof(uintptr_t) - 1)), bits + (uintptr_t{1} << 14),
          bits ^ 0x1, bits + 1, uintptr_t{3}, uintptr_t{4}, uintptr_t{0x11}, ~uintptr_t{0}}) {
        // Handles are numbers the caller hands back; these were never issued.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        bad.push_back(reinterpret_cast<KynHandle>(forgery));
    }
    for (KynHandle handle : bad) {
        std::vector<uint8_t> area;
        int error = 0;
        EXPECT_EQ(ReadVersion(handle, area, error), 0) << handle;
        EXPECT_EQ(error, EBADF) << handle;
        EXPECT_EQ(area, std::vector<uint8_t>(80, 0xAB)) << handle;
        char reply[128] = "untouched";
        EXPECT_EQ(SendKynQueryCommand(handle, "WY", reply), KynNoReply) << handle;
        errno = 0;
        EXPECT_EQ(CloseKynHandle(handle), 0) << handle;
        EXPECT_EQ(errno, EBADF) << handle;
    }
    EXPECT_EQ(frames.load(), 0) << "a bad handle reached another card";
    std::vector<uint8_t> area;
    int error = 0;
    EXPECT_NE(ReadVersion(other, area, error), 0) << error;
    EXPECT_EQ(area, std::vector<uint8_t>(80, '1')) << "the other card's stream is whole";
    EXPECT_EQ(frames.load(), 1);
    EXPECT_NE(CloseKynHandle(other), 0);
    errno = 0;
    EXPECT_EQ(CloseKynHandle(other), 0) << "closed twice";
    EXPECT_EQ(errno, EBADF);
}

// Threads sharing one handle each get the reply to their own query: the
// server echoes every query text as its reply.
TEST_F(Wire, ThreadsSharingAHandleNeverGetEachOthersReplies) {
    ScriptedServer server(dir_.Path(), "Kyn0", [](int socket) {
        uint32_t type = 0;
        std::vector<uint8_t> body;
        if (!ReadFrame(socket, type, body)) return;
        SendBytes(socket, Welcome(KYN_WELCOME_ACCEPTED));
        while (ReadFrame(socket, type, body)) {
            std::vector<uint8_t> text(body.begin() + KYN_REQUEST_FIXED_SIZE, body.end());
            SendBytes(socket, Reply(WordAt(body, 0), text));
        }
    });
    KynHandle handle = GetKynHandle("Kyn0");
    ASSERT_NE(handle, nullptr);
    std::vector<std::thread> threads;
    threads.reserve(4);
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                std::string query = "Q";
                query += std::to_string(t);
                query += '-';
                query += std::to_string(i);
                query.append(static_cast<size_t>(t) * 30, 'x');
                char reply[128] = {};
                if (SendKynQueryCommand(handle, query.c_str(), reply) != KynSuccess ||
                    query != reply) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    CloseKynHandle(handle);
}

TEST_F(Wire, AServerOfAnotherUserIsNotTrusted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // The listening socket is made by a child that has become nobody; the
    // kernel records that user as the server's credentials.
    ASSERT_EQ(chown(dir_.Path().c_str(), 65534, 65534), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, (dir_.Path() + "/Kyn0").c_str(),
                     sizeof address.sun_path - 1);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 8) != 0) {
            _exit(3);
        }
        pause();
        _exit(0);
    }
    const std::string path = dir_.Path() + "/Kyn0";
    for (int i = 0; i < 2000 && access(path.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    errno = 0;
    EXPECT_EQ(GetKynHandle("Kyn0"), nullptr);
    EXPECT_EQ(errno, EACCES);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace
