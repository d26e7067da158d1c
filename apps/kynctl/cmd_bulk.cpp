// bulk: stream a command file through the card's bulk buffer.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "commands.h"
#include "failure.h"
#include "numbers.h"
#include "terminal.h"

namespace kynctl {

namespace {

// The driver confirms a block with a one-byte count, so blocks stay below 256
// bytes unless asked otherwise.
constexpr int32_t kDefaultBlock = 255;

struct BulkOptions {
    std::string file;
    int32_t size = 0;
    int32_t block = kDefaultBlock;
    bool flush = false;
    bool restore = false;
};

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw Failure(kExitFile, path + ": could not be read");
    return text;
}

// The next block: at most limit bytes, ending after the last command
// separator (';' or a line end) within them when there is one.
std::string_view NextBlock(std::string_view rest, size_t limit) {
    if (rest.size() <= limit) return rest;
    const size_t cut = rest.substr(0, limit).find_last_of(";\n");
    return rest.substr(0, cut == std::string_view::npos ? limit : cut + 1);
}

std::string ProgressBar(size_t sent, size_t total, int32_t free_space) {
    constexpr int kWidth = 30;
    const int filled = total == 0 ? kWidth : static_cast<int>(sent * kWidth / total);
    char text[128];
    std::snprintf(text, sizeof text, "[%-*s] %3d%%  %zu of %zu bytes  bulk buffer free %d", kWidth,
                  std::string(static_cast<size_t>(filled), '#').c_str(),
                  total == 0 ? 100 : static_cast<int>(sent * 100 / total), sent, total, free_space);
    return text;
}

void SendFile(Context& c, const BulkOptions& o) {
    const std::string text = ReadWholeFile(o.file);
    KynHandle card = c.card.Handle();
    Check(KYN_SetCommandBuffer(card, 0, o.size), "bulk: selecting the bulk buffer");
    size_t sent = 0, blocks = 0;
    int32_t free_space = 0;
    while (sent < text.size()) {
        const std::string_view block =
            NextBlock(std::string_view(text).substr(sent), static_cast<size_t>(o.block));
        int32_t accepted = 0;
        const KynResultCode result = KYN_BigBufferSendBlock(
            card, block.data(), static_cast<int32_t>(block.size()), &accepted);
        if (c.terminal) EndProgressLine();
        Check(result, "bulk: block at byte " + std::to_string(sent) + " (" +
                          std::to_string(accepted) + " of " + std::to_string(block.size()) +
                          " bytes taken)");
        sent += block.size();
        ++blocks;
        Check(KYN_GetBigBufferFreeSpace(card, &free_space), "bulk: free space");
        if (c.terminal) DrawProgressLine(ProgressBar(sent, text.size(), free_space));
    }
    if (c.terminal) EndProgressLine();
    if (blocks == 0) Check(KYN_GetBigBufferFreeSpace(card, &free_space), "bulk: free space");
    std::printf("sent %zu bytes in %zu blocks; bulk buffer free %d\n", sent, blocks, free_space);
}

void RunBulk(Context& c, const BulkOptions& o) {
    if (o.flush) Check(KYN_FlushBigBuffer(c.card.Handle()), "bulk --flush");
    if (!o.file.empty()) SendFile(c, o);
    if (o.restore) Check(KYN_SetCommandBuffer(c.card.Handle(), 1, 0), "bulk --restore");
}

}  // namespace

void AddBulkCommand(CLI::App& app, Action& chosen) {
    auto o = std::make_shared<BulkOptions>();
    auto* bulk = app.add_subcommand("bulk", "Stream a command file through the bulk buffer");
    auto* file =
        bulk->add_option("FILE", o->file, "Command text, sent as it is")->check(CLI::ExistingFile);
    bulk->add_option("--size", o->size, "Bulk buffer size: 0 (the card's own) or 1024 to 500000")
        ->check(Decimal())
        ->capture_default_str();
    bulk->add_option("--block", o->block, "Bytes per block, cut after a ';' or line end")
        ->check(CLI::Range(1, 500000))
        ->capture_default_str();
    auto* flush = bulk->add_flag("--flush", o->flush, "Empty the bulk buffer first");
    bulk->add_flag("--restore", o->restore, "Select the ordinary command buffer again at the end");
    bulk->footer(
        "The bulk buffer stays selected after the file, unless --restore.\n\n"
        "Examples:\n"
        "  kynctl --sim bulk path.txt\n"
        "  kynctl --sim bulk path.txt --size 65536 --restore\n"
        "  kynctl --sim bulk --flush");
    bulk->callback([o, file, flush, &chosen] {
        if (file->count() == 0 && flush->count() == 0) throw CLI::RequiredError("FILE or --flush");
        chosen = [o](Context& c) { RunBulk(c, *o); };
    });
}

}  // namespace kynctl
