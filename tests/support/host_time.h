// Modification times on the host, for the tests that compare them with
// the dates a disk keeps.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

namespace hosttime {

/// The time_t of a local date and time.
inline std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

/// A file's modification time; 0 when it cannot be read.
inline std::time_t mtime(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

}  // namespace hosttime
