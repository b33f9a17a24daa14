#include "tools/convert/job.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>

#include "picture/c64prg.h"
#include "picture/d64.h"
#include "platform/files.h"
#include "tools/convert/output.h"
#include "tools/convert/picture.h"

namespace fs = std::filesystem;

namespace {
constexpr std::uintmax_t maxInputBytes = 256u << 20;

// A C64 picture input already in the layout of `format`: written again it
// would be itself.
bool isInFormat(const std::string& path, OutputFormat format) {
    return inputKind(path, std::vector<std::uint8_t>{}) == InputKind::artPicture &&
           hasExtension(path, extensionFor(format));
}

std::string besideInput(const std::string& input, const std::string& extension) {
    fs::path p(input);
    p.replace_extension(extension);
    return p.string();
}

std::string inFolder(const std::string& folder, const std::string& input, const std::string& extension) {
    fs::path name = fs::path(input).filename();
    name.replace_extension(extension);
    return (fs::path(folder) / name).string();
}

bool isFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool hasOutputExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return ext == ".art" || ext == ".kla" || ext == ".koa" || ext == ".prg" || ext == ".png" || ext == ".d64";
}

// A folder the outputs go to: made when missing. An existing file, or a new
// name that looks like one file's, is an error.
bool makeFolder(const std::string& path, const char* what, std::string& error) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if ((exists && !fs::is_directory(path, ec)) || (!exists && hasOutputExtension(path))) {
        error = std::string(what) + " '" + path + "' names one file, but there are several inputs: give a folder";
        return false;
    }
    fs::create_directories(path, ec);
    if (ec) {
        error = "cannot make folder '" + path + "': " + ec.message();
        return false;
    }
    return true;
}

// The same file however it is named, for the duplicate check.
std::string fileKey(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return (ec ? fs::path(path).lexically_normal() : p).string();
}

bool readInput(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        error = "is a folder, not a picture";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uintmax_t>(size) > maxInputBytes) {
        error = size < 0 ? "cannot be read" : "too large (more than 256 MiB)";
        return false;
    }
    in.seekg(0);
    bytes.resize(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = "cannot be read";
        return false;
    }
    return true;
}

// Refuses to replace a file without --overwrite, and the input itself ever.
bool mayWrite(const std::string& target, const std::string& input, bool overwrite, std::string& error) {
    std::error_code ec;
    if (!fs::exists(target, ec)) return true;
    if (fs::equivalent(target, input, ec)) {
        error = "the output '" + target + "' is the input itself";
        return false;
    }
    if (!overwrite) {
        error = "'" + target + "' exists (use --overwrite to replace it)";
        return false;
    }
    return true;
}

// The file of `art` in `format`.
std::vector<std::uint8_t> fileOf(const ArtBuffer& art, OutputFormat format) {
    switch (format) {
        case OutputFormat::koala: return koalaFile(art);
        case OutputFormat::prg: return prgFile(art);
        case OutputFormat::art: break;
    }
    return std::vector<std::uint8_t>(art.bytes, art.bytes + artFileSize);
}
}  // namespace

std::string extensionFor(OutputFormat format) {
    switch (format) {
        case OutputFormat::koala: return ".kla";
        case OutputFormat::prg: return ".prg";
        case OutputFormat::art: break;
    }
    return ".art";
}

std::size_t fileSizeFor(OutputFormat format) {
    switch (format) {
        case OutputFormat::koala: return koalaFileSize;
        case OutputFormat::prg: return prgFileSize;
        case OutputFormat::art: break;
    }
    return artFileSize;
}

bool planJobs(const ConvertOptions& options, std::vector<ConvertJob>& jobs, std::string& error) {
    const std::string extension = extensionFor(options.format);
    const bool several = options.inputs.size() > 1;
    std::string folder = options.outputDir;
    if (several && !options.output.empty()) folder = options.output;
    if (!folder.empty() && !makeFolder(folder, options.outputDir.empty() ? "-o" : "-d", error)) return false;
    const bool pngFolder = !options.png.empty() && (several || isFolder(options.png));
    if (several && !options.png.empty() && !makeFolder(options.png, "--png", error)) return false;

    std::map<std::string, std::string> writer;  // file -> the input that writes it
    std::map<std::string, std::string> inputs;  // file -> the input as named
    for (const std::string& input : options.inputs) inputs.emplace(fileKey(input), input);
    jobs.clear();
    for (const std::string& input : options.inputs) {
        ConvertJob job;
        job.input = input;
        // A C64 input is only rendered or relaid: in its own layout it would be itself.
        if (!isInFormat(input, options.format)) {
            if (!folder.empty()) job.output = inFolder(folder, input, extension);
            else if (!options.output.empty())
                job.output = isFolder(options.output) ? inFolder(options.output, input, extension) : options.output;
            else job.output = besideInput(input, extension);
        }
        if (!options.png.empty()) job.png = pngFolder ? inFolder(options.png, input, ".png") : options.png;
        for (const std::string* file : {&job.output, &job.png}) {
            if (file->empty()) continue;
            const std::string key = fileKey(*file);
            auto [at, fresh] = writer.emplace(key, input);
            const auto read = inputs.find(key);
            if (!job.conflict.empty()) continue;
            if (read != inputs.end() && read->second != input)
                job.conflict = "'" + *file + "' would replace the input '" + read->second + "'";
            else if (!fresh)
                job.conflict = "'" + *file + "' would be written twice (also from '" + at->second + "')";
        }
        if (!options.d64.empty()) {
            fs::path stem = fs::path(job.output.empty() ? input : job.output).filename();
            job.diskName = petsciiName(stem.replace_extension().string());
        }
        jobs.push_back(job);
    }
    if (!options.d64.empty()) {
        const std::string key = fileKey(options.d64);
        const auto read = inputs.find(key);
        const auto written = writer.find(key);
        if (read != inputs.end() || written != writer.end()) {
            error = "--d64 '" + options.d64 + "' would replace " +
                    (read != inputs.end() ? "the input '" + read->second + "'"
                                          : "an output of '" + written->second + "'");
            return false;
        }
        std::vector<std::string> names;
        for (const ConvertJob& job : jobs) names.push_back(job.diskName);
        makeNamesUnique(names);
        for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].diskName = names[i];
    }
    return true;
}

JobOutcome runJob(const ConvertJob& job, const ConvertOptions& options) {
    JobOutcome outcome;
    std::string& error = outcome.message;
    if (!job.conflict.empty()) {
        error = job.conflict;
        return outcome;
    }
    const bool toDisk = !options.d64.empty();
    if (job.output.empty() && job.png.empty() && !toDisk) {
        error = "a C64 picture is converted to nothing in its own layout: give --png, --d64 or another --format";
        return outcome;
    }
    for (const std::string* file : {&job.output, &job.png})
        if (!file->empty() && !mayWrite(*file, job.input, options.overwrite, error)) return outcome;

    std::vector<std::uint8_t> bytes;
    if (!readInput(job.input, bytes, error)) return outcome;
    auto picture = std::make_unique<ConvertedPicture>();
    if (!makePicture(job.input, bytes, options.conversion, *picture, error)) return outcome;

    if (!job.output.empty()) {
        if (!mayWrite(job.output, job.input, options.overwrite, error)) return outcome;
        std::vector<std::uint8_t> file;
        if (options.format != OutputFormat::art || toDisk) file = fileOf(picture->art, options.format);
        const int status = options.format == OutputFormat::art ? saveArtReporting(job.output, picture->art)
                                                               : writeFileReporting(job.output, file);
        if (status != 0) {
            error = "cannot write '" + job.output + "': " + ioStatusText(status);
            return outcome;
        }
        outcome.written.push_back(job.output);
        if (toDisk) outcome.diskFile = std::move(file);
    } else if (toDisk) {
        outcome.diskFile = bytes;  // the input is the file in this layout
    }
    if (!job.png.empty()) {
        if (!mayWrite(job.png, job.input, options.overwrite, error)) return outcome;
        const std::vector<std::uint8_t> png = encodePng(renderPicture(*picture));
        const int status = png.empty() ? -1 : writeFileReporting(job.png, png);
        if (status != 0) {
            error = "cannot write '" + job.png + "': " + (png.empty() ? "PNG encoding failed" : ioStatusText(status));
            return outcome;
        }
        outcome.written.push_back(job.png);
    }
    outcome.ok = true;
    return outcome;
}
