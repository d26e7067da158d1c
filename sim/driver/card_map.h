// The card map: a small TOML file that names which device names are virtual
// cards in kynvarlex-sim, each with its description file and its clock, so
// that an application which opens "Kyn0" meets a virtual card without a change
// to its code. Names the map does not hold keep the usual rule: "sim..." is a
// virtual card, every other name goes to the operating system.
//
// The map is found by one rule (KYNVARLEX_CARDS, else kynvarlex-cards.toml
// beside the program, else beside the library), read whole and checked once,
// at the first open. A map that does not hold together is refused whole: no
// card of it is used, and every open fails, since a refused map cannot say
// which names it meant to keep from the system. docs/drop-in.md has the keys.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "world/description.h"

namespace kynsim {

class Clock;

inline constexpr char kCardMapVariable[] = "KYNVARLEX_CARDS";
inline constexpr char kCardMapFileName[] = "kynvarlex-cards.toml";

// The clock a map asks for: real time, the virtual clock, or real time run
// scale times as fast.
struct ClockChoice {
    enum class Mode { Real, Virtual, Scaled };
    Mode mode = Mode::Real;
    double scale = 1.0;
    std::string text = "real";  // as the file wrote it
    bool given = false;         // false: the card named no clock and takes the map's
};

struct MappedCard {
    std::string name;         // as the map writes it; opens match it in any case
    std::string description;  // the description file's path as resolved, or empty
    world::CardDescription world = world::DefaultCard();
    ClockChoice clock;
};

// Reads a map's text (source names it in messages; relative description paths
// start at folder). Empty on success, else one line: "cards.toml:4:9:
// cards.Kyn0.clock: expected ...". cards is written only on success.
std::string ParseCardMap(std::string_view text, std::string_view source, const std::string& folder,
                         std::vector<MappedCard>& cards);

class CardMap {
public:
    enum class State { Absent, InUse, Refused };

    // The process's map, found and read on the first call; never destroyed.
    static const CardMap& Instance();

    State Status() const noexcept { return state_; }
    // The file read (empty when none was found) and, when refused, why.
    const std::string& Path() const noexcept { return path_; }
    const std::string& Error() const noexcept { return error_; }
    // The card mapped to name, compared without regard to case; null if none.
    const MappedCard* Find(const char* name) const noexcept;
    // Sets the process's clock to the map's, at the first open of a mapped card only.
    void ApplyClockOnce(Clock& clock) const;

private:
    CardMap();

    State state_ = State::Absent;
    std::string path_;
    std::string error_;
    std::vector<MappedCard> cards_;
    mutable std::once_flag clock_applied_;
};

}  // namespace kynsim
