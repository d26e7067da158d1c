// bulk: stream a command file through the card's bulk buffer.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "commands.h"
#include "failure.h"
#include "numbers.h"
#include "terminal.h"

namespace kynctl {

namespace {

// An empty file name means that no FILE was given, as with --flush alone.
struct BulkOptions {
    std::string file;
    int32_t size = 0;
    bool flush = false;
    bool restore = false;
};

std::string ReadWholeFile(const std::string& path) {
    // Binary mode keeps line ends from being translated, so the card gets the same bytes the file
    // holds.
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the stream neither good nor at its end, so it is refused
    // here instead of being sent as empty text.
    if (!in.good() && !in.eof()) throw Failure(kExitFile, path + ": could not be read");
    return text;
}

std::string ProgressBar(size_t sent, size_t total, int32_t free_space) {
    constexpr int kWidth = 30;
    // Integer division rounds down: 500 of 2000 bytes fill 7 of the 30 places at 25%, and the bar
    // is full only when sent reaches total. An empty file counts as complete, which also avoids
    // dividing by zero.
    const int filled = total == 0 ? kWidth : static_cast<int>(sent * kWidth / total);
    char text[128];
    std::snprintf(text, sizeof text, "[%-*s] %3d%%  %zu of %zu bytes  bulk buffer free %d", kWidth,
                  std::string(static_cast<size_t>(filled), '#').c_str(),
                  total == 0 ? 100 : static_cast<int>(sent * 100 / total), sent, total, free_space);
    return text;
}

// The library's C++ layer cuts the file into blocks its driver can confirm;
// after each, the free space is read for the progress bar.
void SendFile(Context& c, const BulkOptions& o) {
    const std::string text = ReadWholeFile(o.file);
    kyn::Card& card = c.card.Card();
    // The bulk buffer has to be selected before the first block is streamed. This call takes no
    // error code, so Caught supplies one for Check.
    Check(Caught([&] { card.select_bulk_buffer(o.size); }), "bulk: selecting the bulk buffer");
    std::error_code failed;
    size_t sent = 0;
    size_t blocks = 0;
    int32_t free_space = 0;
    std::error_code space_failed;
    card.stream_program(
        text,
        [&](size_t so_far, size_t total) {
            // Kept outside the callback so that a later failure can name the last byte reported as
            // sent.
            sent = so_far;
            ++blocks;
            // A failed reading only suppresses the progress line for this block; the stream goes
            // on, and the code is checked after it has ended.
            free_space = card.bulk_free_space(space_failed);
            if (c.terminal && !space_failed)
                DrawProgressLine(ProgressBar(so_far, total, free_space));
        },
        failed);
    if (c.terminal) EndProgressLine();
    Check(failed, "bulk: the block after byte " + std::to_string(sent));
    // With no block sent the callback never ran, so the free space for the summary still has to be
    // read.
    if (blocks == 0) free_space = card.bulk_free_space(space_failed);
    Check(space_failed, "bulk: free space");
    std::printf("sent %zu bytes in %zu blocks; bulk buffer free %d\n", sent, blocks, free_space);
}

void RunBulk(Context& c, const BulkOptions& o) {
    std::error_code failed;
    // The order is fixed whatever the order on the command line: flush first so the file starts in
    // an emptied buffer, then send, and restore last because SendFile leaves the bulk buffer
    // selected.
    if (o.flush) {
        c.card.Card().flush_bulk_buffer(failed);
        Check(failed, "bulk --flush");
    }
    if (!o.file.empty()) SendFile(c, o);
    if (o.restore) Check(Caught([&] { c.card.Card().select_command_buffer(); }), "bulk --restore");
}

}  // namespace

void AddBulkCommand(CLI::App& app, Action& chosen) {
    // CLI11 writes through references into this object after the function has returned; the copies
    // of the pointer in the callback and in the stored action keep it alive.
    auto o = std::make_shared<BulkOptions>();
    auto* bulk = app.add_subcommand("bulk", "Stream a command file through the bulk buffer");
    auto* file =
        bulk->add_option("FILE", o->file, "Command text, sent as it is")->check(CLI::ExistingFile);
    bulk->add_option("--size", o->size, "Bulk buffer size: 0 (the card's own) or 1024 to 500000")
        ->check(Decimal())
        ->capture_default_str();
    auto* flush = bulk->add_flag("--flush", o->flush, "Empty the bulk buffer first");
    bulk->add_flag("--restore", o->restore, "Select the ordinary command buffer again at the end");
    bulk->footer(
        "The bulk buffer stays selected after the file, unless --restore.\n\n"
        "Examples:\n"
        "  kynctl --sim bulk path.txt\n"
        "  kynctl --sim bulk path.txt --size 65536 --restore\n"
        "  kynctl --sim bulk --flush");
    // The callback runs during parsing and only stores the work. The card is first touched when
    // chosen is called with a Context.
    bulk->callback([o, file, flush, &chosen] {
        // CLI11 sees both as optional, so the need for at least one is enforced here; --restore
        // alone is refused.
        if (file->count() == 0 && flush->count() == 0) throw CLI::RequiredError("FILE or --flush");
        chosen = [o](Context& c) { RunBulk(c, *o); };
    });
}

}  // namespace kynctl
