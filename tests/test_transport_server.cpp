// kynvarlex-card as a program: its runtime directory and socket checks, the
// credentials of each connection, exclusive open and observers, bad frames,
// clients and servers that die, many connections, and a clean stop. Each test
// starts its own server in a private runtime directory.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <cerrno>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include "kynvarlex.h"
#include "support/transport_support.h"

namespace {

using kyntest::CardServer;
using kyntest::Hello;
using kyntest::RawClient;
using kyntest::RequestFrame;
using kyntest::RuntimeDirScope;
using kyntest::TempDir;
using kyntest::WordAt;
using kyntest::Words;

// Request codes spelled out for frames the tests build by hand, past the library. The table of bad
// frames relies on two limits that go with them: 80 output bytes for kReadPositions and 4 input
// bytes for kClearDoneFlags.
constexpr uint32_t kSendCommand = 0x830020C0u;
constexpr uint32_t kReadPositions = 0x83002198u;
constexpr uint32_t kGetDoneFlags = 0x830022C4u;
constexpr uint32_t kClearDoneFlags = 0x830022D4u;

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// A runtime directory and a server on it with the given cards.
class ServedCards : public ::testing::Test {
protected:
    // Appends a --card pair for each name behind the given arguments. The new CardServer is
    // constructed before the assignment destroys the old one, so a test that serves twice must
    // have ended its first server; otherwise the new one finds the socket in use and refuses to
    // start.
    void Serve(const std::vector<std::string>& cards, std::vector<std::string> arguments = {}) {
        for (const auto& card : cards) {
            arguments.push_back("--card");
            arguments.push_back(card);
        }
        server_ = std::make_unique<CardServer>(run_, arguments);
        ASSERT_TRUE(server_->WaitReady()) << server_->Log();
    }
    std::string Socket(const std::string& device) const { return run_ + "/" + device; }

    // The order of these members matters: run_ is built from dir_, and scope_ from run_. Members
    // are destroyed in reverse, so the server goes first, while its runtime directory still
    // exists.
    TempDir dir_;
    std::string run_ = dir_.Path() + "/run";
    RuntimeDirScope scope_{run_};
    std::unique_ptr<CardServer> server_;
};

TEST_F(ServedCards, TheDirectoryIsPrivateAndTheSocketsGoAwayOnStop) {
    Serve({"Kyn0", "Kyn1"});
    struct stat info {};
    ASSERT_EQ(lstat(run_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    ASSERT_EQ(lstat(Socket("Kyn0").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Opened before the stop, to show below what a program sees when the server ends under it: the
    // handle stays valid to use and close, but its requests fail.
    KynHandle handle = GetKynHandle("Kyn1");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(server_->StopWith(SIGTERM), 0);
    EXPECT_FALSE(Exists(Socket("Kyn0")));
    EXPECT_FALSE(Exists(Socket("Kyn1")));
    EXPECT_NE(server_->Log().find("stopping on SIGTERM"), std::string::npos);
    EXPECT_NE(server_->Log().find("stopped"), std::string::npos);
    EXPECT_EQ(SendKynTextCommand(handle, "AXST"), KynCommandFailed);
    CloseKynHandle(handle);
}

TEST_F(ServedCards, SigintStopsItToo) {
    Serve({"Kyn0"});
    EXPECT_EQ(server_->StopWith(SIGINT), 0);
    EXPECT_FALSE(Exists(Socket("Kyn0")));
    EXPECT_NE(server_->Log().find("stopping on SIGINT"), std::string::npos);
}

TEST_F(ServedCards, ASecondOpenIsRefusedUntilTheOwnerCloses) {
    Serve({"Kyn0"});
    KynHandle owner = GetKynHandle("Kyn0");
    ASSERT_NE(owner, nullptr);
    // Cleared so that EBUSY must come from this open and cannot be left over from an earlier call.
    errno = 0;
    EXPECT_EQ(GetKynHandle("Kyn0"), nullptr);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(server_->WaitForLog("refused: the card is held by another program"));
    EXPECT_NE(CloseKynHandle(owner), 0);
    // Waits for the server's own word that the owner is gone, so the next open does not depend on
    // how soon the server notices the close.
    ASSERT_TRUE(server_->WaitForLog("the card is free"));
    KynHandle next = GetKynHandle("Kyn0");
    EXPECT_NE(next, nullptr);
    CloseKynHandle(next);
}

TEST_F(ServedCards, OfClientsRacingForOneCardExactlyOneWins) {
    Serve({"Kyn0"});
    constexpr int kRacers = 16;
    std::vector<KynHandle> handles(kRacers, nullptr);
    std::vector<int> errors(kRacers, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> racers;
    racers.reserve(kRacers);
    for (int i = 0; i < kRacers; ++i) {
        // i is captured by value because the loop goes on changing it. Each thread writes only its
        // own slots, so the vectors need no lock. errno belongs to the thread, so it has to be
        // saved here, right after the open.
        racers.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            handles[i] = GetKynHandle("Kyn0");
            errors[i] = errno;
        });
    }
    go = true;
    for (auto& racer : racers) racer.join();
    int winners = 0;
    // The winner's handle is closed only now, with all the racers joined. Closed earlier, it would
    // free the card for a slower racer, and two opens could succeed without any fault in the
    // server.
    for (int i = 0; i < kRacers; ++i) {
        if (handles[i] != nullptr) {
            ++winners;
            CloseKynHandle(handles[i]);
        } else {
            EXPECT_EQ(errors[i], EBUSY);
        }
    }
    EXPECT_EQ(winners, 1);
}

TEST_F(ServedCards, AnObserverReadsWhileTheOwnerMovesButMaySendNothing) {
    Serve({"Kyn0"});
    KynHandle owner = GetKynHandle("Kyn0");
    ASSERT_NE(owner, nullptr);
    KynHandle observer = GetKynHandle("Kyn0:observe");
    ASSERT_NE(observer, nullptr);
    KynHandle second_observer = GetKynHandle("Kyn0:observe");
    ASSERT_NE(second_observer, nullptr) << "observers do not hold the card";

    // The watcher reads through the observer for as long as the owner sends, so the two
    // connections are busy at the same time. Failures are counted in the thread and checked after
    // the join.
    std::atomic<bool> moving{true};
    std::atomic<int> failed_reads{0};
    std::thread watcher([&] {
        while (moving) {
            int32_t positions[10];
            uint32_t done = 0;
            if (GetMotorPositions(observer, positions) != KynSuccess ||
                GetAllKynDoneFlags(observer, &done) != KynSuccess) {
                ++failed_reads;
            }
        }
    });
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(MoveKynAxisAbs(owner, KYN_AXIS_X, 100 * i), KynSuccess);
        EXPECT_EQ(ClrKynDoneFlags(owner, KYN_AXIS_X), KynSuccess);
    }
    moving = false;
    watcher.join();
    EXPECT_EQ(failed_reads.load(), 0);

    // Texts, queries, clears and writes are refused to an observer, and the
    // connection goes on.
    char reply[128] = {};
    EXPECT_EQ(SendKynTextCommand(observer, "AXST"), KynCommandFailed);
    EXPECT_EQ(errno, EPERM);
    // A refused query is reported as KynNoReply, where a refused text or block gives
    // KynCommandFailed.
    EXPECT_EQ(SendKynQueryCommand(observer, "WY", reply), KynNoReply);
    int32_t accepted = 0;
    EXPECT_EQ(KYN_BigBufferSendBlock(observer, "AXST", 4, &accepted), KynCommandFailed);
    EXPECT_TRUE(server_->WaitForLog("refused IOCTL_SEND_QUERY to an observer"));
    // A read that succeeds after the four refusals shows that they cost the observer only those
    // requests, not its connection.
    int32_t positions[10];
    EXPECT_EQ(GetMotorPositions(observer, positions), KynSuccess);
    CloseKynHandle(second_observer);
    CloseKynHandle(observer);
    CloseKynHandle(owner);
}

TEST_F(ServedCards, AClientKilledWhileItHoldsTheCardFreesIt) {
    Serve({"Kyn0"});
    // The child reports through this pipe once its open has returned. Without that byte the parent
    // could kill it before it holds the card, and the test would prove nothing.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        KynHandle handle = GetKynHandle("Kyn0");
        const char opened = handle != nullptr ? 'y' : 'n';
        if (write(ready[1], &opened, 1) != 1) _exit(1);
        // Holds the card until SIGKILL comes. The child never gets to close its handle, so the
        // server learns of its end only from the kernel closing the socket.
        pause();
        _exit(0);
    }
    char opened = 0;
    ASSERT_EQ(read(ready[0], &opened, 1), 1);
    ASSERT_EQ(opened, 'y');
    // The child is still alive here, so the card must still be refused; the same open succeeds
    // once the server has logged the release.
    EXPECT_EQ(GetKynHandle("Kyn0"), nullptr);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(server_->WaitForLog("the card is free")) << server_->Log();
    KynHandle handle = GetKynHandle("Kyn0");
    EXPECT_NE(handle, nullptr);
    CloseKynHandle(handle);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(ServedCards, SeventyConnectionsAtOnceAcrossCards) {
    Serve({"Kyn0", "Kyn1"});
    std::vector<KynHandle> handles;
    handles.push_back(GetKynHandle("Kyn0"));
    handles.push_back(GetKynHandle("Kyn1"));
    // Odd i observe Kyn0 and even i Kyn1, 34 each. With the two owners that makes 70 connections,
    // 35 to a card.
    for (int i = 0; i < 68; ++i)
        handles.push_back(GetKynHandle(i % 2 != 0 ? "Kyn0:observe" : "Kyn1:observe"));
    for (KynHandle handle : handles) ASSERT_NE(handle, nullptr);
    EXPECT_EQ(SendKynTextCommand(handles[0], "AXMA5"), KynSuccess);
    EXPECT_EQ(SendKynTextCommand(handles[1], "AYMA6"), KynSuccess);
    int served = 0;
    // All the handles stay open until each has had an answer; closing them one by one in this loop
    // would no longer test seventy at once.
    for (KynHandle handle : handles) {
        char version[80] = {};
        if (GetKynDriverVersion(handle, version) != 0 && version[0] != '\0') ++served;
    }
    EXPECT_EQ(served, 70);
    for (KynHandle handle : handles) EXPECT_NE(CloseKynHandle(handle), 0);
}

// The server killed while a Wait form polls: every request after it fails at
// once, so the call ends with its budget, and a restarted server replaces the
// stale socket and opens again.
TEST_F(ServedCards, AServerKilledDuringAWaitEndsTheWaitAndARestartServesAgain) {
    Serve({"Kyn0"});
    KynHandle handle = GetKynHandle("Kyn0");
    ASSERT_NE(handle, nullptr);
    KynHandle observer = GetKynHandle("Kyn0:observe");
    ASSERT_NE(observer, nullptr);
    // The server dies once the move is under way, while the wait polls.
    std::thread killer([&] {
        int32_t positions[10] = {};
        // Spins until X has left 0, which proves that the move has begun, or until a read fails,
        // so that the thread ends in either case and the join below returns.
        while (GetMotorPositions(observer, positions) == KynSuccess && positions[0] == 0) {}
        server_->StopWith(SIGKILL);
    });
    // The target is far out of reach in 1500 ms. The polls fail once the server is dead, yet the
    // call must report its spent budget as KynTimeout and not the failed requests.
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 2000000000, 1500), KynTimeout);
    killer.join();
    CloseKynHandle(observer);
    EXPECT_TRUE(Exists(Socket("Kyn0"))) << "a killed server leaves its socket";
    char version[80] = {};
    EXPECT_EQ(GetKynDriverVersion(handle, version), 0);
    CloseKynHandle(handle);

    errno = 0;
    EXPECT_EQ(GetKynHandle("Kyn0"), nullptr);
    // The socket file is there but nobody listens on it, which the kernel reports as ECONNREFUSED.
    // That is the mark of a stale socket, and the next start replaces it.
    EXPECT_EQ(errno, ECONNREFUSED);
    Serve({"Kyn0"});
    KynHandle again = GetKynHandle("Kyn0");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(SendKynTextCommand(again, "AXST"), KynSuccess);
    CloseKynHandle(again);
}

TEST_F(ServedCards, ALiveServersSocketIsNotTakenOver) {
    Serve({"Kyn0"});
    CardServer second(run_, {"--card", "Kyn0"});
    // Status 1 means that the start was refused because of what the server found, here a live
    // socket; bad arguments end it with 2 and a replay that went wrong with 3.
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Log().find("is served by another running server"), std::string::npos)
        << second.Log();
    KynHandle handle = GetKynHandle("Kyn0");
    EXPECT_NE(handle, nullptr) << "the first server still serves";
    CloseKynHandle(handle);
}

// A server so stuck that its backlog is full still counts as live: the check
// gives up waiting for room within its time and refuses the start.
TEST_F(ServedCards, AStuckServersSocketIsNotTakenOverEither) {
    // The test itself plays the stuck server: it binds the socket the real one would use, listens,
    // and never accepts. The directory is made by hand with mode 0700, the mode the server
    // demands, so that the socket is the only thing in its way.
    ASSERT_EQ(mkdir(run_.c_str(), 0700), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than the array is copied, and the address was zeroed, so the path
    // stays terminated.
    std::strncpy(address.sun_path, Socket("Kyn0").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    // Connections that fill the backlog. They are non-blocking, so the first one that finds no
    // room fails at once instead of hanging the test, and that failure ends the loop. They stay
    // open to keep the backlog full while the second server makes its check; the bound of 1000
    // keeps the loop finite.
    std::vector<int> fillers;
    while (fillers.size() < 1000) {
        fillers.push_back(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (connect(fillers.back(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0) {
            break;
        }
    }
    CardServer second(run_, {"--card", "Kyn0"});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Log().find("is served by another running server"), std::string::npos)
        << second.Log();
    // The refused server must not have removed the socket of the stuck one.
    EXPECT_TRUE(Exists(Socket("Kyn0")));
    for (int filler : fillers) close(filler);
    close(listener);
}

// ---- refusals at start ----------------------------------------------------

struct StartCase {
    // One bad state of the runtime directory and the words the server must log about it. prepare
    // gets the path of a directory that does not exist yet and creates whatever is wrong there.
    // needs_root marks a state that only root can set up.
    const char* what;
    std::function<void(const std::string& run)> prepare;  // makes the bad state
    const char* message;
    bool needs_root;
};

class RefusedStart : public ::testing::TestWithParam<StartCase> {};

// Prepares the bad state, then starts a server on it. It must end with status 1, name the reason
// and never log that it is ready.
TEST_P(RefusedStart, TheServerSaysWhatIsWrongAndDoesNotStart) {
    const StartCase& c = GetParam();
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "needs root";
    TempDir dir;
    const std::string run = dir.Path() + "/run";
    c.prepare(run);
    CardServer server(run, {"--card", "Kyn0"});
    EXPECT_EQ(server.Wait(), 1) << server.Log();
    EXPECT_NE(server.Log().find(c.message), std::string::npos) << server.Log();
    EXPECT_EQ(server.Log().find("ready"), std::string::npos);
}

// Each entry gets one thing wrong and the rest right, so the expected message can have only one
// cause. The 0755 entry needs a umask that leaves those bits alone, such as 022, because mkdir
// applies the umask to its mode.
const StartCase kStartCases[] = {
    {"an open mode", [](const std::string& run) { mkdir(run.c_str(), 0755); }, "has mode 0755",
     false},
    {"another owner",
     [](const std::string& run) {
         // The mode is right, so only the owner is wrong. Giving a directory away takes root,
         // hence the true at the end of the entry.
         mkdir(run.c_str(), 0700);
         EXPECT_EQ(chown(run.c_str(), 65534, 65534), 0);
     },
     "belongs to uid 65534", true},
    {"a symbolic link",
     [](const std::string& run) {
         // The link leads to a directory that would itself be accepted, so the refusal can only be
         // about the link.
         mkdir((run + "-real").c_str(), 0700);
         EXPECT_EQ(symlink((run + "-real").c_str(), run.c_str()), 0);
     },
     "is a symbolic link; refusing to follow it", false},
    {"a file", [](const std::string& run) { close(open(run.c_str(), O_CREAT | O_WRONLY, 0600)); },
     "is not a directory", false},
    {"a symbolic link at the socket",
     [](const std::string& run) {
         mkdir(run.c_str(), 0700);
         EXPECT_EQ(symlink("/dev/null", (run + "/Kyn0").c_str()), 0);
     },
     "Kyn0 is a symbolic link; refusing to follow or replace it", false},
    {"a file at the socket",
     [](const std::string& run) {
         mkdir(run.c_str(), 0700);
         close(open((run + "/Kyn0").c_str(), O_CREAT | O_WRONLY, 0600));
     },
     "exists and is not a socket", false},
};

INSTANTIATE_TEST_SUITE_P(Directory, RefusedStart, ::testing::ValuesIn(kStartCases));

// In turn: an equals sign with no file behind it, a slash, a leading dot and a space. The card's
// name becomes the name of its socket in the runtime directory. Bad arguments end the server with
// 2, not 1.
TEST(ServerArguments, BadNamesAndAMissingFileNameAreRefused) {
    TempDir dir;
    for (const char* card : {"Kyn0=", "a/b", ".x", "Kyn 0"}) {
        CardServer server(dir.Path() + "/run", {"--card", card});
        EXPECT_EQ(server.Wait(), 2) << card;
        EXPECT_NE(server.Log().find("--card"), std::string::npos) << server.Log();
    }
}

// Zero, a negative number, a number too large and a number with a unit. Other tests run with 100
// and 300, so the refusals are about the values and not the option.
TEST(ServerArguments, AFrameTimeoutOutsideItsRangeIsRefused) {
    TempDir dir;
    for (const char* ms : {"0", "-1", "3600001", "5s"}) {
        CardServer server(dir.Path() + "/run", {"--card", "Kyn0", "--frame-timeout", ms});
        EXPECT_EQ(server.Wait(), 2) << ms;
        EXPECT_NE(server.Log().find("--frame-timeout"), std::string::npos) << server.Log();
    }
}

// NAME=FILE: the card is the one the description file describes; a file that
// cannot be used stops the start with the reason, line and key.
TEST_F(ServedCards, ACardIsDescribedByItsFile) {
    const std::string described = dir_.Path() + "/io.toml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the server reads it.
    std::ofstream(described) << "[io]\ninputs_high = [15]\n";
    Serve({"Described=" + described, "Plain"});
    EXPECT_NE(server_->Log().find("Described: serving at " + Socket("Described") +
                                  ", described by " + described),
              std::string::npos)
        << server_->Log();
    // Input 15 must be high on the described card and low on the plain one, so a description
    // reaches only its own card. The level starts at -1, which matches neither, so an answer that
    // is never written fails too.
    for (const auto& [device, expected] : {std::pair{"Described", 1}, std::pair{"Plain", 0}}) {
        KynHandle handle = GetKynHandle(device);
        ASSERT_NE(handle, nullptr) << device;
        int32_t level = -1;
        EXPECT_EQ(GetKynIOBit(handle, 15, &level), KynSuccess) << device;
        EXPECT_EQ(level, expected) << device;
        CloseKynHandle(handle);
    }

    const std::string bad = dir_.Path() + "/bad.toml";
    std::ofstream(bad) << "[io]\ninputs_high = [99]\n";
    // One file that exists with an input number the server does not take, and one that does not
    // exist. They are tried in a second runtime directory, because the first server still runs and
    // would be a reason of its own to refuse.
    for (const std::string& file : {bad, dir_.Path() + "/missing.toml"}) {
        CardServer refused(dir_.Path() + "/run2", {"--card", "Kyn0=" + file});
        EXPECT_EQ(refused.Wait(), 1) << refused.Log();
        EXPECT_NE(refused.Log().find("Kyn0: " + file + ":"), std::string::npos) << refused.Log();
        EXPECT_EQ(refused.Log().find("ready"), std::string::npos);
    }
}

// ---- the credentials of each connection -------------------------------------

// A server running as nobody refuses this (root) process's connection; the
// library itself refuses to talk to a server of another user first, so the
// connection is made by hand.
TEST(PeerCredentials, AClientOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the server as nobody";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv (util-linux)";
    TempDir dir;
    const std::string run = dir.Path() + "/run";
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    // The server will run as uid 65534 and accepts only a directory of its own user, so the
    // directory is handed over before the start.
    ASSERT_EQ(chown(run.c_str(), 65534, 65534), 0);
    CardServer server(run, {"--card", "Kyn0"},
                      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    ASSERT_TRUE(server.WaitReady()) << server.Log();

    RawClient client(run + "/Kyn0");
    ASSERT_TRUE(client.Connected());
    // The result is left unchecked because the server may close the connection before the hello is
    // written. What counts is that it closes and logs the refusal.
    client.Send(Hello());
    EXPECT_TRUE(client.ClosedByServer());
    EXPECT_TRUE(server.WaitForLog("refused a connection from another user"));
    EXPECT_NE(server.Log().find("uid 0"), std::string::npos) << server.Log();

    // Now the same open through the library, which ends with EACCES. The scope starts only here
    // because the connection by hand names its socket in full.
    RuntimeDirScope scope(run);
    errno = 0;
    EXPECT_EQ(GetKynHandle("Kyn0"), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(server.StopWith(SIGTERM), 0);
}

// ---- bad frames ----------------------------------------------------------

struct BadFrame {
    // Bytes that break the protocol and the words the server must log when it drops the
    // connection. With greet_first set, a valid observer's hello goes out ahead of the bytes, so
    // they are judged as a later frame and not as the greeting.
    const char* what;
    std::vector<uint8_t> bytes;  // after a good hello unless it starts with one
    bool greet_first;
    const char* logged;
};

// a is taken by value, so the table's own vectors stay as they are.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A frame is a type word, a word with the body's length in bytes, and the body. Sizes just past a
// limit are chosen on purpose: 81 output bytes against 80, and Words({1, 2}), which is 8 input
// bytes, against 4. The oversized request announces 0xFFFFFFF0 bytes but sends 8, so it must be
// refused from its head, without waiting for the rest.
const BadFrame kBadFrames[] = {
    {"a request before the hello", RequestFrame(kGetDoneFlags, 4), false,
     "the first frame is not a hello"},
    {"a short hello", Words({KYN_FRAME_HELLO, 4, KYN_WIRE_MAGIC}), false,
     "the first frame is not a hello"},
    {"a hello with the wrong magic",
     Words({KYN_FRAME_HELLO, KYN_HELLO_BODY_SIZE, 0xDEADBEEFu, KYN_WIRE_VERSION, 0}), false,
     "the hello's magic is 0xDEADBEEF"},
    {"a hello of another version", Hello(KYN_ROLE_OWNER, 9), false, "hello of version 9"},
    {"a hello with an unknown role", Hello(7), false, "unknown role 7"},
    {"a second hello", Hello(), true, "unexpected frame type 1"},
    {"a short request", Words({KYN_FRAME_REQUEST, 4, kGetDoneFlags}), true,
     "short request frame of 4 bytes"},
    {"an oversized request", Words({KYN_FRAME_REQUEST, 0xFFFFFFF0u, kSendCommand, 1}), true,
     "oversized request frame"},
    {"an unknown code", RequestFrame(0x83001234u, 4), true, "unknown request code 0x83001234"},
    {"an output beyond the request's limit", RequestFrame(kReadPositions, 81), true,
     "declares 81 output bytes, beyond its limit of 80"},
    {"an input beyond the request's limit", RequestFrame(kClearDoneFlags, 0, Words({1, 2})), true,
     "with 8 input bytes, beyond its limit of 4"},
    {"a frame of an unknown type", Words({99, 0}), true, "unexpected frame type 99"},
};

// ServedCards already is a ::testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class BadFrames : public ServedCards, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(BadFrames, CloseOnlyTheirConnection) {
    const BadFrame& frame = GetParam();
    Serve({"Kyn0"});
    // Connected before the bad client and asked again after it, to show that the damage stays
    // within one connection.
    KynHandle bystander = GetKynHandle("Kyn0:observe");
    ASSERT_NE(bystander, nullptr);

    RawClient client(Socket("Kyn0"));
    ASSERT_TRUE(client.Connected());
    std::vector<uint8_t> bytes = frame.bytes;
    // Greeting as an observer leaves the card free, so the owner's open at the end must succeed.
    // It also fixes an order in the server: the overlong clear is a request no observer may make,
    // yet the log must name its size, so the size is checked before the role.
    if (frame.greet_first) bytes = Concat(Hello(KYN_ROLE_OBSERVER), bytes);
    client.Send(bytes);
    EXPECT_TRUE(client.ClosedByServer()) << frame.what;
    EXPECT_TRUE(server_->WaitForLog(frame.logged)) << frame.what << "\n" << server_->Log();

    char version[80] = {};
    EXPECT_NE(GetKynDriverVersion(bystander, version), 0) << "the other connection goes on";
    CloseKynHandle(bystander);
    KynHandle owner = GetKynHandle("Kyn0");
    EXPECT_NE(owner, nullptr) << "the refused client held nothing";
    CloseKynHandle(owner);
}

INSTANTIATE_TEST_SUITE_P(Table, BadFrames, ::testing::ValuesIn(kBadFrames));

TEST_F(ServedCards, AHelloRefusedForItsVersionIsAnsweredWithTheServersVersion) {
    Serve({"Kyn0"});
    RawClient client(Socket("Kyn0"));
    ASSERT_TRUE(client.Send(Hello(KYN_ROLE_OWNER, KYN_WIRE_VERSION + 1)));
    uint32_t type = 0;
    std::vector<uint8_t> body;
    ASSERT_TRUE(client.ReadFrame(type, body));
    EXPECT_EQ(type, static_cast<uint32_t>(KYN_FRAME_WELCOME));
    // In the welcome's body, word 1 is the server's version and word 2 its verdict. The refused
    // client can read from them which version to speak before the connection is closed.
    EXPECT_EQ(WordAt(body, 1), KYN_WIRE_VERSION);
    EXPECT_EQ(WordAt(body, 2), static_cast<uint32_t>(KYN_WELCOME_BAD_VERSION));
    EXPECT_TRUE(client.ClosedByServer());
}

// A client that stops in the middle of a frame, or never says hello, costs
// the server nothing but its own connection, and only for --frame-timeout: an
// owner that stalls is dropped and its card is free again.
TEST_F(ServedCards, StalledAndSilentClientsAreDroppedAndTheCardIsFreed) {
    Serve({"Kyn0"}, {"--frame-timeout", "300"});
    {
        // The inner block closes this connection after 10 bytes: the 8 of the frame's head and 2
        // of its body. The server must log a client that left, not wait out the timeout.
        RawClient half(Socket("Kyn0"));
        std::vector<uint8_t> hello = Hello();
        hello.resize(10);
        ASSERT_TRUE(half.Send(hello));
    }
    EXPECT_TRUE(server_->WaitForLog("closed by the client"));
    // Connects and sends nothing, so it runs into the limit for the hello, while the two clients
    // below greet first and run into the limit for an unfinished frame.
    RawClient silent(Socket("Kyn0"));
    ASSERT_TRUE(silent.Connected());
    RawClient stalled_owner(Socket("Kyn0"));
    ASSERT_TRUE(stalled_owner.Send(Hello()));
    uint32_t type = 0;
    std::vector<uint8_t> body;
    ASSERT_TRUE(stalled_owner.ReadFrame(type, body));
    // The stall only means something if this client really owns the card, so the acceptance is
    // asserted before it falls silent.
    ASSERT_EQ(WordAt(body, 2), static_cast<uint32_t>(KYN_WELCOME_ACCEPTED));
    RawClient stalled_observer(Socket("Kyn0"));
    ASSERT_TRUE(stalled_observer.Send(Hello(KYN_ROLE_OBSERVER)));
    ASSERT_TRUE(stalled_observer.ReadFrame(type, body));
    // Two bytes of a request, then nothing.
    ASSERT_TRUE(stalled_owner.Send({KYN_FRAME_REQUEST, 0}));
    ASSERT_TRUE(stalled_observer.Send({KYN_FRAME_REQUEST, 0}));
    errno = 0;
    // This open has to reach the server before the owner's 300 ms are over. Until then a stalled
    // owner is still an owner, and the answer is EBUSY.
    EXPECT_EQ(GetKynHandle("Kyn0"), nullptr) << "the stalled owner holds the card";
    EXPECT_EQ(errno, EBUSY);

    EXPECT_TRUE(silent.ClosedByServer());
    EXPECT_TRUE(stalled_owner.ClosedByServer());
    EXPECT_TRUE(stalled_observer.ClosedByServer());
    EXPECT_TRUE(server_->WaitForLog("no hello within 300 ms")) << server_->Log();
    EXPECT_TRUE(server_->WaitForLog(
        "closed: stopped for 300 ms in the middle of a frame; the card is free"))
        << server_->Log();
    // Opened only after the log has said that the card is free, so a failure here is not a matter
    // of timing.
    KynHandle handle = GetKynHandle("Kyn0");
    ASSERT_NE(handle, nullptr) << "the card is free again";
    EXPECT_EQ(SendKynTextCommand(handle, "AXST"), KynSuccess);
    CloseKynHandle(handle);
}

// An idle owner between frames is no stalled one: it keeps its card.
TEST_F(ServedCards, AnOwnerIdleBetweenFramesKeepsItsCard) {
    Serve({"Kyn0"}, {"--frame-timeout", "100"});
    KynHandle owner = GetKynHandle("Kyn0");
    ASSERT_NE(owner, nullptr);
    // A connection that says hello after it is timed out shows in the log.
    RawClient late(Socket("Kyn0"));
    // The late connection serves as a clock. It is made after the owner's open, so its timeout in
    // the log proves that the owner has been idle for at least 100 ms as well.
    EXPECT_TRUE(server_->WaitForLog("no hello within 100 ms"));
    EXPECT_EQ(SendKynTextCommand(owner, "AXST"), KynSuccess);
    // A second open that is still refused shows that the owner kept the card itself and not merely
    // a working connection.
    EXPECT_EQ(GetKynHandle("Kyn0"), nullptr);
    CloseKynHandle(owner);
}

// An observer's bulk block is refused on its head, before its body comes:
// the server never holds a body it will not use, and the connection goes on.
TEST_F(ServedCards, AnObserversForbiddenRequestIsRefusedAtItsHead) {
    Serve({"Kyn0"});
    RawClient observer(Socket("Kyn0"));
    ASSERT_TRUE(observer.Send(Hello(KYN_ROLE_OBSERVER)));
    uint32_t type = 0;
    std::vector<uint8_t> body;
    ASSERT_TRUE(observer.ReadFrame(type, body));
    constexpr uint32_t kSendBulkBlock = 0x83002250u;
    // The largest input a request may carry, so the head is valid and the role is the only reason
    // for a refusal.
    constexpr uint32_t kBlock = KYN_WIRE_MAX_INPUT;
    ASSERT_TRUE(observer.Send(
        Words({KYN_FRAME_REQUEST, KYN_REQUEST_FIXED_SIZE + kBlock, kSendBulkBlock, 4})));
    // Only the head has been sent so far. A server that waited for the body before it checked the
    // role would leave this read without an answer.
    ASSERT_TRUE(observer.ReadFrame(type, body)) << "no answer before the body";
    EXPECT_EQ(type, static_cast<uint32_t>(KYN_FRAME_REPLY));
    EXPECT_EQ(WordAt(body, 0), kSendBulkBlock);
    // Word 1 of a reply is 1 for success and 0 for failure; word 2 then carries the errno, here
    // EPERM.
    EXPECT_EQ(WordAt(body, 1), 0u);
    EXPECT_EQ(WordAt(body, 2), static_cast<uint32_t>(EPERM));
    // The body arrives and is dropped; the next request is answered.
    const std::vector<uint8_t> block(kBlock, 'B');
    // Sends the body in pieces of 64 KiB, the last one as short as what is left. The server must
    // skip exactly kBlock bytes: one too few or too many, and the next request's head would be
    // read from the wrong place.
    for (size_t at = 0; at < block.size(); at += 65536) {
        const size_t piece = std::min<size_t>(65536, block.size() - at);
        ASSERT_TRUE(observer.Send(std::vector<uint8_t>(
            block.begin() + static_cast<long>(at), block.begin() + static_cast<long>(at + piece))));
    }
    ASSERT_TRUE(observer.Send(RequestFrame(kGetDoneFlags, 4)));
    ASSERT_TRUE(observer.ReadFrame(type, body));
    EXPECT_EQ(WordAt(body, 0), kGetDoneFlags);
    EXPECT_EQ(WordAt(body, 1), 1u);
    EXPECT_TRUE(server_->WaitForLog("refused IOCTL_SEND_BULK_BLOCK to an observer"));
}

// Each card is served on a thread of its own: owners of four cards make their
// requests at once, every one is answered, and the server's trace holds a
// whole line for each, none lost between the cards.
TEST_F(ServedCards, CardsServedSideBySideLeaveALineForEveryRequest) {
    const std::string trace = dir_.Path() + "/side-by-side.txt";
    const std::vector<std::string> cards = {"Kyn0", "Kyn1", "Kyn2", "Kyn3"};
    Serve(cards, {"--trace", trace});
    constexpr int kRequests = 2000;
    std::vector<int> answered(cards.size(), 0);
    std::vector<std::thread> owners;
    for (size_t i = 0; i < cards.size(); ++i) {
        // Each owner counts in its own element, so the threads share no counter. If the open
        // fails, the count stays 0 and the check at the end reports that card.
        owners.emplace_back([&, i] {
            KynHandle card = GetKynHandle(cards[i].c_str());
            if (card == nullptr) return;
            for (int n = 0; n < kRequests; ++n) {
                uint32_t flags = 1;
                if (GetAllKynDoneFlags(card, &flags) == KynSuccess) ++answered[i];
            }
            CloseKynHandle(card);
        });
    }
    for (std::thread& owner : owners) owner.join();
    // The trace is read only after a clean stop, when the server writes no more lines to it.
    ASSERT_EQ(server_->StopWith(SIGTERM), 0);
    std::istringstream lines(kyntest::ReadFile(trace));
    std::vector<int> traced(cards.size(), 0);
    for (std::string line; std::getline(lines, line);) {
        for (size_t i = 0; i < cards.size(); ++i) {
            // The server's trace puts sim in front of the card's name. The bracket before it and
            // the blank behind it make the match exact, and a line torn or mixed with another
            // card's would not be counted.
            if (line.find("] sim" + cards[i] + " IOCTL_GET_DONE_FLAGS -> 0x") != std::string::npos)
                ++traced[i];
        }
    }
    for (size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(answered[i], kRequests) << cards[i];
        EXPECT_EQ(traced[i], kRequests) << cards[i];
    }
}

// At the limit a new client is closed at once and its open fails with
// ECONNRESET; a client that has gone counts no more, at once.
TEST_F(ServedCards, AClientBeyondTheLimitIsRefusedAndAGoneOneCountsNoMore) {
    Serve({"Kyn0"});
    std::vector<std::unique_ptr<RawClient>> clients;
    // Observers, as only one client could be the owner. Reading each welcome before the next
    // connect makes sure that the server has counted the client, so the 256 places are really
    // taken when the library tries for one more.
    for (size_t i = 0; i < 256; ++i) {
        clients.push_back(std::make_unique<RawClient>(Socket("Kyn0")));
        ASSERT_TRUE(clients.back()->Send(Hello(KYN_ROLE_OBSERVER)));
        uint32_t type = 0;
        std::vector<uint8_t> body;
        ASSERT_TRUE(clients.back()->ReadFrame(type, body)) << i;
    }
    errno = 0;
    EXPECT_EQ(GetKynHandle("Kyn0"), nullptr);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_TRUE(server_->WaitForLog("256 connections are open"));
    // Destroys the last client and so closes its connection. The open that follows does not wait
    // for any log line: the place must be free by the time the server looks at the new client.
    clients.pop_back();
    KynHandle handle = GetKynHandle("Kyn0");
    ASSERT_NE(handle, nullptr) << errno;
    EXPECT_EQ(SendKynTextCommand(handle, "AXST"), KynSuccess);
    CloseKynHandle(handle);
}

// Four processes connect and close as fast as they can; the owner is served
// all along, every request answered and right.
TEST_F(ServedCards, AConnectFloodDoesNotStarveTheOwner) {
    Serve({"Kyn0"});
    KynHandle owner = GetKynHandle("Kyn0");
    ASSERT_NE(owner, nullptr);
    std::vector<pid_t> flooders;
    for (int i = 0; i < 4; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            const std::string path = Socket("Kyn0");
            // The child never leaves this loop, so it never returns into the test or destroys the
            // fixture it shares by fork. Only the SIGKILL below ends it.
            for (;;) {
                RawClient client(path);  // connect, and close at once
            }
        }
        flooders.push_back(child);
    }
    // Waits until the flooder started last has been seen, so the 2000 rounds are measured under
    // the flood and not before it.
    EXPECT_TRUE(server_->WaitForLog("connected (pid " + std::to_string(flooders.back())));
    int served = 0;
    for (int i = 0; i < 2000; ++i) {
        // The target changes in every round, 999 being followed by 0, so a position left over from
        // the round before is not taken for the right answer.
        const int32_t target = i % 1000;
        int32_t positions[10] = {};
        if (SetKynAxisPosition(owner, KYN_AXIS_Y, target) == KynSuccess &&
            GetMotorPositions(owner, positions) == KynSuccess && positions[1] == target) {
            ++served;
        }
    }
    // The flooders are killed and reaped before the result is checked, and nothing above returns
    // early once they run, so a failure leaves no child behind.
    for (pid_t child : flooders) kill(child, SIGKILL);
    for (pid_t child : flooders) waitpid(child, nullptr, 0);
    EXPECT_EQ(served, 2000);
    CloseKynHandle(owner);
}

// A timer firing every 100 µs (SA_RESTART) runs through 20000 requests, so
// that about as many signals land at every point of a request's send, wait
// and read: none is lost.
TEST_F(ServedCards, ASignalStormLosesNoRequest) {
    Serve({"Kyn0"});
    KynHandle owner = GetKynHandle("Kyn0");
    ASSERT_NE(owner, nullptr);
    struct sigaction action {};
    // An empty handler is enough but has to be there: the default action of SIGALRM would end the
    // process at the first tick.
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    sigaction(SIGALRM, &action, &previous);
    itimerval timer{};
    timer.it_value.tv_usec = 100;
    timer.it_interval.tv_usec = 100;
    setitimer(ITIMER_REAL, &timer, nullptr);
    int failed = 0;
    for (int i = 0; i < 20000; ++i) {
        uint32_t flags = 0;
        if (GetAllKynDoneFlags(owner, &flags) != KynSuccess) ++failed;
    }
    char version[80] = {};
    // Asked while the timer still fires; the result is kept so that no assertion comes between the
    // storm and its end.
    const int32_t still_open = GetKynDriverVersion(owner, version);
    const itimerval off{};
    // The timer stops before the old action returns. The other way round, a tick between the two
    // calls could meet the default action and end the test program.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(failed, 0);
    EXPECT_NE(still_open, 0);
    CloseKynHandle(owner);
}

// ---- replay through the server -------------------------------------------

// Runs the known program of the trace suite on device, with KYNVARLEX_TRACE
// set to trace when it is not empty; returns its exit status.
int RunTraced(const std::string& run, const std::string& device, const std::string& trace,
              const char* text = nullptr) {
    const pid_t child = fork();
    if (child == 0) {
        // The environment is changed in the child only, so the traces and runtime directories of
        // one run do not leak into the test process or the next run.
        setenv(KYN_RUNTIME_DIR_VARIABLE, run.c_str(), 1);
        if (!trace.empty()) setenv("KYNVARLEX_TRACE", trace.c_str(), 1);
        // A null text ends the argument list right there, so the program starts with the device
        // alone and sends its usual requests.
        execl(KYN_TRACED, KYN_TRACED, device.c_str(), text, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // -1 stands for a program ended by a signal, and 127 from above for one that could not be
    // started; neither can pass for the 0 of a good run.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- the bound of the trace ------------------------------------------------

// Starts the known program with --repeat count on device, tracing to trace
// with the given cap and number of files; returns its pid.
pid_t StartRepeating(const std::string& run, const std::string& trace, long count,
                     const char* max_bytes, const char* files) {
    // Returns without waiting, so the caller can kill the program midway or reap it for its
    // status, and must do the latter in either case.
    const pid_t child = fork();
    if (child == 0) {
        setenv(KYN_RUNTIME_DIR_VARIABLE, run.c_str(), 1);
        setenv("KYNVARLEX_TRACE", trace.c_str(), 1);
        setenv("KYNVARLEX_TRACE_MAX_BYTES", max_bytes, 1);
        setenv("KYNVARLEX_TRACE_FILES", files, 1);
        const std::string repeat = std::to_string(count);
        execl(KYN_TRACED, KYN_TRACED, "Kyn0", "--repeat", repeat.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The numbers i of the lines "... IOCTL_SEND_COMMAND "AXMA<i>" -> accepted ..."
// of a trace file, in order; false at a line that is not whole or not such.
bool RepeatedNumbers(const std::string& text, std::vector<long>& numbers) {
    // A file that does not end in a newline holds a line cut short. An empty text passes and adds
    // nothing, so callers check separately that numbers were found.
    if (!text.empty() && text.back() != '\n') return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("Kyn0 IOCTL_SEND_COMMAND \"AXMA");
        if (line.rfind('[', 0) != 0 || at == std::string::npos ||
            line.find("\" -> accepted ") == std::string::npos) {
            return false;
        }
        // 29 is the length of the text searched for above, from Kyn0 to AXMA, so the number starts
        // right there; change the two together. The numbers are appended, so one vector can
        // collect several files in a row.
        numbers.push_back(std::strtol(line.c_str() + at + 29, nullptr, 10));
    }
    return true;
}

// 20000 requests, about twenty files' worth, through a trace of at most
// three files of 64 KiB: no file passes its cap, no fourth is left, and the
// lines run on from the oldest file to the newest, every one whole, up to
// the last request.
TEST_F(ServedCards, TheTraceOfALongRunStaysUnderItsCap) {
    Serve({"Kyn0"});
    const std::string trace = dir_.Path() + "/long.txt";
    constexpr long kRequests = 20000;
    const pid_t child = StartRepeating(run_, trace, kRequests, "64K", "3");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<long> numbers;
    // From the oldest file to the newest: the higher the suffix, the older the lines. Read in this
    // order, the numbers must go up by one across the borders between files too.
    for (const std::string& file : {trace + ".2", trace + ".1", trace}) {
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0) << file;
        EXPECT_LE(info.st_size, 65536) << file;
        if (file != trace) {
            // A file that was set aside must be nearly full. 60000 of 65536 bytes leaves room for
            // the line that no longer fitted but catches files ended far too early.
            EXPECT_GT(info.st_size, 60000) << file << " was ended early";
        }
        ASSERT_TRUE(RepeatedNumbers(kyntest::ReadFile(file), numbers)) << file;
    }
    EXPECT_FALSE(Exists(trace + ".3"));
    ASSERT_FALSE(numbers.empty());
    // The start of the run has been dropped along with the older files, so the first number is not
    // checked, but the last must be 19999.
    EXPECT_EQ(numbers.back(), kRequests - 1);
    for (size_t i = 1; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "a gap after line " << i;
}

// A program killed in the middle of its requests leaves a trace of whole lines,
// one per request it completed: each is flushed as its request ends.
TEST_F(ServedCards, AKilledProgramLeavesWholeLinesOfItsCompletedRequests) {
    Serve({"Kyn0"});
    const std::string trace = dir_.Path() + "/killed.txt";
    // The count of 0 is meant to keep the program going until it is killed. A cap of 64 MiB and a
    // single file keep the trace in one piece from the first request on.
    const pid_t child = StartRepeating(run_, trace, 0, "64M", "1");
    struct stat info {};
    // Waits for 20000 bytes, some 300 lines of about 60 bytes. waitpid with WNOHANG returns the
    // child's pid only once it has ended, so a program that stops early fails the test instead of
    // hanging it.
    while (stat(trace.c_str(), &info) != 0 || info.st_size < 20000) {
        ASSERT_NE(waitpid(child, nullptr, WNOHANG), child) << "the program ended";
        std::this_thread::yield();
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::vector<long> numbers;
    ASSERT_TRUE(RepeatedNumbers(kyntest::ReadFile(trace), numbers));
    ASSERT_GT(numbers.size(), 100u);
    // The numbers must start at 0 and have no gap, so no completed request is missing ahead of the
    // kill.
    for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<long>(i));
}

TEST_F(ServedCards, ATraceCapThatIsNoSizeTurnsTheTraceOffWithAMessage) {
    Serve({"Kyn0"});
    struct Case {
        const char* max_bytes;
        const char* files;
        const char* message;
    };
    // One size too small, one with an unknown unit, a number of files below one, and a number of
    // files written like a size. The trace is turned off, but the program must still run to its
    // end with status 0.
    for (const Case& c : {Case{"1K", "2", "KYNVARLEX_TRACE_MAX_BYTES=1K: not a size"},
                          Case{"64Q", "2", "KYNVARLEX_TRACE_MAX_BYTES=64Q: not a size"},
                          Case{"64K", "0", "KYNVARLEX_TRACE_FILES=0: not a number"},
                          Case{"64K", "1K", "KYNVARLEX_TRACE_FILES=1K: not a number"}}) {
        const std::string trace = dir_.Path() + "/refused.txt";
        const std::string log = dir_.Path() + "/refused.log";
        const pid_t child = fork();
        if (child == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Sends the program's standard error to the log, where the message is looked for; the
            // redirection survives the exec. The log is truncated on opening, so a message from
            // the case before cannot satisfy this one.
            dup2(out, 2);
            setenv(KYN_RUNTIME_DIR_VARIABLE, run_.c_str(), 1);
            setenv("KYNVARLEX_TRACE", trace.c_str(), 1);
            setenv("KYNVARLEX_TRACE_MAX_BYTES", c.max_bytes, 1);
            setenv("KYNVARLEX_TRACE_FILES", c.files, 1);
            execl(KYN_TRACED, KYN_TRACED, "Kyn0", "--repeat", "3", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.message;
        EXPECT_NE(kyntest::ReadFile(log).find(c.message), std::string::npos)
            << kyntest::ReadFile(log);
        EXPECT_FALSE(Exists(trace)) << c.message;
    }
}

// Records on an ordinary card and serves the recording from a second server at the same socket.
// Record must come first: it writes the trace and stops its server, which frees the socket for
// Replay.
class ServedReplay : public ServedCards {
protected:
    // Records the known program's traffic with the production library's trace.
    void Record() {
        Serve({"Kyn0"});
        ASSERT_EQ(RunTraced(run_, "Kyn0", trace_), 0);
        ASSERT_EQ(server_->StopWith(SIGTERM), 0);
    }
    // Does not wait for the server to be ready, because the truncated trace never gets that far.
    // Tests that expect a start wait for it themselves.
    void Replay(const std::string& file) {
        server_ = std::make_unique<CardServer>(
            run_, std::vector<std::string>{"--card", "Kyn0", "--replay", file});
    }
    std::string trace_ = dir_.Path() + "/recorded.txt";
};

TEST_F(ServedReplay, ARecordedRunReplaysWithTheSameAnswers) {
    Record();
    Replay(trace_);
    ASSERT_TRUE(server_->WaitReady()) << server_->Log();
    const std::string replayed_trace = dir_.Path() + "/replayed.txt";
    EXPECT_EQ(RunTraced(run_, "Kyn0", replayed_trace), 0);
    EXPECT_TRUE(server_->WaitForLog("replay finished: all 6 requests as recorded"))
        << server_->Log();
    // Status 0 means a replay run to its end; stopped any earlier, the server would return 3.
    EXPECT_EQ(server_->StopWith(SIGTERM), 0) << server_->Log();

    // What the program saw the second time is what it saw the first.
    auto without_stamps = [](const std::string& text) {
        std::string out;
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            // Keeps what follows the stamp's closing bracket. The two runs took place at different
            // times, so only the requests and their answers can be equal.
            out += line.substr(line.find("] ") + 2) + "\n";
            at = end + 1;
        }
        return out;
    };
    EXPECT_EQ(without_stamps(kyntest::ReadFile(replayed_trace)),
              without_stamps(kyntest::ReadFile(trace_)));
}

TEST_F(ServedReplay, AChangedArgumentStopsTheServerNamingTheLine) {
    Record();
    Replay(trace_);
    ASSERT_TRUE(server_->WaitReady()) << server_->Log();
    // The empty trace name leaves the second run untraced. Its exit status is ignored, since the
    // program is bound to fail; the server's verdict is what counts.
    RunTraced(run_, "Kyn0", "", "AZST");
    // Nobody stops the server here: it ends by itself at the first request that differs. The first
    // recorded request still matched, so the line named is 2.
    EXPECT_EQ(server_->Wait(), 3) << server_->Log();
    EXPECT_NE(server_->Log().find("trace line 2: expected: Kyn0 IOCTL_SEND_COMMAND \"AXST\" -> "
                                  "accepted 4; came: IOCTL_SEND_COMMAND \"AZST\""),
              std::string::npos)
        << server_->Log();
    // The socket is removed on this way out as well, so the next server finds no stale one.
    EXPECT_FALSE(Exists(Socket("Kyn0")));
}

// No program connects, so none of the 6 requests is replayed. The same SIGTERM that gives 0 after
// a full replay must give 3 here, or a run that never happened would count as a success.
TEST_F(ServedReplay, AReplayNotRunToItsEndFailsTheStop) {
    Record();
    Replay(trace_);
    ASSERT_TRUE(server_->WaitReady()) << server_->Log();
    EXPECT_EQ(server_->StopWith(SIGTERM), 3);
    EXPECT_NE(server_->Log().find("replay incomplete: 0 of 6 requests as recorded; next: trace "
                                  "line 1"),
              std::string::npos)
        << server_->Log();
}

TEST_F(ServedReplay, ATruncatedTraceIsRefusedAtStart) {
    Record();
    const std::string whole = kyntest::ReadFile(trace_);
    const std::string cut = dir_.Path() + "/cut.txt";
    // Ten characters less cut into the last line, number 8: the trace also holds lines that are
    // not among the 6 requests. The refusal comes at the start, with status 1, before any program
    // could replay the lines that are whole.
    std::ofstream(cut) << whole.substr(0, whole.size() - 10);
    Replay(cut);
    EXPECT_EQ(server_->Wait(), 1);
    EXPECT_NE(server_->Log().find("--replay " + cut + ": not loaded: trace line 8: cut short"),
              std::string::npos)
        << server_->Log();
}

}  // namespace
