// kelvot-live: kelvot-convert's conversion steered by eye, started by
// `kelvot-convert --live IN [OPTION]...`. It reads the same command line,
// shows the picture in the window or the terminal, and on Enter writes the
// outputs through kelvot-convert's own job, so the files are the batch's.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "picture/engine.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "textui/keys.h"
#include "textui/window.h"
#include "tools/convert/disk.h"
#include "tools/convert/job.h"
#include "tools/convert/options.h"
#include "tools/convert/picture.h"
#include "tools/live/live.h"

namespace {
const char* const program = "kelvot-live";

bool readWhole(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string outputNames(const ConvertJob& job) {
    std::string names = job.output;
    if (!job.png.empty()) names += (names.empty() ? "" : ", ") + job.png;
    return names;
}

// What the display shows between keys.
void show(const LiveState& state, const ArtBuffer& art, const EngineStats& stats, const LiveSource& source) {
    if (state.showSource) drawLiveSource(source);
    else if (state.errorMap) drawLiveErrorMap(art, state.settings.palette, stats);
    else drawLivePicture(art, state.settings.palette);
}

// A text screen over the picture, as the program's views do: the picture
// comes back after its key.
void showHelp(const LiveState& state, const EngineStats& stats, const std::string& outputs) {
    restoreTextMode();
    fillScreen(176, 15);
    TextWindow window;
    openLiveHelp(state, stats, outputs, window);
    if (readKeyFlushed() == 0) readKey();
    closeWindow(window);
    setGraphicsMode(0);
}

void showWriteError(const std::string& message) {
    restoreTextMode();
    fillScreen(176, 15);
    TextWindow window;
    openWindow(4, 12, 75, 13, 78, " Error ", window);
    writeText(" " + message.substr(0, 70));
    newLine();
    writeText(" Nothing written. Press any key...");
    pauseForKey();
    closeWindow(window);
    setGraphicsMode(0);
}
}  // namespace

int main(int argc, char** argv) {
    ConvertOptions options;
    std::string error;
    if (!parseConvertOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\nTry 'kelvot-convert --help'.\n", program, error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(convertHelpText, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", program, KELVOT_VERSION);
        return 0;
    }
    if (options.conversion.method != ConversionMethod::engine) {
        std::fprintf(stderr, "%s: the live preview steers the engine: --keys and --method interactive are for the batch\n",
                     program);
        return 2;
    }
    if (!checkDisk(options, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    std::vector<ConvertJob> jobs;
    if (!planJobs(options, jobs, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 2;
    }
    const std::string& input = options.inputs[0];
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> rgb;
    auto art = std::make_unique<ArtBuffer>();
    auto stats = std::make_unique<EngineStats>();
    *stats = EngineStats{};
    // An .art input is shown as it is: only the palette it is shown in (and
    // written to a PNG in) changes.
    bool isArt = false;
    if (!readWhole(input, bytes)) {
        error = "cannot be read";
    } else if (liveSourceRgb(input, bytes, options, rgb, error) &&
               inputKind(input, bytes) == InputKind::artPicture) {
        isArt = true;
        auto picture = std::make_unique<ConvertedPicture>();
        makePicture(input, bytes, options.conversion, *picture, error);
        *art = picture->art;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s: %s\n", program, input.c_str(), error.c_str());
        return 1;
    }
    // Failing file operations are reported, as in the batch.
    ioChecks = false;

    auto source = std::make_unique<LiveSource>();
    makeLiveSource(rgb.data(), *source);
    LiveState state;
    state.start = state.settings = liveStartSettings(options);
    const std::string outputs = outputNames(jobs[0]);

    frontendStart();
    consoleStart();
    setGraphicsMode(0);
    std::string title;
    bool convert = true;
    bool written = false;
    JobOutcome outcome;
    for (;;) {
        if (convert && !isArt) convertWithEngine(rgb.data(), state.settings, *art, stats.get());
        convert = false;
        show(state, *art, *stats, *source);
        if (liveTitle(input, state, *stats) != title) {
            title = liveTitle(input, state, *stats);
            setDisplayTitle(title);
        }
        // Keys that came during the conversion are not queued: the last one counts.
        waitForKey();
        std::uint8_t ch = 0, scan = 0;
        while (keyAvailable()) {
            ch = readKey();
            scan = ch == 0 ? readKey() : 0;
        }
        const LiveAction action = applyLiveKey(state, ch, scan);
        if (action == LiveAction::convert) convert = true;
        if (action == LiveAction::help) showHelp(state, *stats, outputs);
        if (action == LiveAction::quit) break;
        if (action == LiveAction::write) {
            ConvertOptions chosen = options;
            setLiveSettings(chosen, state.settings);
            std::vector<ConvertJob> planned;
            if (!planJobs(chosen, planned, error)) {
                showWriteError(error);
                continue;
            }
            outcome = runJob(planned[0], chosen);
            if (outcome.ok && !chosen.d64.empty() && !writeDisk(chosen, planned, {outcome}, error)) {
                showWriteError(error);
                continue;
            }
            if (outcome.ok) {
                written = true;
                break;
            }
            showWriteError(outcome.message);
        }
    }
    frontendStop();

    if (written && options.verbose)
        for (const std::string& file : outcome.written) std::fprintf(stderr, "%s -> %s\n", input.c_str(), file.c_str());
    std::string line = "kelvot-convert";
    for (const std::string& arg : liveBatchArguments(std::vector<std::string>(argv + 1, argv + argc), state.settings))
        line += " " + shellQuote(arg);
    std::printf("%s\n", line.c_str());
    return 0;
}
