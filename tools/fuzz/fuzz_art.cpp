// loadArt on any file, then the picture drawn as the views draw it: the
// loader must take exactly the first 10018 bytes (the gap excepted), fail on
// anything shorter without ending the process, and nothing may read outside
// the buffers.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "picture/art.h"
#include "picture/palette.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "tools/convert/output.h"

namespace {
std::string folder;     // the fuzzer's own, for the input file
std::string inputName;  // input.art in it

void writeInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(inputName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) abort();
    for (std::size_t put = 0; put < size;) {
        const ssize_t n = ::write(fd, data + put, size - put);
        if (n <= 0) abort();
        put += static_cast<std::size_t>(n);
    }
    ::close(fd);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A folder of its own, in memory when possible, for the input file.
    char pattern[] = "/dev/shm/kelvot-fuzz-art-XXXXXX";
    char fallback[] = "/tmp/kelvot-fuzz-art-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) dir = ::mkdtemp(fallback);
    if (!dir) abort();
    folder = dir;
    inputName = folder + "/input.art";
    std::atexit([] {
        ::unlink(inputName.c_str());
        ::rmdir(folder.c_str());
    });
    ioChecks = false;
    haltThrows = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeInput(data, size);
    static ArtBuffer art;
    std::memset(art.bytes, 0xA5, sizeof art.bytes);
    ioResult();
    loadArt(inputName, art);
    const int status = ioResult();
    if ((status == 0) != (size >= artFileSize)) abort();
    if (status != 0) return 0;
    if (std::memcmp(art.bytes, data, artGap) != 0 ||
        std::memcmp(art.bytes + artColorRam, data + artColorRam, artFileSize - artColorRam) != 0)
        abort();
    for (std::size_t i = artGap; i < artColorRam; ++i)
        if (art.bytes[i] != 0xA5) abort();  // the gap is never written
    Palette display{};
    setColorPalette(display);
    renderArt(art, display);
    koalaFile(art);
    return 0;
}
