// Lists a host directory through the builder's file services and opens,
// reads and closes every file in it by its DOS name, as a build does.
//
// Usage: dos_view_bench DIRECTORY
// Prints the number of files, the bytes read and the time taken.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/file_service.h"
#include "frontend/listing.h"
#include "platform/dos_view.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dos_view_bench DIRECTORY\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    platform::DriveMap drives = platform::DriveMap::parse(std::string("C=") + argv[1]);

    // The builders' listing (at most 2,000 entries), then every name of the
    // view, as a build over the whole directory would see them.
    std::vector<std::uint8_t> listing((kMaxFileEntries + 1) * kEntrySize, 0);
    listFiles('1', "C:\\*.*", listing, drives);
    std::size_t listed = countEntries(listing);
    std::vector<std::string> names;
    for (const platform::DosEntry& entry : platform::dosView(argv[1])->entries()) {
        if (!entry.directory) names.push_back("C:\\" + entry.dosName);
    }

    std::vector<std::uint8_t> buffer(4096);
    std::uint64_t bytes = 0;
    std::size_t failures = 0;
    for (const std::string& name : names) {
        FileRequest request;
        request.name = name.c_str();
        request.drives = &drives;
        request.buffer = buffer.data();
        request.recordLength = static_cast<std::uint16_t>(buffer.size());
        if (fileService(request, 'I') != filestatus::kDone) {
            ++failures;
            continue;
        }
        while (fileService(request, 'N') == filestatus::kDone) bytes += request.transferred;
        if (request.status != filestatus::kEndOfFile) ++failures;
        if (fileService(request, 'C') != filestatus::kDone) ++failures;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("files %zu listed %zu bytes %llu failures %zu seconds %.3f\n", names.size(), listed,
                static_cast<unsigned long long>(bytes), failures, seconds);
    return failures == 0 ? 0 : 1;
}
