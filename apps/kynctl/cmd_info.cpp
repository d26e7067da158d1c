// info, send and query: who the card is, and its raw transport.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "failure.h"

namespace kynctl {

namespace {

// The text with anything unprintable escaped, so a reply of any bytes prints
// as one line.
std::string Printable(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5C, so that a real one cannot be mistaken for the
        // start of an escape. A carriage return becomes \x0D, and a byte from 0x7F up is escaped
        // as well, so the result is plain ASCII.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += c;
        } else {
            // An escape takes four characters and the terminating null, which fits the eight
            // bytes.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    return text;
}

// What a reader of the C++ layer returns, or nothing with its failure kept.
template <typename Read>
std::optional<std::string> Try(const Read& read, std::error_code& failed) {
    std::string text;
    // Escaping happens inside the guarded call, so text is filled only when the read succeeded;
    // the failure stays in failed for the caller to check after printing.
    failed = Caught([&] { text = Printable(read()); });
    if (failed) return std::nullopt;
    return text;
}

// A reading that failed keeps its key in the JSON object with the value null, so a consumer finds
// the same keys either way.
nlohmann::json TextOrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

void RunInfo(Context& c, bool json) {
    kyn::Card& card = c.card.Card();
    // Each reading has its own code and neither is checked before the output, so a card that fails
    // one of them still shows the other. If only the description fails, the driver version is
    // printed, the controller shows "-" or null, and the second Check gets the failure.
    std::error_code driver_failed;
    std::error_code description_failed;
    const std::optional<std::string> driver =
        Try([&] { return card.driver_version(); }, driver_failed);
    const std::optional<std::string> description =
        Try([&] { return card.description(); }, description_failed);
    if (json) {
        std::cout << nlohmann::json{{"card", c.card.Name()},
                                    {"virtual", c.card.IsVirtual()},
                                    {"library", kyn::Card::library_version()},
                                    {"driver", TextOrNull(driver)},
                                    {"controller", TextOrNull(description)}}
                         .dump()
                  << '\n';
    } else {
        std::cout << "card        " << c.card.Name() << (c.card.IsVirtual() ? " (virtual)" : "")
                  << "\nlibrary     " << kyn::Card::library_version() << "\ndriver      "
                  << driver.value_or("-") << "\ncontroller  " << description.value_or("-") << '\n';
    }
    // The checks come after the flush so that the output is already written when a failure is
    // handled.
    std::cout.flush();
    Check(driver_failed, "info: driver version");
    Check(description_failed, "info: controller description");
}

void PrintResult(const std::string& command, std::error_code result,
                 const std::optional<std::string_view>& reply, bool json) {
    const int code = result.value();
    // A clear std::error_code may carry the system category, whose message would not be the
    // library's, so success takes its text from KynResultText.
    const std::string text = result ? result.message() : KynResultText(KynSuccess);
    if (json) {
        // For query the reply key is there even after a failure, then as null; for send, which
        // passes no reply, it is left out. Printable keeps the reply ASCII, since dump throws on
        // bytes that are not valid UTF-8.
        nlohmann::json out{{"result", code}, {"text", text}};
        if (reply)
            out["reply"] = result ? nlohmann::json(nullptr) : nlohmann::json(Printable(*reply));
        std::cout << out.dump() << '\n';
    } else {
        // The reply comes first on a line of its own and is left out after a failure, while the
        // result line is printed in both cases.
        if (reply && !result) std::cout << Printable(*reply) << '\n';
        std::cout << "result " << code << ": " << text << '\n';
    }
    std::cout.flush();
    Check(result, command);
}

struct TransportOptions {
    std::string text;
    bool json = false;
};

// Builds send and query from the same options; the query flag is copied into the action and picks
// the call made there.
void AddTransport(CLI::App& app, Action& chosen, bool query) {
    auto o = std::make_shared<TransportOptions>();
    auto* command =
        query ? app.add_subcommand("query", "Send a query text and print the card's reply")
              : app.add_subcommand("send", "Send one command text to the card as it is");
    command->add_option("TEXT", o->text, "Command text of the card's language")->required();
    command->add_flag("--json", o->json, "Print the result (and reply) as JSON");
    command->footer(query ? "Examples:\n  kynctl --sim query WY\n  kynctl --sim query AXRV --json"
                          : "Examples:\n  kynctl --sim send 'AXVL5000;'\n  kynctl --sim send "
                            "'AXMR100;GD'");
    command->callback([o, query, &chosen] {
        chosen = [o, query](Context& c) {
            std::error_code result;
            if (query) {
                // answer is a view and owns no bytes, so the buffer passed to query stays in this
                // scope until PrintResult has copied the text.
                kyn::ReplyBuffer reply;
                const std::string_view answer = c.card.Card().query(o->text, reply, result);
                PrintResult("query", result, answer, o->json);
            } else {
                c.card.Card().send(o->text, result);
                PrintResult("send", result, std::nullopt, o->json);
            }
        };
    });
}

}  // namespace

void AddInfoCommands(CLI::App& app, Action& chosen) {
    // Shared because the flag is written during parsing and read when the action runs, both after
    // this function has returned.
    auto json = std::make_shared<bool>(false);
    auto* info = app.add_subcommand(
        "info", "Library identification, driver version and the controller's description");
    info->add_flag("--json", *json, "One JSON object");
    info->footer("Examples:\n  kynctl --sim info\n  kynctl --device Kyn0 info --json");
    info->callback([json, &chosen] { chosen = [json](Context& c) { RunInfo(c, *json); }; });
    AddTransport(app, chosen, false);
    AddTransport(app, chosen, true);
}

}  // namespace kynctl
