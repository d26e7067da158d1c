// io and aux: the sixteen general-purpose I/O bits and the axes' auxiliary
// outputs.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "axes.h"
#include "commands.h"
#include "failure.h"
#include "numbers.h"

namespace kynctl {

namespace {

std::string Hex4(uint32_t word) {
    char text[16];
    // Four digits are a minimum: 255 prints as 0x00FF, and a word above 0xFFFF prints wider
    // instead of being cut.
    std::snprintf(text, sizeof text, "0x%04X", word);
    return text;
}

// Prints a word as "name 0x00FF", or {"name": 255} in JSON.
void PrintWord(const char* name, uint32_t word, bool json) {
    if (json) {
        // JSON has no hexadecimal numbers, so the word is written in decimal here.
        std::cout << nlohmann::json{{name, word}}.dump() << '\n';
    } else {
        std::cout << name << ' ' << Hex4(word) << '\n';
    }
    std::cout.flush();
}

// Prints one bit as "bit 3 1", or {"bit": 3, "level": 1} in JSON.
void PrintBit(int32_t bit, int32_t level, bool json) {
    if (json) {
        std::cout << nlohmann::json{{"bit", bit}, {"level", level}}.dump() << '\n';
    } else {
        std::cout << "bit " << bit << ' ' << level << '\n';
    }
    std::cout.flush();
}

void AddIoGet(CLI::App& io, Action& chosen) {
    struct Options {
        // Bit 0 is a valid choice and also the default of bit, so only the option's count tells
        // "io get 0" from "io get".
        CLI::Option* bit_option = nullptr;
        int32_t bit = 0;
        bool json = false;
    };
    auto o = std::make_shared<Options>();
    auto* get = io.add_subcommand("get", "Read the sixteen I/O bits, or one of them");
    o->bit_option = get->add_option("BIT", o->bit, "Bit 0 to 15")->check(Decimal());
    get->add_flag("--json", o->json, "Print as JSON");
    get->callback([o, &chosen] {
        chosen = [o](Context& c) {
            std::error_code failed;
            // Without BIT the whole word is read and printed; with it the card is asked for that
            // one bit.
            if (o->bit_option->count() == 0) {
                const uint16_t bits = c.card.Card().io_bits(failed);
                Check(failed, "io get");
                PrintWord("bits", bits, o->json);
                return;
            }
            const bool level = c.card.Card().io_bit(o->bit, failed);
            Check(failed, "io get " + std::to_string(o->bit));
            // The level is turned into 1 or 0 so that JSON carries a number and not true or false.
            PrintBit(o->bit, level ? 1 : 0, o->json);
        };
    });
}

void AddIoSet(CLI::App& io, Action& chosen) {
    struct Options {
        // Both options are kept because the stored action has to know which form was used; the
        // values alone cannot tell, as 0 and false are valid settings.
        CLI::Option* word_option = nullptr;
        CLI::Option* bit_option = nullptr;
        uint16_t word = 0;
        int32_t bit = 0;
        bool level = false;
    };
    auto o = std::make_shared<Options>();
    auto* set = io.add_subcommand("set", "Set one I/O bit to a level, or all sixteen at once");
    o->bit_option = set->add_option("BIT", o->bit, "Bit 0 to 15")->check(Decimal());
    // transform, unlike check, lets the validator replace the text before CLI11 converts it to
    // bool.
    auto* level = set->add_option("LEVEL", o->level, "Its level")->transform(Level());
    // The two needs calls tie the pair together, so "io set 3" fails the parse. As --word excludes
    // BIT and LEVEL needs BIT, --word cannot be combined with LEVEL either.
    o->bit_option->needs(level);
    level->needs(o->bit_option);
    o->word_option = set->add_option("--word", o->word, "All sixteen bits as one word, e.g. 0x00FF")
                         ->check(Decimal())
                         ->excludes(o->bit_option);
    set->footer("Examples:\n  kynctl --sim io set 3 on\n  kynctl --sim io set --word 0xFF00");
    set->callback([o, &chosen] {
        // The needs and excludes rules apply only to options that were given, so a bare "io set"
        // gets past them and is refused here, while still parsing.
        if (o->word_option->count() == 0 && o->bit_option->count() == 0)
            throw CLI::RequiredError("BIT LEVEL or --word");
        chosen = [o](Context& c) {
            std::error_code failed;
            // The parser has ruled out --word together with BIT, so the order of these two
            // branches decides nothing.
            if (o->word_option->count() > 0) {
                c.card.Card().set_io_bits(o->word, failed);
                Check(failed, "io set --word");
                return;
            }
            c.card.Card().set_io_bit(o->bit, o->level, failed);
            Check(failed, "io set " + std::to_string(o->bit));
        };
    });
}

void AddIoConfig(CLI::App& io, Action& chosen) {
    struct Options {
        CLI::Option* word_option = nullptr;
        uint16_t word = 0;
        bool json = false;
    };
    auto o = std::make_shared<Options>();
    auto* config = io.add_subcommand(
        "config", "Read the I/O configuration word, or set it (a 1 bit makes that bit an output)");
    // Kept for its count: 0 is a valid configuration word, so the value cannot show whether one
    // was given.
    o->word_option =
        config->add_option("WORD", o->word, "Configuration word 0 to 0xFFFF")->check(Decimal());
    config->add_flag("--json", o->json, "Print as JSON");
    config->callback([o, &chosen] {
        chosen = [o](Context& c) {
            std::error_code failed;
            // With WORD the configuration is written and nothing is printed; --json matters only
            // for the read below.
            if (o->word_option->count() > 0) {
                c.card.Card().configure_io(o->word, failed);
                Check(failed, "io config");
                return;
            }
            const uint32_t word = c.card.Card().io_config(failed);
            Check(failed, "io config");
            PrintWord("config", word, o->json);
        };
    });
}

// Each setting has its option beside it because off and 0 are real values: "--auto off" must reach
// the card, while leaving --auto out must not change the mode.
struct AuxOptions {
    std::string axes_text;
    CLI::Option* level_option = nullptr;
    bool level = false;
    CLI::Option* auto_option = nullptr;
    bool automatic = false;
    CLI::Option* settle_option = nullptr;
    int32_t settle_ms = 0;
};

// The automatic mode and settle time are set axis by axis, and the output level comes last, after
// the loop. "aux X,Y on --settle 20" sets the settle time of X, then of Y, and then switches both
// outputs on.
void RunAux(Context& c, const AuxOptions& o, const std::vector<int>& axes) {
    kyn::Card& card = c.card.Card();
    std::error_code failed;
    for (int axis : axes) {
        const std::string what = std::string("aux ") + LetterOf(axis);
        if (o.auto_option->count() > 0) {
            card.set_aux_auto_mode(AxisAt(axis), o.automatic, failed);
            Check(failed, what + " --auto");
        }
        // Independent of --auto, so the settle time can be changed without touching the mode.
        if (o.settle_option->count() > 0) {
            card.set_aux_settle_time(AxisAt(axis), o.settle_ms, failed);
            Check(failed, what + " --settle");
        }
    }
    // Without LEVEL the outputs are left alone; the command was given for --auto or --settle only.
    if (o.level_option->count() == 0) return;
    // Several axes go to the card as one set in a single call instead of one call per axis. A
    // duplicate cannot inflate the size, since ParseAxes refuses it.
    if (axes.size() == 1) {
        card.set_aux_output(AxisAt(axes[0]), o.level, failed);
    } else {
        card.set_aux_outputs(AxesOf(axes), o.level, failed);
    }
    // One check serves both branches, and its text names the axes in the order written, such as
    // "aux X,Y".
    Check(failed, "aux " + LettersOf(axes));
}

void AddAux(CLI::App& app, Action& chosen) {
    auto o = std::make_shared<AuxOptions>();
    auto* aux = app.add_subcommand("aux", "Set the auxiliary outputs of axes");
    aux->add_option("AXES", o->axes_text, "Axis or axes")->required()->check(AxisExpression());
    o->level_option = aux->add_option("LEVEL", o->level, "Output level")->transform(Level());
    o->auto_option = aux->add_option("--auto", o->automatic,
                                     "Let the card drive the output while the axis moves")
                         ->transform(Level());
    o->settle_option =
        aux->add_option("--settle", o->settle_ms, "Settle time 0 to 1000 of the automatic output")
            ->type_name("MS")
            ->check(Decimal());
    aux->footer(
        "Examples:\n"
        "  kynctl --sim aux X on\n"
        "  kynctl --sim aux X,Y,Z off\n"
        "  kynctl --sim aux X --auto on --settle 20");
    aux->callback([o, &chosen] {
        // AXES alone would change nothing, so "aux X" is refused during parsing. One of the three
        // is enough, and they can be combined.
        if (o->level_option->count() + o->auto_option->count() + o->settle_option->count() == 0)
            throw CLI::RequiredError("LEVEL, --auto or --settle");
        // Parsed once here, after the AXES check has passed, and copied into the action.
        const std::vector<int> axes = ParseAxes(o->axes_text);
        chosen = [o, axes](Context& c) { RunAux(c, *o, axes); };
    });
}

}  // namespace

void AddIoCommands(CLI::App& app, Action& chosen) {
    auto* io = app.add_subcommand("io", "The sixteen general-purpose I/O bits");
    // io does nothing by itself; exactly one of get, set and config has to follow it.
    io->require_subcommand(1);
    io->footer(
        "Examples:\n"
        "  kynctl --sim io get\n"
        "  kynctl --sim io get 3 --json\n"
        "  kynctl --sim io set 3 on\n"
        "  kynctl --sim io config 0x00FF");
    AddIoGet(*io, chosen);
    AddIoSet(*io, chosen);
    AddIoConfig(*io, chosen);
    // aux is attached to app and not to io, so it is typed as "kynctl aux", beside io.
    AddAux(app, chosen);
}

}  // namespace kynctl
