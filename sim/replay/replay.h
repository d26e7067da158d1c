// A trace file replayed by a virtual card: the lines that trace_line.h writes
// (from the production library, the card server or the virtual card's own
// trace) read back as a script. The card answers each request as its line
// recorded it, after checking that the request is the one the line names,
// with the same input as far as the line shows it; at the first difference
// the replay stops, and so does every later request.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/card.h"

namespace kynsim {

// One recorded request.
struct ReplayStep {
    size_t line = 0;       // its line in the file, from 1
    uint64_t time_us = 0;  // its time stamp
    std::string device;    // the device the line names
    std::string text;      // the line without its time stamp
    uint32_t code = 0;
    size_t index = 0;             // its place in the driver's list
    std::vector<uint8_t> input;   // what the line shows of the input
    uint32_t input_length = 0;    // Bytes inputs: the block's length
    std::vector<uint8_t> output;  // what the card wrote
    bool success = true;
    bool reached_card = true;  // false for what the card server refused itself
};

// Reads one request line without its stamp ("Kyn0 IOCTL_... -> ..."); false
// when it is none.
bool ReadTraceRequest(const std::string& text, ReplayStep& step);

// Reads a whole trace file into steps; false with a message naming the line
// for a file that cannot be read, is cut short, or holds a line that is no
// trace line.
bool ReadReplayFile(const char* path, std::vector<ReplayStep>& steps, std::string& error);

class Replay {
public:
    explicit Replay(std::vector<ReplayStep> steps) : steps_(std::move(steps)) {}

    // The responder installed for every request of the card.
    static Answer Respond(void* context, DriverState& state, const RequestView& request);

    // KYN_SIM_REPLAY_RUNNING, _DONE or _STOPPED, and the sentence saying so.
    int32_t State(std::string& message) const;

private:
    Answer Next(const RequestView& request);
    static bool Matches(const ReplayStep& step, const RequestView& request);
    void Stop(std::string message);

    mutable std::mutex mutex_;
    std::vector<ReplayStep> steps_;
    size_t next_ = 0;
    bool stopped_ = false;
    std::string message_;
};

// The replays of the cards, by card name: the one installed last on a card,
// or why its last load failed.
void KeepReplay(const std::string& card, std::shared_ptr<Replay> replay);
void NoteReplayLoadError(const std::string& card, std::string error);
int32_t ReplayState(const std::string& card, std::string& message);

}  // namespace kynsim
