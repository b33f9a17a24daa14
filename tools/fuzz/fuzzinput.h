// What every fuzzer here needs: a folder of its own for the input file (in
// memory when /dev/shm is there) and the input written into it, since the
// loaders under test read real files.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// Makes /dev/shm/kelvot-fuzz-NAME-XXXXXX (or the same under /tmp).
inline std::string makeFuzzFolder(const std::string& name) {
    std::string shm = "/dev/shm/kelvot-fuzz-" + name + "-XXXXXX";
    std::string tmp = "/tmp/kelvot-fuzz-" + name + "-XXXXXX";
    const char* dir = ::mkdtemp(shm.data());
    if (!dir) dir = ::mkdtemp(tmp.data());
    if (!dir) abort();
    return dir;
}

inline void writeFuzzInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) abort();
    for (std::size_t put = 0; put < size;) {
        const ssize_t n = ::write(fd, data + put, size - put);
        if (n <= 0) abort();
        put += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The input file FILE in a new fuzz folder; both are removed at exit.
inline const std::string& fuzzInputFile(const std::string& name, const std::string& file) {
    static std::string folder, path;
    folder = makeFuzzFolder(name);
    path = folder + "/" + file;
    std::atexit([] {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    });
    return path;
}
