// info, send and query: who the card is, and its raw transport.
#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "failure.h"

namespace kynctl {

namespace {

// Bytes up to the first terminator within size, with anything unprintable
// escaped, so a reply of any bytes prints as one line.
std::string Printable(const char* bytes, size_t size) {
    std::string text;
    for (size_t i = 0; i < size && bytes[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    return text;
}

void RunInfo(Context& c, bool json) {
    std::array<char, 64> library{};
    GetKynDllVersion(library.data(), static_cast<int32_t>(library.size()));
    std::array<char, KYN_DRIVER_VERSION_SIZE> driver{};
    const bool have_driver = GetKynDriverVersion(c.card.Handle(), driver.data()) != 0;
    std::array<char, KYN_REPLY_SIZE> description{};
    const KynResultCode described =
        GetKynControllerDescription(c.card.Handle(), description.data());

    const std::string driver_text =
        have_driver ? Printable(driver.data(), driver.size()) : std::string();
    const std::string description_text =
        described == KynSuccess ? Printable(description.data(), description.size()) : "";
    if (json) {
        std::cout << nlohmann::json{{"card", c.card.Name()},
                                    {"virtual", c.card.IsVirtual()},
                                    {"library", library.data()},
                                    {"driver", have_driver ? nlohmann::json(driver_text) : nullptr},
                                    {"controller", described == KynSuccess
                                                       ? nlohmann::json(description_text)
                                                       : nullptr}}
                         .dump()
                  << '\n';
    } else {
        std::cout << "card        " << c.card.Name() << (c.card.IsVirtual() ? " (virtual)" : "")
                  << "\nlibrary     " << library.data() << "\ndriver      "
                  << (have_driver ? driver_text : "-") << "\ncontroller  "
                  << (described == KynSuccess ? description_text : "-") << '\n';
    }
    std::cout.flush();
    if (!have_driver) throw ResultFailure(KynCommandFailed, "info: driver version request");
    Check(described, "info: controller description");
}

void PrintResult(const std::string& command, KynResultCode result, const char* reply, bool json) {
    if (json) {
        nlohmann::json out{{"result", result}, {"text", KynResultText(result)}};
        if (reply != nullptr) {
            out["reply"] =
                result == KynSuccess ? nlohmann::json(Printable(reply, KYN_REPLY_SIZE)) : nullptr;
        }
        std::cout << out.dump() << '\n';
    } else {
        if (reply != nullptr && result == KynSuccess)
            std::cout << Printable(reply, KYN_REPLY_SIZE) << '\n';
        std::cout << "result " << result << ": " << KynResultText(result) << '\n';
    }
    std::cout.flush();
    Check(result, command);
}

struct TransportOptions {
    std::string text;
    bool json = false;
};

void AddTransport(CLI::App& app, Action& chosen, bool query) {
    auto o = std::make_shared<TransportOptions>();
    auto* command =
        query ? app.add_subcommand("query", "Send a query text and print the card's reply")
              : app.add_subcommand("send", "Send one command text to the card as it is");
    command->add_option("TEXT", o->text, "Command text of the card's language")->required();
    command->add_flag("--json", o->json, "Print the result (and reply) as JSON");
    command->footer(query ? "Examples:\n  kynctl --sim query WY\n  kynctl --sim query 'AXRP' --json"
                          : "Examples:\n  kynctl --sim send 'AXVL5000;'\n  kynctl --sim send "
                            "'AXMR100;GO'");
    command->callback([o, query, &chosen] {
        chosen = [o, query](Context& c) {
            if (query) {
                std::array<char, KYN_REPLY_SIZE> reply{};
                const KynResultCode result =
                    SendKynQueryCommand(c.card.Handle(), o->text.c_str(), reply.data());
                PrintResult("query", result, reply.data(), o->json);
            } else {
                PrintResult("send", SendKynTextCommand(c.card.Handle(), o->text.c_str()), nullptr,
                            o->json);
            }
        };
    });
}

}  // namespace

void AddInfoCommands(CLI::App& app, Action& chosen) {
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
