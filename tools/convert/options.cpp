#include "tools/convert/options.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

const char* const convertHelpText =
    "Usage: kelvot-convert [OPTION]... INPUT...\n"
    "Converts pictures into Commodore 64 multicolour pictures: .art files of The\n"
    "Advanced Art Studio (the default), Koala Painter files, or programs that show\n"
    "the picture when run on a C64; and puts them on a 1541 disk image if asked.\n"
    "\n"
    "A BMP of 320x200 pixels and 256 colours is converted exactly as kelvot's\n"
    "Bmp Convert does it. Any other picture (PNG, JPEG, GIF, BMP of another size\n"
    "or depth, TGA, ...) is first scaled to 320x200. A C64 picture (.art, Koala\n"
    ".kla/.koa, or a program this tool wrote, .prg) is not converted again: it is\n"
    "only rendered (--png), written in another layout (--format) or put on a disk.\n"
    "Each output goes beside its input, named after it, unless -o or -d says\n"
    "otherwise; an existing file is never replaced without --overwrite.\n"
    "\n"
    "Output:\n"
    "  -o, --output PATH      the output file; with several inputs, a folder\n"
    "  -d, --output-dir DIR   write every output into DIR (created if missing)\n"
    "  -f, --format FORMAT    art (10018 bytes, .art), koala (10003 bytes, .kla) or\n"
    "                         prg (a C64 program that shows the picture, .prg)\n"
    "      --png PATH         also write a PNG of the picture as the C64 shows it\n"
    "                         (320x200); with several inputs, a folder\n"
    "      --d64 FILE         also put every .art, Koala or program file written\n"
    "                         into a new 1541 disk image FILE, as PRG files named\n"
    "                         after them (in capitals, at most 16 characters)\n"
    "      --disk-name NAME   the disk's name (default: FILE's name)\n"
    "      --disk-id ID       the disk's two-character ID (default: KV)\n"
    "      --overwrite        replace existing output files and disk images\n"
    "\n"
    "Conversion:\n"
    "  -k, --keys KEYS        the keys of Bmp Convert, applied in order before the\n"
    "                         conversion that is kept: q/z red, w/x green, e/c blue,\n"
    "                         r/v all three up/down, o grey, p colour, space colour\n"
    "                         matching only; the PNG shows what the display showed\n"
    "                         (for a C64 picture input only o and p count)\n"
    "      --background N     force background colour N (0..15) instead of the\n"
    "                         most frequent one (not for C64 picture inputs)\n"
    "      --fit              letterbox other pictures instead of cropping them\n"
    "\n"
    "Running:\n"
    "  -j, --jobs N           convert at most N inputs at a time (default: one per\n"
    "                         core)\n"
    "  -v, --verbose          name every file written\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Examples:\n"
    "  kelvot-convert photo.jpg                 writes photo.art beside it\n"
    "  kelvot-convert -d out/ --png out/ photos/*.jpg\n"
    "  kelvot-convert --format koala --fit logo.png -o logo.kla\n"
    "  kelvot-convert --format prg --d64 pics.d64 photos/*.jpg\n"
    "\n"
    "On a C64: LOAD\"NAME\",8 (or ,8,1) and RUN shows the picture until a key.\n"
    "In the VICE emulator: x64sc pic.prg, or x64sc pics.d64 (runs its first file).\n"
    "A disk image goes on an SD2IEC, 1541 Ultimate or Pi1541 as it is, or onto a\n"
    "real disk with OpenCBM: d64copy pics.d64 8.\n"
    "\n"
    "Exit status: 0 when every input was converted, 1 when any failed, 2 for a\n"
    "wrong command line.\n";

namespace {
bool parseNumber(std::string_view text, long low, long high, long& value) {
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return false;
    value = v;
    return true;
}
}  // namespace

bool parseConvertOptions(int argc, char** argv, ConvertOptions& options, std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.inputs.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The option's name and, for those that take one, its value: given
        // as --name=value, --name value, -xvalue or -x value.
        std::string name;
        std::string_view inlineValue;
        bool hasInline = false;
        if (arg.substr(0, 2) == "--") {
            const std::size_t eq = arg.find('=');
            name = std::string(arg.substr(0, eq));
            if (eq != std::string_view::npos) {
                inlineValue = arg.substr(eq + 1);
                hasInline = true;
            }
        } else {
            name = std::string(arg.substr(0, 2));
            if (arg.size() > 2) {
                inlineValue = arg.substr(2);
                hasInline = true;
            }
        }
        auto is = [&](const char* shortName, const char* longName) {
            return (shortName && name == shortName) || name == longName;
        };
        // The options that take a value, one a line.
        static const char* const valueOptions[][2] = {
            {"-o", "--output"},
            {"-d", "--output-dir"},
            {"-f", "--format"},
            {nullptr, "--png"},
            {nullptr, "--d64"},
            {nullptr, "--disk-name"},
            {nullptr, "--disk-id"},
            {"-k", "--keys"},
            {nullptr, "--background"},
            {"-j", "--jobs"},
        };
        bool takesValue = false;
        for (const auto& option : valueOptions) takesValue = takesValue || is(option[0], option[1]);
        std::string value;
        if (takesValue) {
            if (hasInline) {
                value = std::string(inlineValue);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                error = "option " + name + " needs a value";
                return false;
            }
        } else if (hasInline) {
            error = name[1] == '-' ? "option " + name + " takes no value"
                                   : "unknown option " + std::string(arg);
            return false;
        }

        long number = 0;
        if (is("-h", "--help")) {
            options.help = true;
        } else if (is(nullptr, "--version")) {
            options.version = true;
        } else if (is("-v", "--verbose")) {
            options.verbose = true;
        } else if (is(nullptr, "--overwrite")) {
            options.overwrite = true;
        } else if (is(nullptr, "--fit")) {
            options.conversion.fit = true;
        } else if (is("-o", "--output")) {
            options.output = value;
        } else if (is("-d", "--output-dir")) {
            options.outputDir = value;
        } else if (is(nullptr, "--png")) {
            options.png = value;
        } else if (is(nullptr, "--d64")) {
            options.d64 = value;
        } else if (is(nullptr, "--disk-name")) {
            if (value.empty() || value.size() > 16) {
                error = "--disk-name takes 1 to 16 characters, not '" + value + "'";
                return false;
            }
            options.diskName = value;
        } else if (is(nullptr, "--disk-id")) {
            if (value.size() != 2) {
                error = "--disk-id takes two characters, not '" + value + "'";
                return false;
            }
            options.diskId = value;
        } else if (is("-k", "--keys")) {
            options.conversion.keys = value;
        } else if (is("-f", "--format")) {
            if (value == "art") options.format = OutputFormat::art;
            else if (value == "koala" || value == "kla") options.format = OutputFormat::koala;
            else if (value == "prg") options.format = OutputFormat::prg;
            else {
                error = "unknown format '" + value + "' (art, koala or prg)";
                return false;
            }
        } else if (is(nullptr, "--background")) {
            if (!parseNumber(value, 0, 15, number)) {
                error = "--background takes a colour 0..15, not '" + value + "'";
                return false;
            }
            options.conversion.background = static_cast<int>(number);
        } else if (is("-j", "--jobs")) {
            if (!parseNumber(value, 1, 4096, number)) {
                error = "--jobs takes a number 1..4096, not '" + value + "'";
                return false;
            }
            options.jobs = static_cast<unsigned>(number);
        } else {
            error = "unknown option " + std::string(arg);
            return false;
        }
    }
    if (options.help || options.version) return true;
    if (options.inputs.empty()) {
        error = "no input files";
        return false;
    }
    if (options.d64.empty() && (!options.diskName.empty() || !options.diskId.empty())) {
        error = std::string(options.diskName.empty() ? "--disk-id" : "--disk-name") + " needs --d64";
        return false;
    }
    if (!options.output.empty() && !options.outputDir.empty()) {
        error = "-o and -d cannot be used together";
        return false;
    }
    return true;
}
