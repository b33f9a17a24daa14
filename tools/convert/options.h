// The command line of kelvot-convert.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "tools/convert/picture.h"

enum class OutputFormat { art, koala };

struct ConvertOptions {
    std::vector<std::string> inputs;
    std::string output;     // -o: the output file, or a folder for several inputs
    std::string outputDir;  // -d
    std::string png;        // --png: a file, or a folder for several inputs
    OutputFormat format = OutputFormat::art;
    bool overwrite = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    unsigned jobs = 0;  // 0: one per core
    std::size_t memory = std::size_t{1} << 30;  // --memory: decoded pixels of all running jobs
    ConversionSettings conversion;
};

extern const char* const convertHelpText;

// Fills `options` from argv. Returns false with a message on a usage error.
bool parseConvertOptions(int argc, char** argv, ConvertOptions& options, std::string& error);
